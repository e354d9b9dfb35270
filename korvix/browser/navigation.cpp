#include "korvix/browser/navigation.h"

#include "korvix/browser/page.h"
#include "korvix/window/interval.h"

namespace korvix {

namespace {

// A tick's `turn` ends the pass once a Stop has run in one of its pump passes.
void EveryWindow(Form1& f, Page::Go where, const TickTurn* turn = nullptr) {
    EveryPage(f, [&](Page& page) {
        // A window with nothing to go back to refuses; it is left as it is.
        kit::Attempt([&] { page.Navigate(where); });
        // Between two windows the main window stays alive: buttons, hotkeys and other timers run.
        f.platform.PumpOnce();
    }, turn);
}

}  // namespace

void AllSx(Form1& f) { EveryWindow(f, Page::Go::Reload); }
void AllHt(Form1& f) { EveryWindow(f, Page::Go::Back); }
void AllQj(Form1& f) { EveryWindow(f, Page::Go::Forward); }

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
    EveryWindow(f, Page::Go::Reload, &turn);
}

void WireNavigation(Form1& f) {
    f.Command6.OnClick = [&f] { AllSx(f); };
    f.Command7.OnClick = [&f] { AllHt(f); };
    f.Command8.OnClick = [&f] { AllQj(f); };
    f.Check1.OnClick = [&f] { AutoRefreshSwitch(f); };
    f.AutoSx.OnTick = [&f] { AutoRefreshTick(f); };
}

}  // namespace korvix
