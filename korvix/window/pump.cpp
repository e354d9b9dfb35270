#include "korvix/window/pump.h"

#include <string>

#include "kit/trace.h"

namespace korvix {

void PumpWait(kit::Platform& p, std::uint32_t ms) {
    if (auto* t = p.trace()) t->add("PumpWait(" + std::to_string(ms) + ")");
    kit::TraceMute mute(p.trace());
    const std::uint32_t start = p.NowMs();
    while (static_cast<std::uint32_t>(p.NowMs() - start) < ms) p.PumpOnce();
}

void PumpDelay(kit::Platform& p, int n) {
    if (auto* t = p.trace()) t->add("PumpDelay(" + std::to_string(n) + ")");
    kit::TraceMute mute(p.trace());
    for (int i = 0; i <= n; i += 2) {
        p.PumpOnce();
        p.SleepMs(1);
    }
}

}  // namespace korvix
