/*
 * Hands the one main window to each feature's wiring function in turn, and loads the settings as a
 * separate step.
 */
#include "korvix/window/app.h"

#include "korvix/browser/browser.h"
#include "korvix/browser/instant.h"
#include "korvix/capture/picture_mode.h"
#include "korvix/capture/slots.h"
#include "korvix/pagemodes/modes.h"
#include "korvix/window/run_control.h"
#include "korvix/window/hotkeys.h"
#include "korvix/window/settings.h"
#include "korvix/browser/launcher.h"
#include "korvix/window/timed_start.h"

namespace korvix {

void WireAll(Form1& f) {
    WireRunControl(f);
    WireHotkeys(f);
    WireLauncher(f);
    WirePictureMode(f);
    WireTemplateSlots(f);
    WireBrowser(f);
    WirePageModes(f);
    WireTimedStart(f);
    WireInstantClick(f);
}

// Start-up calls this after WireAll, so the handlers are in place while the settings load.
void LoadForm(Form1& f) { LoadSettings(f); }

}  // namespace korvix
