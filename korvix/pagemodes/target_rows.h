// The nine target rows (Combo1 to Combo9), switched on in groups of three by Check3, Check4 and
// Check5, and the hint shown when a script preset is picked from a row's list.
#pragma once
#include <string>
#include <string_view>

#include "korvix/window/form1.h"

namespace korvix {

// Row k (1..9) as it reads now; the modes read it at each use, so an edit applies at once.
std::string RowText(Form1& f, int k);
// Whether group g (1..3: rows 1-3, 4-6, 7-9) is switched on now.
bool GroupOn(Form1& f, int group);

// The hint for a picked item: one of the four script presets, compared exactly; else nullptr.
const char* ScriptHint(std::string_view picked);
// A row's list was used: a script preset shows its hint (OK only, no icon, the platform's
// default title); any other item shows nothing.
void RowPickHint(Form1& f, int k);

void WireTargetRows(Form1& f);

}  // namespace korvix
