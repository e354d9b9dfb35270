// The template slots on the main window: a click on a preview explains, names the target file
// and opens the capture tool; a click on the picture-search option shows its notice.
#pragma once
#include "korvix/window/form1.h"

namespace korvix {

void WireTemplateSlots(Form1& f);

}  // namespace korvix
