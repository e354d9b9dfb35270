// IeWindowScan: the one way korvix finds Internet Explorer windows, and the rule under which all
// browser work runs: every step is tried on its own, a failing step is skipped without a word and
// the work goes on with the next step, element, row or window.
#pragma once
#include <functional>
#include <string_view>

#include "kit/auto.h"
#include "korvix/window/form1.h"
#include "korvix/window/tick_turn.h"

namespace korvix {

// The shell's collection of open shell windows (Internet Explorer and folder windows alike).
inline constexpr const char* kShellWindowsClass = "{9BA05972-F6A8-11CF-A442-00A0C90A8F39}";

// True when `full_name` (the path of the program hosting a shell window) names Internet
// Explorer: "IEXPLORE.EXE" anywhere in it, letters compared without regard to case.
bool IsIeProgram(std::string_view full_name);

// Runs `work(window)` for every Internet Explorer window of the shell's collection, in the
// collection's order. Creates the window's collection when it is absent. Each scan walks its own
// enumeration and holds its own reference to the collection, so a scan nested inside a paused one
// (through a pump pass) and a Stop that releases the window's reference leave it undisturbed.
// Nothing is returned or reported; a collection that cannot be created means no windows.
// With a tick's `turn`, the scan ends at the next window once a Stop has ended that turn.
void IeWindowScan(Form1& f, const std::function<void(const kit::Object& window)>& work,
                  const TickTurn* turn = nullptr);

}  // namespace korvix
