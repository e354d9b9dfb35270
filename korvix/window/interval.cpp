/*
 * Turns typed text into timer periods; a bad text gives no value, which ApplyInterval can tell
 * apart from a typed 0.
 */
#include "korvix/window/interval.h"

namespace korvix {

std::optional<std::uint32_t> ParseInterval(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so v is at most 2147483647 before the next multiplication and
        // cannot overflow 64 bits.
        if (v > 0x7FFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

void ApplyInterval(kit::Timer& t, std::string_view text, std::uint32_t design) {
    if (auto ms = ParseInterval(text)) t.SetUserInterval(*ms);
    else if (!t.UserInterval()) t.SetInterval(design);
}

}  // namespace korvix
