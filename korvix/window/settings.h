// The settings file "配置.ini" and the five template previews, read once when the main window
// loads. The file is prepared by hand and never written by korvix.
//
// The reader below is plain functions on bytes and text, with no platform call, so that any byte
// sequence can be thrown at it: whatever the file holds, korvix opens its window.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvix/window/form1.h"

namespace korvix {

inline constexpr const char* kSettingsFile = "配置.ini";
// Lines 0 to 38 make a complete settings file.
inline constexpr std::size_t kSettingsLines = 39;
// The label line of the instant-click value; its value is the line after it. Lines after 38 are
// found by their labels, so their order does not matter.
inline constexpr const char* kInstantClickLabel = "即时点击";
// Lines added after those, each after a line of its own for a label, so an older file of 39
// lines reads as before: the browser Command2 starts, and the extra DevTools ports.
inline constexpr std::size_t kBrowserLine = 40;
inline constexpr std::size_t kPortsLine = 42;
// Bigger files are not settings files; they are left alone rather than read into memory.
inline constexpr std::size_t kMaxSettingsBytes = 16u << 20;

// Lines cut at every CR LF pair; text after the last pair is one more line (so "" is one empty
// line). A CR or LF on its own stays inside its line.
std::vector<std::string_view> CutLines(std::string_view text);

// A mode line: True or False in any letter case, or a decimal number (0 is false, any other
// number true), with spaces or tabs around it allowed. Anything else is no boolean.
std::optional<bool> ReadBoolean(std::string_view line);

// The file's bytes as UTF-8 text: a file that begins with the UTF-8 byte-order mark (as today's
// Notepad saves) is UTF-8 without the mark, every other file is passed to `decode_ansi` (the
// system's ANSI code page). Ill-formed UTF-8 after a mark becomes U+FFFD, so the text handed to
// the window is always well formed.
std::string DecodeSettingsBytes(std::string_view bytes,
                                const std::function<std::string(std::string_view)>& decode_ansi);

// What a settings file says, line by line. A value is empty when its line is missing (a file of
// fewer than 39 lines) or, for a mode line, when the line is no boolean: the control it belongs
// to then keeps its design default.
struct SettingsValues {
    std::size_t line_count = 0;
    // Lines 3, 5, 7, 9, 11, 13, in this order (Option1, Option3, Option2, Option4, Option5, Option6).
    std::array<std::optional<bool>, 6> modes;
    // Lines 17 to 33, odd: Combo1 to Combo9.
    std::array<std::optional<std::string>, 9> rows;
    std::optional<std::string> refresh_ms;  // line 36: Text4
    std::optional<std::string> click_ms;    // line 38: Text5
    // The line after a label line "即时点击" somewhere after line 38: InstantClickBox.
    std::optional<bool> instant_click;
    std::optional<std::string> browser;     // line 40: Combo10, one of kBrowserChoices in any case
    std::optional<std::string> ports;       // line 42: Text6, as written
    // The start on the server's clock, after every other line: the tick box (a boolean line),
    // the moment and the advance in milliseconds (texts).
    std::optional<bool> timed_start;
    std::optional<std::string> start_time, advance_ms;
};

// Lines of the start on the server's clock, each after a line that names it, like the others.
// A shorter file leaves these controls as designed.
inline constexpr std::size_t kTimedStartLine = 44;
inline constexpr std::size_t kStartTimeLine = 46;
inline constexpr std::size_t kAdvanceLine = 48;
SettingsValues ReadSettings(std::string_view text);

// The item of kBrowserChoices a settings line names, in any letter case, with spaces or tabs
// around it allowed; empty when it names none.
std::optional<std::size_t> ReadBrowserChoice(std::string_view line);

// Loopback ports from a list such as "9222,9223": entries separated by commas (also the
// full-width "，"), semicolons, spaces or tabs; an entry counts when it is all digits and
// between 1 and 65535. Others are skipped; each port comes once, in the order first given.
std::vector<std::uint16_t> ReadPortList(std::string_view text);

// The extra DevTools ports the settings file gave (Text6), read afresh at every call.
std::vector<std::uint16_t> DevToolsPorts(Form1& f);

// The mode lines' options, in the order of SettingsValues::modes.
std::array<kit::OptionButton*, 6> ModeLineOptions(Form1& f);

// Bytes of a file, opened for reading only and closed before returning. Empty when it is
// missing, unreadable or bigger than kMaxSettingsBytes. The path is UTF-8.
std::optional<std::string> ReadFileBytes(const std::string& path);

// A whole file as UTF-8 text, decoded as DecodeSettingsBytes tells. Empty when it cannot be read.
std::optional<std::string> ReadWholeFile(kit::Platform& p, const std::string& path);

// Puts the values into the window: a true mode line selects its option (the last true one wins,
// and selecting raises the option's click, so Option5 shows its notice here), a false or bad
// one leaves the selection alone; texts are set exactly as written. A browser line that names a
// choice picks it in Combo10 as a user's pick does (Command2's caption follows); any other
// browser line leaves the design default. The timed start's texts come before its tick box,
// whose click arms it with them.
void ApplySettings(Form1& f, const SettingsValues& v);

// The five template previews, from "vexoimg\qg1.bmp" .. "vexoimg\qg5.bmp" in the program's folder;
// a missing or broken file leaves its preview empty. Also run after every saved capture.
void LoadPreviews(Form1& f);

// The window's load: previews from "vexoimg\qg1.bmp" .. "vexoimg\qg5.bmp", then the settings
// file, all from the program's folder. A missing or broken file leaves its controls as designed.
void LoadSettings(Form1& f);

}  // namespace korvix
