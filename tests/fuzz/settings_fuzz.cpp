// Any bytes as a settings file: decoding, line cutting and reading never fall over, and the lines
// put back together with CR LF are exactly the decoded text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvix/window/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Stand-in for the ANSI code page: Latin-1 to UTF-8, total and well formed.
    auto latin1 = [](std::string_view in) {
        std::string out;
        for (unsigned char c : in) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    };
    const std::string text = korvix::DecodeSettingsBytes(bytes, latin1);
    const auto lines = korvix::CutLines(text);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += "\r\n";
        joined += lines[i];
    }
    if (joined != text) std::abort();
    const korvix::SettingsValues v = korvix::ReadSettings(text);
    if (v.line_count != lines.size()) std::abort();
    // A row's text is its line, exactly as written.
    for (std::size_t r = 0; r < v.rows.size(); ++r) {
        const std::size_t line = 17 + 2 * r;
        if (line < lines.size() && (!v.rows[r] || *v.rows[r] != lines[line])) std::abort();
    }
    if (korvix::kPortsLine < lines.size() && (!v.ports || *v.ports != lines[korvix::kPortsLine])) std::abort();
    // Whatever the ports line holds, only ports 1..65535 come out, each once, each written there.
    const auto ports = korvix::ReadPortList(text);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] == 0 || text.find(std::to_string(ports[i])) == std::string::npos) std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if (ports[i] == ports[j]) std::abort();
    }
    if (v.browser && korvix::ReadBrowserChoice(*v.browser).value_or(0) >= korvix::kBrowserChoices.size()) std::abort();
    return 0;
}
