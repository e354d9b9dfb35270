// The browser room's handlers on the main window: navigation buttons, auto refresh, sizing.
#pragma once
#include "korvix/window/form1.h"

namespace korvix {

void WireBrowser(Form1& f);

}  // namespace korvix
