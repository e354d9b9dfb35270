// The waits of korvix: they pump the message loop instead of sleeping, so the window, the
// hotkeys and the other timers stay alive while a handler waits.
#pragma once
#include <cstdint>

#include "kit/ui.h"

namespace korvix {

// Passes of the message pump until the millisecond clock has advanced by at least `ms` since this
// call began; between passes it sleeps until a message arrives or the time is up. Unsigned
// arithmetic keeps a clock wrap from stretching the wait, and each call has its own start, so
// nested waits do not disturb each other. Both waits hold the fine clock while they run.
void PumpWait(kit::Platform& p, std::uint32_t ms);

// n/2 + 1 cycles of one pump pass and a 1 ms sleep for n >= 0, none for negative n. Reads no
// clock.
void PumpDelay(kit::Platform& p, int n);

}  // namespace korvix
