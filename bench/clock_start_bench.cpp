// Start precision of 定时启动: the real main window armed `runs` times for a moment a fraction of
// a second ahead (typed into its box, ticked as a user ticks it), |press - moment| on this PC's
// clock; beside it the plain way, a SetTimer for the same wait. Median and p99 of each, and the
// processor time the armings took.
//   clock_start_bench [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kit/win/ui_win.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/server_clock.h"

namespace {

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

double CpuSeconds() {
    FILETIME c, e, k, u;
    ::GetProcessTimes(::GetCurrentProcess(), &c, &e, &k, &u);
    auto t = [](FILETIME f) { return static_cast<double>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7; };
    return t(k) + t(u);
}

// Waits a fraction of a second picked from the run's number, spread over 300..700 ms.
std::int64_t WaitUs(int i) { return 300'000 + (i * 7919 % 400) * 1000 + (i * 131 % 1000); }

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ::DefWindowProcW(h, m, w, l); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    kit::win::WinPlatform platform;
    kit::win::WinUi ui(platform, L"KorvixClockBench");
    korvix::Form1 form(platform, ui);
    platform.main_window = ui.hwnd();
    korvix::WireAll(form);
    form.window->Show();
    // A fresh measurement that says this PC's clock is the server's: the bench times the wait,
    // not the network.
    auto& st = form.TimedStart;
    st.has_measurement = true;
    st.last.outcome = korvix::ServerOffset::Outcome::Measured;
    st.last_address = form.Text3.Text();

    bool pressed = false;
    std::int64_t pressed_wall = 0, pressed_steady = 0;
    form.Command4.OnClick = [&] {
        pressed_steady = platform.SteadyUs();
        pressed_wall = platform.WallUs() + platform.LocalBiasUs();
        pressed = true;
    };
    const bool verbose = std::getenv("KORVIX_BENCH_VERBOSE") != nullptr;

    // The plain way: SetTimer for the wait, on a window of its own.
    kit::win::RegisterWindowClass({.name = L"KorvixClockBenchPlain", .proc = PlainProc});
    HWND plain = ::CreateWindowExW(0, L"KorvixClockBenchPlain", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);

    // One arming, then the plain timer for the same wait, turn by turn: whatever else the machine
    // does at a moment falls on both alike.
    std::vector<double> ours, peer;
    double cpu_ours = 0, cpu_peer = 0, armed_seconds = 0;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = CpuSeconds();
        st.measured_at_us = platform.SteadyUs();
        // The moment as a user types it, to the millisecond.
        const std::int64_t local = platform.WallUs() + platform.LocalBiasUs() + WaitUs(i);
        const std::int64_t moment_ms = local / 1000;
        form.StartTimeText.SetText(korvix::FormatTimeOfDay(moment_ms * 1000));
        pressed = false;
        const std::int64_t t0 = platform.SteadyUs();
        form.TimedStartCheck.SetValue(1);
        MSG msg;
        while (!pressed && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        armed_seconds += static_cast<double>(platform.SteadyUs() - t0) / 1e6;
        ours.push_back(std::abs(static_cast<double>(pressed_wall - moment_ms * 1000)) / 1e3);
        if (verbose)
            std::printf("run %2d: wall error %+.3f ms, steady error %+.3f ms\n", i,
                        static_cast<double>(pressed_wall - moment_ms * 1000) / 1e3,
                        static_cast<double>(pressed_steady - st.deadline_us) / 1e3);
        const double cpu1 = CpuSeconds();
        cpu_ours += cpu1 - cpu0;

        const std::int64_t target = platform.SteadyUs() + WaitUs(i);
        ::SetTimer(plain, 1, static_cast<UINT>((target - platform.SteadyUs()) / 1000), nullptr);
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == plain && msg.message == WM_TIMER) break;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        peer.push_back(std::abs(static_cast<double>(platform.SteadyUs() - target)) / 1e3);
        ::KillTimer(plain, 1);
        cpu_peer += CpuSeconds() - cpu1;
    }
    ::DestroyWindow(plain);

    const double om = Quantile(ours, 0.5), o99 = Quantile(ours, 0.99), pm = Quantile(peer, 0.5), p99 = Quantile(peer, 0.99);
    std::printf("定时启动, %d armings 0.3-0.7 s ahead: |press - moment| median %.3f ms, p99 %.3f ms, worst %.3f ms; "
                "CPU %.0f%% of the wait\n",
                runs, om, o99, Quantile(ours, 1.0), 100 * cpu_ours / armed_seconds);
    std::printf("plain SetTimer, the same waits: |tick - target| median %.3f ms, p99 %.3f ms, worst %.3f ms; CPU %.3f s\n",
                pm, p99, Quantile(peer, 1.0), cpu_peer);
    std::printf("start precision median %.3f ms (goal <= 1 ms): %s; p99 %.3f ms (goal <= 5 ms): %s\n", om,
                om <= 1 ? "met" : "MISSED", o99, o99 <= 5 ? "met" : "MISSED");
    std::printf("RATIO clock-start-p99 korvix/SetTimer %.3f peer=SetTimer (median %.3f vs %.3f ms)\n",
                o99 / std::max(p99, 0.001), om, pm);
    return 0;
}
