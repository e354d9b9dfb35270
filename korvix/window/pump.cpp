#include "korvix/window/pump.h"

#include <string>

#include "kit/trace.h"

namespace korvix {

void PumpWait(kit::Platform& p, std::uint32_t ms) {
    if (auto* t = p.trace()) t->add("PumpWait(" + std::to_string(ms) + ")");
    kit::TraceMute mute(p.trace());
    kit::FineClockScope fine(p);
    const std::uint32_t start = p.NowMs();
    // Between two pump passes the thread sleeps until a message comes or the last millisecond
    // is reached, so a long wait (Stop's two seconds) costs no CPU. The last millisecond is made
    // of pump passes only: the wait ends as the clock turns, not a sleep's overshoot later, which
    // for the keyword mode's 1 ms pauses would be most of the pause.
    for (std::uint32_t spent; (spent = static_cast<std::uint32_t>(p.NowMs() - start)) < ms;) {
        p.PumpOnce();
        spent = static_cast<std::uint32_t>(p.NowMs() - start);
        if (spent + 1 < ms) p.WaitForMessage(ms - spent - 1);
    }
}

void PumpDelay(kit::Platform& p, int n) {
    if (auto* t = p.trace()) t->add("PumpDelay(" + std::to_string(n) + ")");
    kit::TraceMute mute(p.trace());
    kit::FineClockScope fine(p);
    for (int i = 0; i <= n; i += 2) {
        p.PumpOnce();
        p.SleepMs(1);
    }
}

}  // namespace korvix
