#include "korvix/window/hotkeys.h"

namespace korvix {

void HotkeyPoll(Form1& f) {
    for (const Hotkey& key : kHotkeys) {
        if (f.platform.AsyncKeyState(key.vk) == 0) continue;
        // Whatever is already pending runs first, then the key's action.
        f.platform.PumpOnce();
        (f.*key.button).RaiseClick();
        return;
    }
}

void ApplyTopmost(Form1& f) { f.window->SetTopmost(f.Check6.Ticked()); }

void WireHotkeys(Form1& f) {
    f.Timer1.OnTick = [&f] { HotkeyPoll(f); };
    f.Check6.OnClick = [&f] { ApplyTopmost(f); };
}

}  // namespace korvix
