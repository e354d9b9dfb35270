// F6 to F10 work the button column while another program, usually the watched browser, has the
// focus; Check6 keeps the window above all others. The keys are polled, not claimed as system
// hotkeys, so no other program loses them.
#pragma once
#include <array>

#include "korvix/window/form1.h"

namespace korvix {

struct Hotkey {
    int vk;                       // virtual-key code
    kit::Button Form1::*button;  // whose click the key stands for
};

// In the order each poll tests them: the first key that is down wins the poll.
inline constexpr std::array<Hotkey, 5> kHotkeys = {{
    {0x75, &Form1::Command4},  // F6: Start
    {0x76, &Form1::Command5},  // F7: Stop
    {0x77, &Form1::Command6},  // F8: refresh every IE window
    {0x78, &Form1::Command7},  // F9: back
    {0x79, &Form1::Command8},  // F10: forward
}};

// One Timer1 tick: at the first key whose state is nonzero, one pass of the message pump, then
// that button's click, whatever its enabled state. Keys after it are not queried. Modifiers are
// not looked at: Alt+F6 and F6 are the same key here.
void HotkeyPoll(Form1& f);

// Check6 click: the window topmost while ticked, back in the normal order when not; never moved
// or sized.
void ApplyTopmost(Form1& f);

void WireHotkeys(Form1& f);

}  // namespace korvix
