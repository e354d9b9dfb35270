#include "korvix/window/app.h"

#include "korvix/capture/picture_mode.h"
#include "korvix/window/run_control.h"

namespace korvix {

void WireAll(Form1& f) {
    WireRunControl(f);
    WirePictureMode(f);
}

void LoadForm(Form1&) {}

}  // namespace korvix
