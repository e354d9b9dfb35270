// One press of Command1 gives every Internet Explorer window the width and height typed in
// Text1 and Text2, puts its top edge at the top of the screen, and shows or hides its toolbars.
#pragma once
#include "korvix/window/form1.h"

namespace korvix {

void SizeIeWindows(Form1& f);

}  // namespace korvix
