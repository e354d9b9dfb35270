// Connects every room's handlers to the main window.
#pragma once
#include "korvix/window/form1.h"

namespace korvix {

void WireAll(Form1& f);
// The window's load: everything that runs before it is first shown.
void LoadForm(Form1& f);

}  // namespace korvix
