// Refresh, back and forward in every page at once (Internet Explorer windows and Chromium
// pages), and the timed auto refresh that repeats the refresh while Check1 is ticked.
#pragma once
#include "korvix/window/form1.h"

namespace korvix {

// One call on each page (IE's "Refresh", "Goback", "GoForward"; Chromium's Page.reload and its
// history), each followed by one pump pass.
void AllSx(Form1& f);
void AllHt(Form1& f);
void AllQj(Form1& f);

// Check1's click: ticked switches AutoSx on at the interval typed in Text4, unticked switches it
// off.
void AutoRefreshSwitch(Form1& f);
// AutoSx's tick: re-reads Text4 and refreshes every IE window.
void AutoRefreshTick(Form1& f);

void WireNavigation(Form1& f);

}  // namespace korvix
