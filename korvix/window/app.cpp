#include "korvix/window/app.h"

#include "korvix/window/run_control.h"

namespace korvix {

void WireAll(Form1& f) {
    WireRunControl(f);
}

void LoadForm(Form1&) {}

}  // namespace korvix
