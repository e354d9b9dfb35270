// iesizer: gives every window of the shell's window list the same width and height, puts its
// top edge at the top of the screen and shows or hides its toolbars, at one press; the windows
// of the Chromium browsers korvix started beside it get the same top, width and height.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "kit/auto.h"
#include "kit/ui.h"

namespace iesizer {

inline constexpr std::string_view kTitle = "iesizer";
// The shell's list of open Internet Explorer and folder windows.
inline constexpr std::string_view kShellWindows = "{9BA05972-F6A8-11CF-A442-00A0C90A8F39}";

// The tool's one window, and the collection it keeps once made.
struct Form1 {
    kit::Frame Frame1{"Frame1"};
    kit::Label Label1{"Label1"};
    kit::TextBox Text1{"Text1"};
    kit::Label Label2{"Label2"};
    kit::TextBox Text2{"Text2"};
    kit::CheckBox Check1{"Check1"};
    kit::Button Command1{"Command1"};
    kit::Button Command2{"Command2"};
    std::unique_ptr<kit::WindowPeer> window;
    // Made at the first press of Command1 and kept as long as the window lives.
    kit::Object shell_windows;
};

// Creates the window and its controls with their captions and defaults.
void BuildForm1(kit::UiFactory& ui, Form1& form);

// Command1: one sizing pass over whatever windows the collection lists now, then over the
// windows of the Chromium browsers started with a profile folder under "profiles" beside the
// program. Never reports.
void SizeAll(kit::Platform& platform, Form1& form);
void SizeIeWindows(kit::Platform& platform, Form1& form);
void SizeChromiumWindows(kit::Platform& platform, Form1& form);
// Where korvix keeps the profile folders of the browsers it starts.
std::string ProfilesFolder(kit::Platform& platform);

}  // namespace iesizer
