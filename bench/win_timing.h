// What the Windows benchmarks time with: the performance counter in seconds, and a median.
#pragma once
#include <windows.h>

#include <algorithm>
#include <vector>

#include "kit/ui.h"
#include "korvix/window/pump.h"

namespace bench {

inline double NowSeconds() {
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The keyword tick's own waits and pump passes over `links` links of which `matching` are clicked,
// with no page work between them: the peer a keyword tick is measured against.
inline double KeywordPausesAlone(kit::Platform& platform, int links, int matching) {
    const double t0 = NowSeconds();
    for (int i = 0; i < links; ++i) {
        if (i % (links / matching) == 0) korvix::PumpWait(platform, 1);
        korvix::PumpWait(platform, 1);
        korvix::PumpWait(platform, 1);
        platform.PumpOnce();
    }
    return NowSeconds() - t0;
}

}  // namespace bench
