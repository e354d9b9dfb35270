// Offset error of korvix's server clock against the truth on loopback: `runs` measurements of a
// server whose Date runs a known offset ahead (bench/clock_offset_bench.py starts it and runs
// the peer, Debian's htpdate, on the same server). Prints each error and the median and worst.
//   clock_offset_bench <url> <truth seconds> [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/win/ui_win.h"
#include "korvix/window/server_clock_win.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: clock_offset_bench <url> <truth seconds> [runs]\n");
        return 2;
    }
    const double truth = std::atof(argv[2]);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    kit::win::WinPlatform platform;
    std::vector<double> errors, uncertainties, seconds;
    int requests = 0;
    for (int i = 0; i < runs; ++i) {
        const std::int64_t t0 = platform.SteadyUs();
        const korvix::ServerOffset r = korvix::MeasureServerClockWinHttp(platform, argv[1]);
        seconds.push_back(static_cast<double>(platform.SteadyUs() - t0) / 1e6);
        if (!r.Measured()) {
            std::printf("run %d failed: %s\n", i, r.detail.c_str());
            return 1;
        }
        const double err = std::abs(static_cast<double>(r.offset_us) / 1e6 - truth) * 1e3;
        errors.push_back(err);
        uncertainties.push_back(static_cast<double>(r.uncertainty_us) / 1e3);
        requests += r.requests;
        std::printf("korvix run %2d: offset %.6f s, error %.3f ms, uncertainty %.3f ms, %d requests, %.2f s\n", i,
                    static_cast<double>(r.offset_us) / 1e6, err, uncertainties.back(), r.requests, seconds.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::printf("KORVIX error median %.3f ms worst %.3f ms; uncertainty median %.3f ms; %.1f requests and %.2f s a "
                "measurement\n",
                median(errors), *std::max_element(errors.begin(), errors.end()), median(uncertainties),
                static_cast<double>(requests) / runs, median(seconds));
    return 0;
}
