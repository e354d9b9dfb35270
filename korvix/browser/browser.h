// The browser room's handlers on the main window: navigation buttons, auto refresh, sizing,
// and the count of Chromium pages.
#pragma once
#include "korvix/window/form1.h"

namespace korvix {

void WireBrowser(Form1& f);

}  // namespace korvix
