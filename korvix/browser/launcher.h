// Command2 "启动IE": starts one Internet Explorer at the start page in Text3, with switches that
// give the new window a browsing session of its own, so the user can be logged in with several
// accounts at once. With Edge or Chrome chosen in Combo10 it starts that browser instead, in a
// profile folder of korvix's own with its DevTools port open on the loopback, so the click modes
// can reach its pages.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "korvix/window/form1.h"

namespace korvix {

// Below the program-files folder.
inline constexpr const char* kIePathPart = "\\Internet Explorer\\IEXPLORE.EXE";

// The switches of the first ticked box in the order Check9, Check13, Check14; empty when none is.
std::string_view LaunchSwitches(bool check9, bool check13, bool check14);

struct LaunchCommand {
    std::string application;   // the full path, handed over as one unit so spaces never split it
    std::string command_line;  // the quoted path as argv[0], then the arguments
    std::string arguments;     // switches, one space, the start page; the start page alone without switches
};
LaunchCommand IeLaunchCommand(std::string_view program_files, std::string_view switches, std::string_view page);

// The launch as Command2 runs it: reads the boxes and Text3 now, starts IE in a normal window
// with the focus, keeps nothing of it. When it does not start, a message box names the path
// that was tried, and korvix goes on.
void LaunchIe(Form1& f);

// ---- Edge and Chrome

// Where installed programs say where they are; the key's default value is the full path.
inline constexpr const char* kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Profile folders of the browsers korvix starts, below its own folder: profiles\<name>-<n>.
inline constexpr const char* kProfilesFolder = "profiles";
// Beyond this many profile folders of one browser a press starts nothing.
inline constexpr int kMaxProfiles = 9999;

struct ChromiumBrowser {
    const char* choice;   // the item of Combo10 and the end of Command2's caption
    const char* program;  // the program's name under App Paths
    const char* profile;  // the start of its profile folders' names
};
inline constexpr ChromiumBrowser kEdge{"Edge", "msedge.exe", "edge"};
inline constexpr ChromiumBrowser kChrome{"Chrome", "chrome.exe", "chrome"};

// "启动" followed by the choice: "启动IE", "启动Edge", "启动Chrome".
std::string LaunchCaption(std::string_view choice);

// The Chromium browser chosen in Combo10; empty for IE.
std::optional<ChromiumBrowser> ChosenChromium(const Form1& f);

// The full path App Paths gives for `program`: HKCU first, then HKLM. A value in quotes is taken
// without them; an empty or relative value counts as none, so that no search path ever picks the
// program.
std::optional<std::string> FindBrowserProgram(kit::Platform& p, std::string_view program);

// One argument quoted so that the program's command-line parser (CommandLineToArgvW's rules)
// gives it back exactly, as one argument: unchanged when it needs nothing.
std::string QuoteArgument(std::string_view argument);

// The command line of one Chromium start. The start page comes last, after "--": Chromium takes
// nothing after that for a switch, so no text in Text3 can add one (an address beginning with
// "-" or "/" included). A start page of blanks only is left out.
LaunchCommand ChromiumLaunchCommand(std::string_view program, std::string_view profile_folder, bool disable_extensions,
                                    bool new_window, std::string_view page);

// The profile folder for a press: <program folder>\profiles\<profile>-<n>. With `new_each_press`
// the first n from 1 whose folder does not exist yet (made now, so the next press takes the
// next one), else n = 1, made when missing. Empty when a folder cannot be made.
std::optional<std::string> ProfileFolder(kit::Platform& p, std::string_view profile, bool new_each_press);

// The launch as Command2 runs it with Edge or Chrome chosen: finds the program, picks the
// profile folder, starts it in a normal window with the focus and keeps nothing of it. A browser
// that is not installed, a folder that cannot be made or a start that fails is told in a
// message box, and korvix goes on.
void LaunchChromium(Form1& f, const ChromiumBrowser& browser);

void WireLauncher(Form1& f);

}  // namespace korvix
