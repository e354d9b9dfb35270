#include "korvix/window/app.h"
#include "korvix/window/interval.h"
#include "korvix/window/pump.h"
#include "korvix/window/run_control.h"
#include "korvix_fixture.h"

using korvix::IdleTitle;

namespace {

using RunControl = KorvixFixture;

void ExpectIdle(korvix::Form1& f) {
    EXPECT_TRUE(f.Command4.Enabled());
    EXPECT_EQ(f.Command4.Text(), "启动[alt+F6]");
    EXPECT_FALSE(f.Command5.Enabled());
    EXPECT_EQ(f.Command5.Text(), "停止[alt+F7]");
    EXPECT_FALSE(f.RunDj.Enabled());
    for (kit::Timer* t : f.ModeTimers()) EXPECT_FALSE(t->Enabled()) << t->name();
}

TEST_F(RunControl, WindowStartsIdleWithDesignTitle) {
    ExpectIdle(form);
    EXPECT_EQ(form.Title(), "Korvixv1.43-korvix.app");
    EXPECT_EQ(form.RunDj.Interval(), 1000u);
    EXPECT_TRUE(form.Timer1.Enabled());
    EXPECT_EQ(form.Timer1.Interval(), 800u);
    EXPECT_FALSE(form.Option6.Enabled());
    EXPECT_FALSE(form.Label19.Visible());
    EXPECT_EQ(form.Label19.Text(), "vexoimg\\qg1.bmp");
}

TEST_F(RunControl, StartSwitchesButtonsAndDispatcherOnly) {
    form.Command4.UserClick();
    EXPECT_FALSE(form.Command4.Enabled());
    EXPECT_EQ(form.Command4.Text(), "启动中..");
    EXPECT_TRUE(form.Command5.Enabled());
    EXPECT_TRUE(form.RunDj.Enabled());
    EXPECT_EQ(form.Title(), "Korvixv1.43-korvix.app");  // Start changes no title
    EXPECT_TRUE(trace.lines().empty());                  // and starts nothing
}

TEST_F(RunControl, DispatcherEnablesSelectedModeAfterOneSecondAndItTicksAtClickSpeed) {
    int ticks = 0;
    std::vector<std::uint64_t> tick_times;
    form.GuanJz.OnTick = [&] { tick_times.push_back(platform.ElapsedUs()); ++ticks; };
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(999);
    EXPECT_FALSE(form.GuanJz.Enabled());
    platform.RunFor(2);
    EXPECT_TRUE(form.GuanJz.Enabled());
    EXPECT_EQ(form.GuanJz.Interval(), 900u);
    EXPECT_EQ(ticks, 0);
    platform.RunFor(5000);
    // First tick 900 ms after the dispatcher's first tick; re-applying 900 every second does not
    // restart the count, so the mode keeps its own pace.
    ASSERT_GE(tick_times.size(), 5u);
    EXPECT_NEAR(static_cast<double>(tick_times[0]), 1900e3, 2e3);
    for (size_t i = 1; i < tick_times.size(); ++i)
        EXPECT_NEAR(static_cast<double>(tick_times[i] - tick_times[i - 1]), 900e3, 2e3);
}

TEST_F(RunControl, SlowClickSpeedStillFiresWhenReapplied) {
    int ticks = 0;
    form.IDys.OnTick = [&] { ++ticks; };
    form.Option2.Select();
    form.Text5.SetText("1500");
    form.Command4.UserClick();
    platform.RunFor(1000 + 1500 * 4 + 10);
    EXPECT_EQ(ticks, 4);
}

TEST_F(RunControl, SwitchingOptionOrSpeedMidRunAppliesAtNextDispatcherTick) {
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(1001);
    ASSERT_TRUE(form.GuanJz.Enabled());
    for (auto* opt : {&form.Option5, &form.Option6, &form.Option3}) {
        opt->Select();
        form.Text5.SetText("650");
        platform.RunFor(1000);
        int enabled = 0;
        for (size_t i = 0; i < 6; ++i) {
            if (form.ModeTimers()[i]->Enabled()) {
                ++enabled;
                EXPECT_EQ(form.Options()[i], opt);
                EXPECT_EQ(form.ModeTimers()[i]->Interval(), 650u);
            }
        }
        EXPECT_EQ(enabled, 1);
    }
}

TEST_F(RunControl, NoOptionSelectedRunsDispatcherButNoMode) {
    form.Command4.UserClick();
    platform.RunFor(5000);
    EXPECT_GE(Count("pump"), 4u);  // the dispatcher's pass, once a second
    for (kit::Timer* t : form.ModeTimers()) EXPECT_FALSE(t->Enabled());
    EXPECT_EQ(form.Title(), "Korvixv1.43-korvix.app");
}

TEST_F(RunControl, BadClickSpeedKeepsPreviousInterval) {
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(1001);
    for (const char* bad : {"", "abc", "-5", "12.5", "99999999999", "9 00"}) {
        form.Text5.SetText(bad);
        platform.RunFor(1000);
        EXPECT_TRUE(form.GuanJz.Enabled()) << bad;
        EXPECT_EQ(form.GuanJz.Interval(), 900u) << bad;
    }
    form.Text5.SetText("0");
    platform.RunFor(1000);
    EXPECT_TRUE(form.GuanJz.Enabled());  // 0: on but silent
    EXPECT_EQ(form.GuanJz.Interval(), 0u);
}

TEST_F(RunControl, BadSpeedBeforeAnyGoodOneRunsAtTheDesignSpeed) {
    // A speed typed with a Chinese input method, a fraction or a stray tab from the settings file
    // must not leave the mode timer at its laid-out 0, where the run would be silently dead.
    for (const char* bad : {"９００", "900.5", "900\t", "", "abc"}) {
        kit::HeadlessPlatform p;
        kit::HeadlessUi u{p};
        korvix::Form1 f{p, u};
        korvix::WireAll(f);
        int ticks = 0;
        f.GuanJz.OnTick = [&] { ++ticks; };
        f.Option1.Select();
        f.Text5.SetText(bad);
        f.Command4.UserClick();
        p.RunFor(1000 + 900 + 5);
        EXPECT_EQ(f.GuanJz.Interval(), 900u) << bad;
        EXPECT_EQ(ticks, 1) << bad;
        // A good speed typed later takes over, and a bad one after it keeps the good one.
        f.Text5.SetText("300");
        p.RunFor(1000);
        EXPECT_EQ(f.GuanJz.Interval(), 300u) << bad;
        f.Text5.SetText(bad);
        p.RunFor(1000);
        EXPECT_EQ(f.GuanJz.Interval(), 300u) << bad;
    }
}

TEST_F(RunControl, BadRefreshSpeedBeforeAnyGoodOneRefreshesAtTheDesignSpeed) {
    form.Text4.SetText("２０００");
    form.Check1.UserClick();
    EXPECT_TRUE(form.AutoSx.Enabled());
    EXPECT_EQ(form.AutoSx.Interval(), 2000u);
}

TEST_F(RunControl, UnregisterThatCannotStartEndsTheRoutine) {
    // No delay and no second attempt after a failed start; Stop still takes its own next steps.
    platform.start_fails = true;
    form.Command4.UserClick();
    trace.clear();
    form.Command5.UserClick();
    EXPECT_EQ(Count("PumpDelay"), 0u);
    EXPECT_EQ(platform.processes.size(), 2u);  // the routine's one try, then Stop's own start
    EXPECT_EQ(Count("PumpWait(2000)"), 1u);
    ExpectIdle(form);
    EXPECT_EQ(form.Title(), IdleTitle());
}

TEST_F(RunControl, TheFineClockIsHeldFromStartToTheEndOfStop) {
    EXPECT_FALSE(platform.fine_clock);
    form.Option1.Select();
    form.Command4.UserClick();
    EXPECT_TRUE(platform.fine_clock);
    platform.RunFor(3000);
    EXPECT_TRUE(platform.fine_clock);
    bool held_in_stops_wait = false;
    platform.At(platform.ElapsedUs() + 1'000'000, [&] { held_in_stops_wait = platform.fine_clock; });
    form.Command5.UserClick();
    EXPECT_TRUE(held_in_stops_wait);
    EXPECT_FALSE(platform.fine_clock);
    // A wait outside a run holds it only while it waits.
    platform.fine_clock_changes.clear();
    korvix::PumpWait(platform, 10);
    EXPECT_EQ(platform.fine_clock_changes, (std::vector<bool>{true, false}));
}

TEST_F(RunControl, TheFineClockSurvivesAStopInsideATickAndAStartInsideThatStop) {
    // The mode's tick waits; a Stop lands in that wait, and a Start lands in Stop's own wait:
    // the new run keeps the fine clock after both unwind; its Stop gives it back.
    bool stop_sent = false, stopped_inside_tick = false;
    form.GuanJz.OnTick = [&] {
        if (!stop_sent) {
            stop_sent = true;
            platform.Post([&] {
                stopped_inside_tick = form.GuanJz.InTick();
                platform.At(platform.ElapsedUs() + 1'000'000, [&] { form.Command4.UserClick(); });
                form.Command5.UserClick();
            });
        }
        korvix::PumpWait(platform, 50);
    };
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(6000);
    ASSERT_TRUE(stopped_inside_tick);
    EXPECT_FALSE(form.Command4.Enabled());  // the new run is on
    EXPECT_TRUE(platform.fine_clock);
    form.Command5.UserClick();
    EXPECT_FALSE(platform.fine_clock);
    // Every hold was given back exactly once: the changes alternate, ending off.
    for (size_t i = 0; i < platform.fine_clock_changes.size(); ++i)
        EXPECT_EQ(platform.fine_clock_changes[i], i % 2 == 0) << i;
}

TEST_F(RunControl, MixedModeShowsItsTitleAndClicksNothing) {
    form.Option6.Select();
    form.Command4.UserClick();
    platform.RunFor(1000 + 900 + 5);
    EXPECT_EQ(form.Title(), "Korvix正在运行[混合点击模式] - korvix.app");
    EXPECT_TRUE(form.HunHeDj.Enabled());
    EXPECT_EQ(Count("create"), 0u);
    EXPECT_EQ(Count("start"), 0u);
}

TEST_F(RunControl, StopEndsIdleStartsUnregisterThreeTimesAndResetsBoxes) {
    platform.program_folder = "C:\\Program Files\\korvix";
    form.Check1.SetValue(1);
    form.Check10.SetValue(1);
    form.Check8.SetValue(0);
    form.Option4.Select();
    form.Command4.UserClick();
    platform.RunFor(2500);
    form.ShellWindowsCollection = kit::Wrap(kit::MakeFake("sw", &trace));
    form.DmPlugin = kit::Wrap(kit::MakeFake("dm", &trace));
    trace.clear();
    const auto t0 = platform.ElapsedUs();
    form.Command5.UserClick();
    ExpectIdle(form);
    EXPECT_FALSE(form.AutoSx.Enabled());
    EXPECT_EQ(form.Check1.Value(), 0);
    EXPECT_EQ(form.Check8.Value(), 0);  // slot 1 kept as it was
    for (auto* b : {&form.Check7, &form.Check10, &form.Check11, &form.Check12}) EXPECT_EQ(b->Value(), 0) << b->name();
    EXPECT_FALSE(form.ShellWindowsCollection);
    EXPECT_FALSE(form.DmPlugin);
    ASSERT_EQ(platform.processes.size(), 3u);
    for (auto& p : platform.processes) {
        EXPECT_EQ(p.application, "C:\\windows\\system32\\regsvr32.exe");
        EXPECT_EQ(p.command_line, "\"C:\\windows\\system32\\regsvr32.exe\" /u \"C:\\Program Files\\korvix\\dm.dll\" /s");
        EXPECT_EQ(p.show, kit::ShowMinimized);
    }
    EXPECT_EQ(form.Title(), IdleTitle());
    EXPECT_GE(platform.ElapsedUs() - t0, 2000e3);  // the two-second wait, in virtual time
    // Order: pump, unregister, PumpDelay(500), unregister, then once more, then the wait.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"pump", "start " + platform.processes[0].command_line, "PumpDelay(500)",
                                                  "start " + platform.processes[0].command_line,
                                                  "start " + platform.processes[0].command_line, "PumpWait(2000)"}));
}

TEST_F(RunControl, StopTwiceOrWhileIdleEndsIdle) {
    form.Command5.UserClick();
    ExpectIdle(form);
    form.Command4.UserClick();
    form.Command5.UserClick();
    form.Command5.UserClick();
    ExpectIdle(form);
    EXPECT_EQ(platform.processes.size(), 9u);
}

TEST_F(RunControl, StopWhenCommandsCannotStartStillEndsIdle) {
    platform.start_fails = true;
    form.Command4.UserClick();
    form.Command5.UserClick();
    ExpectIdle(form);
    EXPECT_EQ(form.Title(), IdleTitle());
}

TEST_F(RunControl, StopNestedInPumpingTickLetsItFinishWithNoFurtherTick) {
    int ticks = 0, finished = 0;
    form.ImgMs.OnTick = [&] {
        ++ticks;
        korvix::PumpWait(platform, 50);
        ++finished;
    };
    form.Option3.Select();
    form.Text5.SetText("100");
    form.Command4.UserClick();
    platform.RunFor(1000 + 100 + 10);  // first tick under way at 1100 ms
    ASSERT_EQ(ticks, 1);
    // Stop arrives while the second tick pumps.
    platform.At(platform.ElapsedUs() + 120'000, [&] { form.Command5.UserClick(); });
    platform.RunFor(5000);
    EXPECT_EQ(finished, ticks);
    const int at_stop = ticks;
    platform.RunFor(5000);
    EXPECT_EQ(ticks, at_stop);
    ExpectIdle(form);
}

TEST_F(RunControl, StartDuringStopsWaitBeginsNewRun) {
    form.Option1.Select();
    form.Command4.UserClick();
    platform.RunFor(1500);
    platform.At(platform.ElapsedUs() + 1'000'000, [&] { form.Command4.UserClick(); });
    form.Command5.UserClick();  // its wait runs the Start above
    EXPECT_TRUE(form.RunDj.Enabled());
    EXPECT_FALSE(form.Command4.Enabled());
    EXPECT_EQ(form.Title(), IdleTitle());
}

TEST(PumpWait, ClockWrapDoesNotStretchTheWait) {
    kit::HeadlessPlatform p;
    p.SetClockBase(0xFFFFFFFFu - 2);  // wraps 3 ms into the wait
    korvix::PumpWait(p, 5);
    EXPECT_GE(p.ElapsedUs(), 5000u);
    EXPECT_LT(p.ElapsedUs(), 5000u + p.pass_cost_us + 1);
}

TEST(PumpWait, NestedWaitsKeepTheirOwnStart) {
    kit::HeadlessPlatform p;
    std::uint64_t inner_end = 0;
    p.At(1000, [&] {
        korvix::PumpWait(p, 20);
        inner_end = p.ElapsedUs();
    });
    korvix::PumpWait(p, 5);
    EXPECT_GE(inner_end, 21000u);          // the inner wait ran its full 20 ms
    EXPECT_GE(p.ElapsedUs(), inner_end);  // the outer one ended with it, not earlier
}

// Waits sleep between pump passes (Stop's two seconds cost no CPU) but never through the last
// millisecond: a sleep's overshoot there would lengthen every 1 ms pause of the keyword mode.
TEST(PumpWait, SleepsThroughAllButTheLastMillisecond) {
    struct Sleeper : kit::HeadlessPlatform {
        std::vector<std::uint32_t> sleeps;
        void WaitForMessage(std::uint32_t ms) override {
            sleeps.push_back(ms);
            SleepMs(ms);
        }
    };
    struct Case {
        std::uint32_t ms;
        std::vector<std::uint32_t> sleeps;
    };
    // The wait starts on a millisecond boundary and a pass costs 100 us: after the first pass
    // the clock still reads the start, so ms - 1 milliseconds are slept, then passes follow.
    for (const Case& c : {Case{1, {}}, Case{2, {1}}, Case{5, {4}}, Case{2000, {1999}}}) {
        SCOPED_TRACE(c.ms);
        Sleeper p;
        korvix::PumpWait(p, c.ms);
        EXPECT_EQ(p.sleeps, c.sleeps);
        EXPECT_GE(p.ElapsedUs(), c.ms * 1000u);
        EXPECT_LT(p.ElapsedUs(), c.ms * 1000u + p.pass_cost_us + 1);  // ends with the clock's turn
    }
}

TEST(PumpDelay, CyclesAreHalfPlusOne) {
    struct Case {
        int n;
        int cycles;
    };
    for (Case c : {Case{-3, 0}, Case{-1, 0}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{500, 251}}) {
        kit::HeadlessPlatform p;
        p.pass_cost_us = 0;
        korvix::PumpDelay(p, c.n);
        EXPECT_EQ(p.pump_passes, c.cycles) << c.n;
        EXPECT_EQ(p.ElapsedUs(), std::uint64_t(c.cycles) * 1000) << c.n;  // 1 ms sleep each
    }
}

TEST(Interval, ParsesWholeMillisecondsOnly) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> ms;
    };
    for (Case c : {Case{"900", 900u}, Case{" 900 ", 900u}, Case{"0", 0u}, Case{"+15", 15u},
                   Case{"2147483647", 2147483647u}, Case{"2147483648", std::nullopt}, Case{"", std::nullopt},
                   Case{"-1", std::nullopt}, Case{"1e3", std::nullopt}, Case{"９００", std::nullopt}}) {
        EXPECT_EQ(korvix::ParseInterval(c.text), c.ms) << c.text;
    }
}

}  // namespace
