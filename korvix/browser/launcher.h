// Command2 "启动IE": starts one Internet Explorer at the start page in Text3, with switches that
// give the new window a browsing session of its own, so the user can be logged in with several
// accounts at once.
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

void WireLauncher(Form1& f);

}  // namespace korvix
