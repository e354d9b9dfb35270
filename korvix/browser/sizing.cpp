#include "korvix/browser/sizing.h"

#include <cstdint>

#include "korvix/browser/scan.h"

namespace korvix {

void SizeIeWindows(Form1& f) {
    // Four writes per window, each on its own: a box that holds no number leaves that one
    // dimension alone while the others still apply. The texts go as they are and the browser
    // converts them. No pump pass here: nothing else runs during a sizing pass.
    IeWindowScan(f, [&](const kit::Object& window) {
        kit::Attempt([&] { kit::Put(window, "ToolBar", static_cast<std::int16_t>(f.Check2.Ticked() ? 0 : 1)); });
        kit::Attempt([&] { kit::Put(window, "Top", std::int16_t{0}); });
        kit::Attempt([&] { kit::Put(window, "Width", f.Text1.Text()); });
        kit::Attempt([&] { kit::Put(window, "Height", f.Text2.Text()); });
    });
}

}  // namespace korvix
