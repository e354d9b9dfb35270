// The server clock over real WinHTTP under Wine, against HTTP servers on 127.0.0.1 that
// tests/e2e/clock_win.py starts (their addresses come in the environment): a clock 83.4 s
// ahead, the same answering late, a 404, a redirect to it, no Date, a garbled Date, a closed port, a server that
// never answers. Run alone, without those servers, every test is skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "kit/win/ui_win.h"
#include "korvix/window/server_clock_win.h"

namespace {

using korvix::ServerOffset;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Counts the passes of the message pump and the thread timer's ticks they deliver: the window's
// thread stays alive while WinHTTP works on the worker.
struct CountingPlatform : kit::win::WinPlatform {
    int passes = 0;
    void PumpOnce() override {
        ++passes;
        WinPlatform::PumpOnce();
    }
};

int g_ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

struct Measured {
    ServerOffset r;
    int ticks;
    double seconds;
};

Measured Measure(const std::string& url) {
    CountingPlatform p;
    g_ticks = 0;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, CountTick);
    const std::int64_t t0 = p.SteadyUs();
    ServerOffset r = korvix::MeasureServerClockWinHttp(p, url);
    const double s = static_cast<double>(p.SteadyUs() - t0) / 1e6;
    ::KillTimer(nullptr, timer);
    std::printf("%s: outcome %d offset %.6f s ± %.6f s, %d requests, %d answers, %.2f s, %d timer ticks %s\n", url.c_str(),
                static_cast<int>(r.outcome), static_cast<double>(r.offset_us) / 1e6,
                static_cast<double>(r.uncertainty_us) / 1e6, r.requests, r.answers, s, g_ticks, r.detail.c_str());
    return Measured{r, g_ticks, s};
}

struct ClockServers : ::testing::Test {
    std::int64_t truth_us = 0;
    void SetUp() override {
        if (Env("KORVIX_CLOCK_TRUTH").empty()) GTEST_SKIP() << "run through tests/e2e/clock_win.py";
        truth_us = static_cast<std::int64_t>(std::atof(Env("KORVIX_CLOCK_TRUTH").c_str()) * 1e6 + 0.5);
    }
};

struct GoodCase {
    const char* env;
    std::int64_t max_uncertainty_us;  // 0: only the truth is checked
};

TEST_F(ClockServers, TheBoundsHoldTheTruthAndAreNarrowOnLoopback) {
    const GoodCase cases[] = {
        {"KORVIX_CLOCK_SKEWED", 20'000},
        {"KORVIX_CLOCK_404", 20'000},     // any status counts
        {"KORVIX_CLOCK_REDIRECT", 0},     // followed; the Date of the last answer counts
        {"KORVIX_CLOCK_DELAYED", 0},      // answers 50 ms after reading its clock
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.env);
        const Measured m = Measure(Env(c.env));
        ASSERT_EQ(m.r.outcome, ServerOffset::Outcome::Measured) << m.r.detail;
        EXPECT_LE(std::llabs(m.r.offset_us - truth_us), m.r.uncertainty_us);
        if (c.max_uncertainty_us) {
            EXPECT_LE(m.r.uncertainty_us, c.max_uncertainty_us);
        }
        EXPECT_LE(m.r.requests, 20);
        EXPECT_GE(m.r.answers, 2);
        // The window's thread pumped all along: its timer kept ticking.
        EXPECT_GE(m.ticks, 1);
    }
}

struct BadCase {
    const char* env;
    ServerOffset::Outcome want;
};

TEST_F(ClockServers, AnswersThatCannotBeUsedAreSaidAndGiveNoOffset) {
    const BadCase cases[] = {
        {"KORVIX_CLOCK_NODATE", ServerOffset::Outcome::NoDate},
        {"KORVIX_CLOCK_GARBLED", ServerOffset::Outcome::BadDate},
        {"KORVIX_CLOCK_CLOSED", ServerOffset::Outcome::NoAnswer},
        {"KORVIX_CLOCK_HANG", ServerOffset::Outcome::NoAnswer},  // cut off at the time limit
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.env);
        const Measured m = Measure(Env(c.env));
        EXPECT_EQ(m.r.outcome, c.want) << m.r.detail;
        EXPECT_EQ(m.r.offset_us, 0);
        EXPECT_FALSE(m.r.detail.empty() && c.want == ServerOffset::Outcome::NoAnswer);
    }
}

TEST(ClockAddress, AnAddressWinHttpCannotUseIsSaid) {
    for (const char* url : {"ftp://127.0.0.1/", "http://", "not an address at all"}) {
        SCOPED_TRACE(url);
        kit::win::WinPlatform p;
        const ServerOffset r = korvix::MeasureServerClockWinHttp(p, url);
        EXPECT_EQ(r.outcome, ServerOffset::Outcome::BadAddress) << r.detail;
        EXPECT_EQ(r.requests, 0);
    }
}

}  // namespace
