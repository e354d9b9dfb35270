/*
 * Turns the settings file's bytes into UTF-8 text, the text into optional values, and those values
 * into control states. LoadSettings drives the path: ReadWholeFile reads and decodes, ReadSettings
 * picks values mostly by line position, and ApplySettings sets the controls. A missing value or an
 * unreadable boolean travels as an empty optional to the last step, which then leaves its control
 * alone. The parsing functions keep no state between calls. Ports stay raw text in Text6 and are
 * parsed only when DevToolsPorts is called.
 */
#include "korvix/window/settings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "korvix/window/paths.h"

namespace korvix {

// The views point into the caller's text, which must outlive them. The result is never empty, and
// a final CR LF adds an empty line: "a\r\nb\r\n" gives "a", "b" and "".
std::vector<std::string_view> CutLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t crlf = text.find("\r\n", start);
        if (crlf == std::string_view::npos) break;
        lines.push_back(text.substr(start, crlf - start));
        start = crlf + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds only the ASCII letters A to Z, independent of locale; other bytes, such as those of UTF-8
// characters, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// [+-] digits [. digits] [e [+-] digits], at least one digit before the exponent. Returns whether
// the number is nonzero; no conversion, so no length overflows.
std::optional<bool> ReadNumber(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Kept apart because "0" has digits yet is false. "5." and ".5" both pass as true, "0.0"
    // passes as false, and "." fails for want of a digit.
    bool digits = false, nonzero = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        digits = true;
        nonzero = nonzero || s[i] != '0';
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            digits = true;
            nonzero = nonzero || s[i] != '0';
        }
    }
    if (!digits) return std::nullopt;
    // The exponent is checked for form only, since scaling cannot make a zero mantissa nonzero:
    // "0e5" is false and "1e-999" is true, where a conversion to double would underflow to zero.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t exp_start = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        if (i == exp_start) return std::nullopt;
    }
    // Leftover characters make the whole line no number, so "1 2" or "1x" is not read as 1.
    if (i != s.size()) return std::nullopt;
    return nonzero;
}

// Copies well-formed UTF-8 and puts U+FFFD for every byte that starts no well-formed sequence.
std::string WellFormedUtf8(std::string_view in) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 < 0x80) len = 1;
        else if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
            if (b0 == 0xED) hi = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        }
        // A length of 0 marks a byte that cannot lead a sequence, such as a stray continuation
        // byte, C0 or F5. The size test also rejects a sequence cut off by the end of input, and
        // keeps the loop below from reading past it.
        bool ok = len > 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += kReplacement;
            // Moves one byte, not the expected length, so valid text right after a broken sequence
            // survives: E2 82 41 becomes two U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

std::optional<bool> ReadBoolean(std::string_view line) {
    const std::string_view s = Trimmed(line);
    if (EqualsNoCase(s, "true")) return true;
    if (EqualsNoCase(s, "false")) return false;
    return ReadNumber(s);
}

std::string DecodeSettingsBytes(std::string_view bytes,
                                const std::function<std::string(std::string_view)>& decode_ansi) {
    static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kUtf8Mark)) return WellFormedUtf8(bytes.substr(kUtf8Mark.size()));
    // The callback's result is returned unchecked, so the callback itself must deliver UTF-8.
    return decode_ansi(bytes);
}

// Line numbers here count from 0. Texts are copied into strings, so the result does not depend on
// the text's lifetime.
SettingsValues ReadSettings(std::string_view text) {
    const std::vector<std::string_view> lines = CutLines(text);
    SettingsValues v;
    v.line_count = lines.size();
    auto line = [&](std::size_t n) -> std::optional<std::string_view> {
        if (n < lines.size()) return lines[n];
        return std::nullopt;
    };
    static constexpr std::size_t kModeLines[6] = {3, 5, 7, 9, 11, 13};
    for (std::size_t i = 0; i < 6; ++i)
        if (auto l = line(kModeLines[i])) v.modes[i] = ReadBoolean(*l);
    for (std::size_t k = 0; k < 9; ++k)
        if (auto l = line(17 + 2 * k)) v.rows[k] = std::string(*l);
    if (auto l = line(36)) v.refresh_ms = std::string(*l);
    if (auto l = line(38)) v.click_ms = std::string(*l);
    // The bound n + 1 keeps a label on the very last line from reading a value past the end. The
    // first label found decides, even when the line after it is no boolean.
    for (std::size_t n = kSettingsLines; n + 1 < lines.size(); ++n)
        if (Trimmed(lines[n]) == kInstantClickLabel) {
            v.instant_click = ReadBoolean(lines[n + 1]);
            break;
        }
    if (auto l = line(kBrowserLine)) v.browser = std::string(*l);
    if (auto l = line(kPortsLine)) v.ports = std::string(*l);
    if (auto l = line(kTimedStartLine)) v.timed_start = ReadBoolean(*l);
    if (auto l = line(kStartTimeLine)) v.start_time = std::string(*l);
    if (auto l = line(kAdvanceLine)) v.advance_ms = std::string(*l);
    return v;
}

std::optional<std::size_t> ReadBrowserChoice(std::string_view line) {
    const std::string_view s = Trimmed(line);
    for (std::size_t i = 0; i < kBrowserChoices.size(); ++i)
        if (EqualsNoCase(s, kBrowserChoices[i])) return i;
    return std::nullopt;
}

std::vector<std::uint16_t> ReadPortList(std::string_view text) {
    static constexpr std::string_view kWideComma = "\xEF\xBC\x8C";  // "，"
    std::vector<std::uint16_t> ports;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        // Byte width of the separator found: 1 for the ASCII ones, 3 for the wide comma, and 0
        // when the text ends first. Skipping the full width keeps stray bytes of the wide comma
        // out of the next entry.
        std::size_t sep = 0;
        while (i < text.size()) {
            if (text[i] == ',' || text[i] == ';' || IsBlank(text[i])) sep = 1;
            else if (text.substr(i).starts_with(kWideComma)) sep = kWideComma.size();
            if (sep) break;
            ++i;
        }
        const std::string_view entry = text.substr(start, i - start);
        i += sep;
        // Adjacent separators, as in "9222, 9223", produce empty entries. The cap of five
        // characters bounds the value at 99999, so the sum below cannot overflow; it also means
        // "00080" is read as 80 while "000080" is skipped.
        if (entry.empty() || entry.size() > 5) continue;
        unsigned value = 0;
        bool digits = true;
        for (char c : entry) {
            if (!IsDigit(c)) digits = false;
            else value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // The range is tested before the cast to 16 bits, which would otherwise turn 65616 into
        // port 80.
        if (!digits || value < 1 || value > 65535) continue;
        const auto port = static_cast<std::uint16_t>(value);
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    return ports;
}

std::vector<std::uint16_t> DevToolsPorts(Form1& f) { return ReadPortList(f.Text6.Text()); }

std::array<kit::OptionButton*, 6> ModeLineOptions(Form1& f) {
    // The file holds the image mode before the ID-element mode.
    return {&f.Option1, &f.Option3, &f.Option2, &f.Option4, &f.Option5, &f.Option6};
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    try {
        // Going through u8string makes the path constructor take the bytes as UTF-8; a plain
        // string would be read in the platform's narrow encoding, which on Windows garbles
        // non-ASCII names such as that of the settings file.
        const std::filesystem::path p(std::u8string(path.begin(), path.end()));
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::nullopt;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // tellg gives -1 on failure, which must be caught before the cast to an unsigned type. The
        // size limit is applied before the buffer is allocated.
        if (size < 0 || static_cast<unsigned long long>(size) > kMaxSettingsBytes) return std::nullopt;
        in.seekg(0, std::ios::beg);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        // A short read discards everything rather than returning partial settings. An empty file
        // skips the read and yields an empty string, which differs from the empty optional of a
        // failure.
        if (size > 0 && !in.read(bytes.data(), size)) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        // A path the platform cannot represent, or no memory: the same as a missing file.
        return std::nullopt;
    }
}

std::optional<std::string> ReadWholeFile(kit::Platform& p, const std::string& path) {
    std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes) return std::nullopt;
    return DecodeSettingsBytes(*bytes, [&p](std::string_view b) { return p.DecodeAnsi(b); });
}

void ApplySettings(Form1& f, const SettingsValues& v) {
    const auto options = ModeLineOptions(f);
    // Comparing the optional with true skips both false and missing values, so no option is ever
    // deselected directly.
    for (std::size_t i = 0; i < options.size(); ++i)
        if (v.modes[i] == true) options[i]->Select();
    for (int k = 1; k <= 9; ++k)
        if (const auto& text = v.rows[static_cast<std::size_t>(k - 1)]) f.Row(k).SetText(*text);
    if (v.refresh_ms) f.Text4.SetText(*v.refresh_ms);
    if (v.click_ms) f.Text5.SetText(*v.click_ms);
    // Unlike the mode lines, a false value acts here too: it clears the box, and only a missing or
    // bad value leaves it as designed.
    if (v.instant_click) f.InstantClickBox.SetValue(*v.instant_click ? 1 : 0);
    if (v.browser)
        if (const auto choice = ReadBrowserChoice(*v.browser)) f.Combo10.UserPick(*choice);
    if (v.ports) f.Text6.SetText(*v.ports);
    if (v.start_time) f.StartTimeText.SetText(*v.start_time);
    if (v.advance_ms) f.AdvanceText.SetText(*v.advance_ms);
    // Kept last because arming can measure the clock or open a message box before this call
    // returns, and controls set after it would still hold their old values meanwhile.
    if (v.timed_start == true) f.TimedStartCheck.SetValue(1);
}

void LoadPreviews(Form1& f) {
    for (int s = 1; s <= 5; ++s)
        f.SlotPicture(s).Load(ProgramPath(f.platform, "vexoimg\\qg" + std::to_string(s) + ".bmp"));
}

void LoadSettings(Form1& f) {
    LoadPreviews(f);
    const std::optional<std::string> text = ReadWholeFile(f.platform, ProgramPath(f.platform, kSettingsFile));
    // The previews are already loaded by now, so they appear even when there is no settings file.
    if (!text) return;
    ApplySettings(f, ReadSettings(*text));
}

}  // namespace korvix
