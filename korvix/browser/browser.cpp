/*
 * Ties window sizing to a click and the Chromium page count to a tick.
 */
#include "korvix/browser/browser.h"

#include "korvix/browser/chromium.h"
#include "korvix/browser/navigation.h"
#include "korvix/browser/sizing.h"

namespace korvix {

void WireBrowser(Form1& f) {
    WireNavigation(f);
    // Both handlers hold f by reference, so it must outlive them.
    f.Command1.OnClick = [&f] {
        SizeIeWindows(f);
        SizeChromiumWindows(f);
    };
    f.ChromiumPoll.OnTick = [&f] { RefreshChromiumStatus(f); };
}

}  // namespace korvix
