#include "korvix/browser/navigation.h"

#include "korvix/browser/scan.h"
#include "korvix/window/interval.h"

namespace korvix {

namespace {

// A tick's `turn` ends the pass once a Stop has run in one of its pump passes.
void EveryIeWindow(Form1& f, const char* member, const TickTurn* turn = nullptr) {
    IeWindowScan(f, [&](const kit::Object& window) {
        // A window with nothing to go back to refuses the call; it is left as it is.
        kit::Attempt([&] { kit::Call(window, member); });
        // Between two windows the main window stays alive: buttons, hotkeys and other timers run.
        f.platform.PumpOnce();
    }, turn);
}

}  // namespace

void AllSx(Form1& f) { EveryIeWindow(f, "Refresh"); }
void AllHt(Form1& f) { EveryIeWindow(f, "Goback"); }
void AllQj(Form1& f) { EveryIeWindow(f, "GoForward"); }

void AutoRefreshSwitch(Form1& f) {
    if (f.Check1.Ticked()) {
        // The first refresh comes one interval from now, not at once.
        ApplyInterval(f.AutoSx, f.Text4.Text(), kDesignRefreshSpeed);
        f.AutoSx.SetEnabled(true);
    } else {
        f.AutoSx.SetEnabled(false);
    }
}

void AutoRefreshTick(Form1& f) {
    if (!f.Check1.Ticked()) return;
    const TickTurn turn(f);
    // Read afresh, so an edit of the box applies from the next interval on.
    ApplyInterval(f.AutoSx, f.Text4.Text(), kDesignRefreshSpeed);
    EveryIeWindow(f, "Refresh", &turn);
}

void WireNavigation(Form1& f) {
    f.Command6.OnClick = [&f] { AllSx(f); };
    f.Command7.OnClick = [&f] { AllHt(f); };
    f.Command8.OnClick = [&f] { AllQj(f); };
    f.Check1.OnClick = [&f] { AutoRefreshSwitch(f); };
    f.AutoSx.OnTick = [&f] { AutoRefreshTick(f); };
}

}  // namespace korvix
