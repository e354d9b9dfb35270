// 定时启动 on the headless backend: arming, the count-down, the fine wait and the one press,
// disarming by every road, bad input, and the settings lines, all on the virtual clock.
#include <functional>

#include "korvix/window/run_control.h"
#include "korvix/window/settings.h"
#include "korvix/window/timed_start.h"
#include "korvix_fixture.h"

namespace {

// The virtual clock counts microseconds, and so do At, deadline_us and offset_us. RunFor takes
// milliseconds instead: RunFor(3'620'000) advances 3620 s.
constexpr std::int64_t kS = 1'000'000;
constexpr std::int64_t kMs = 1'000;
constexpr int kF7 = 0x76;

// The window as korvix.exe wires it, with a stand-in for the HTTP measurement; a rig of its own
// so a table's rows each get a fresh window.
struct Rig {
    // Declaration order matters here: ui is built from platform, and form from both, so platform
    // has to come first and be destroyed last.
    kit::HeadlessPlatform platform;
    kit::HeadlessUi ui{platform};
    korvix::Form1 form{platform, ui};
    int measures = 0;
    std::vector<std::string> urls;
    korvix::ServerOffset reply;
    // Runs inside the measurement call, while the click that asked for it is still on the stack.
    // Tests use it to click again at that point; left empty, it is skipped.
    std::function<void()> during_measurement;

    Rig() {
        korvix::WireAll(form);
        // At virtual time 0 this PC's clock shows 09:59:50.000 local time (UTC+8).
        platform.wall_base_us = (20'605LL * 86'400 + 1 * 3600 + 59 * 60 + 50) * kS;
        // Added to UTC to give local time: the base above is 01:59:50 UTC, and 8 hours more make
        // 09:59:50.
        platform.local_bias_us = 8LL * 3600 * kS;
        reply.outcome = korvix::ServerOffset::Outcome::Measured;
        // A server that is ahead reaches the moment sooner, so a positive offset is taken off the
        // wait: 10:00:00 is 10 s away on this PC's clock, but the deadline is 8.5 s.
        reply.offset_us = 1'500 * kMs;  // the server is 1.5 s ahead
        reply.uncertainty_us = 3 * kMs;
        // Set after WireAll so that this function is the one in place when a test clicks. It reads
        // reply only after the hook has run, so a test can change the answer between measurements
        // or even during one.
        form.MeasureServerClock = [this](const std::string& url) {
            ++measures;
            urls.push_back(url);
            if (during_measurement) during_measurement();
            return reply;
        };
    }
    std::int64_t Now() { return platform.SteadyUs(); }
    // Both texts go in before the click, because the click handler reads them. The click toggles
    // the box, so a box that is still ticked must be unticked before Arm is called again, or Arm
    // would disarm it.
    void Arm(const char* moment, const char* advance = "0") {
        form.StartTimeText.SetText(moment);
        form.AdvanceText.SetText(advance);
        form.TimedStartCheck.UserClick();
    }
    // A run is recognised by what the user sees: the start button is disabled and carries its busy
    // caption.
    bool Running() { return !form.Command4.Enabled() && form.Command4.Text() == "启动中.."; }
    size_t Count(const std::string& line) {
        const auto& l = platform.trace()->lines();
        return static_cast<size_t>(std::count(l.begin(), l.end(), line));
    }
};

struct TimedStart : ::testing::Test, Rig {};

TEST_F(TimedStart, PressesStartOnceWhenTheServersClockReachesTheMoment) {
    form.Text3.SetText("shop.example/sale");
    Arm("11:00:00");
    EXPECT_EQ(measures, 1);
    EXPECT_EQ(urls.at(0), "http://shop.example/sale");
    EXPECT_EQ(form.ClockOffsetLabel.Text(), "服务器时间差: +1.500秒 (±0.003)");
    // 11:00:00 on the server's clock is 10:59:58.5 on this PC's: 3608.5 s from now.
    const std::int64_t deadline = 3'608'500 * kMs;
    EXPECT_EQ(form.TimedStart.deadline_us, deadline);
    EXPECT_TRUE(form.TimedStartCheck.Ticked());

    std::string title_midway;
    // -1 marks a probe that never ran, so a callback that is skipped fails the checks below
    // instead of passing as 0.
    int depth_coarse = -1, depth_fine = -1, passes_coarse = -1;
    // At 3600.050 s there are 8.450 s left, which the title must show rounded up to 8.5.
    platform.At(3'600'050 * kMs, [&] { title_midway = form.Title(); });
    // The two probes bracket the switch to the fine clock: still off 200 ms before the deadline,
    // already on 50 ms before it.
    platform.At(static_cast<std::uint64_t>(deadline - 200 * kMs), [&] {
        depth_coarse = platform.fine_clock ? 1 : 0;
        passes_coarse = platform.pump_passes;
    });
    platform.At(static_cast<std::uint64_t>(deadline - 50 * kMs), [&] { depth_fine = platform.fine_clock ? 1 : 0; });
    int presses = 0;
    std::int64_t pressed_at = 0;
    // The wired handler is kept and called from the wrapper, so the press is counted and timed and
    // the run still starts as usual.
    auto start = form.Command4.OnClick;
    form.Command4.OnClick = [&] {
        ++presses;
        pressed_at = Now();
        start();
    };
    // Goes on for 11.5 s past the deadline, so that a second press would be counted too.
    platform.RunFor(3'620'000);

    EXPECT_EQ(presses, 1);
    EXPECT_EQ(form.TimedStart.starts, 1);
    EXPECT_GE(pressed_at, deadline);
    EXPECT_LE(pressed_at, deadline + 10);  // the yields of the last stretch cost 5 µs each here
    EXPECT_TRUE(Running());
    EXPECT_FALSE(form.TimedStartCheck.Ticked());
    EXPECT_FALSE(form.TimedStartTimer.Enabled());
    // The count-down was in the title, and the title is as it was once it is over.
    EXPECT_EQ(title_midway, "Korvix定时启动 还有00:00:08.5 [11:00:00.000] - korvix.app");
    EXPECT_EQ(form.Title(), korvix::kDesignTitle);
    EXPECT_EQ(form.CountdownLabel.Text(), "已于 11:00:00.000 启动 (目标 11:00:00.000)");
    // An hour of coarse ticks pumped nothing and kept the timer resolution alone; the fine
    // resolution came on for the last stretch and stayed on, without a gap, for the run it
    // started (a run holds it until Stop).
    EXPECT_EQ(passes_coarse, 0);
    EXPECT_EQ(depth_coarse, 0);
    EXPECT_EQ(depth_fine, 1);
    EXPECT_LE(platform.pump_passes, 200);
    // One change to on and none to off: releasing the fine clock between the wait and the run
    // would add entries here.
    EXPECT_EQ(platform.fine_clock_changes, std::vector<bool>{true});
}

TEST_F(TimedStart, ALongArmingRenewsItsMeasurementAMinuteBefore) {
    Arm("11:00:00");
    const std::int64_t first = form.TimedStart.deadline_us;
    ASSERT_EQ(first, 3'608'500 * kMs);
    // Meanwhile the PC's clock fell 200 ms further behind the server's.
    reply.offset_us = 1'700 * kMs;
    // 3540 s in, 68.5 s remain, so no renewal is due. The next 10 s bring that down to 58.5 s, and
    // the renewal must have happened.
    platform.RunFor(3'540'000);
    EXPECT_EQ(measures, 1);  // not yet: more than a minute to go
    platform.RunFor(10'000);
    EXPECT_EQ(measures, 2);
    EXPECT_EQ(urls.at(1), urls.at(0));
    // The server is now 1.7 s ahead instead of 1.5 s, so the deadline moves 0.2 s earlier, from
    // 3608.5 s to 3608.3 s.
    EXPECT_EQ(form.TimedStart.deadline_us, first - 200 * kMs);
    EXPECT_EQ(form.ClockOffsetLabel.Text(), "服务器时间差: +1.700秒 (±0.003)");
    platform.RunFor(60'000);
    EXPECT_EQ(measures, 2);
    EXPECT_EQ(form.TimedStart.starts, 1);
    EXPECT_GE(form.TimedStart.started_at_us, first - 200 * kMs);
    EXPECT_LE(form.TimedStart.started_at_us, first - 200 * kMs + 10);
}

TEST_F(TimedStart, ARenewalThatFailsKeepsTheOffsetAndSaysNothing) {
    Arm("11:00:00");
    const std::int64_t first = form.TimedStart.deadline_us;
    reply.outcome = korvix::ServerOffset::Outcome::NoAnswer;
    // If the failed answer's zero were taken as the offset, the start would slip 1.5 s to 3610 s;
    // the bounds on started_at_us below would catch that.
    reply.offset_us = 0;
    platform.RunFor(3'620'000);
    EXPECT_EQ(measures, 2);
    EXPECT_TRUE(platform.boxes.empty());
    EXPECT_EQ(form.ClockOffsetLabel.Text(), "服务器时间差: +1.500秒 (±0.003)");
    EXPECT_EQ(form.TimedStart.starts, 1);
    EXPECT_GE(form.TimedStart.started_at_us, first);
    EXPECT_LE(form.TimedStart.started_at_us, first + 10);
}

TEST_F(TimedStart, TheAdvanceStartsThatMuchEarlier) {
    Arm("10:00:00.250", "1250");
    // 10:00:00.250 - 1.250 s - (09:59:50 + 1.5 s)
    EXPECT_EQ(form.TimedStart.deadline_us, 7'500 * kMs);
    // Ends 100 ms past the deadline, enough for the start to have happened.
    platform.RunFor(7'600);
    EXPECT_EQ(form.TimedStart.starts, 1);
    EXPECT_GE(form.TimedStart.started_at_us, 7'500 * kMs);
    EXPECT_LE(form.TimedStart.started_at_us, 7'500 * kMs + 10);
}

struct DisarmCase {
    const char* what;
    std::int64_t before_us;  // how long before the start it happens
    // Takes the rig as an argument because each row acts on a window of its own, created inside
    // the loop.
    std::function<void(Rig&)> act;
    bool stops;  // the road runs Stop as well
};

TEST_F(TimedStart, UntickingStopAndF7DisarmAtAnyTime) {
    const DisarmCase cases[] = {
        {"untick, in the coarse wait", 2 * kS, [](Rig& t) { t.form.TimedStartCheck.UserClick(); }, false},
        {"untick, in the fine wait", 50 * kMs, [](Rig& t) { t.form.TimedStartCheck.UserClick(); }, false},
        {"Stop, in the coarse wait", 2 * kS, [](Rig& t) { t.form.Command5.UserClick(); }, true},
        {"Stop, in the fine wait", 60 * kMs, [](Rig& t) { t.form.Command5.UserClick(); }, true},
        {"F7", 2 * kS, [](Rig& t) { t.platform.key_states[kF7] = 1; }, true},
    };
    for (const DisarmCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig t;
        t.Arm("10:00:00");
        const std::int64_t deadline = t.form.TimedStart.deadline_us;
        // 10:00:00 less the server's 09:59:51.5 at virtual time 0 is 8.5 s.
        ASSERT_EQ(deadline, 8'500 * kMs);
        t.platform.At(static_cast<std::uint64_t>(deadline - c.before_us), [&] { c.act(t); });
        // Past the moment; F7 is let go after a poll has seen it.
        t.platform.RunFor(static_cast<std::uint32_t>(deadline / 1000 - c.before_us / 1000 + 900));
        t.platform.key_states.clear();
        // In the F7 row the key goes down at 6.5 s and is released at 7.4 s. These 5 s carry the
        // clock to 12.4 s, well past the 8.5 s deadline, so a start that survived the disarming
        // would show.
        t.platform.RunFor(5'000);
        EXPECT_EQ(t.form.TimedStart.starts, 0);
        EXPECT_FALSE(t.Running());
        EXPECT_FALSE(t.form.TimedStartCheck.Ticked());
        EXPECT_FALSE(t.form.TimedStartTimer.Enabled());
        // An arming of 0 means that nothing is armed.
        EXPECT_EQ(t.form.TimedStart.arming, 0u);
        EXPECT_FALSE(t.platform.fine_clock);
        EXPECT_EQ(t.form.CountdownLabel.Text(), "已取消定时");
        // The title tells the two roads apart: unticking puts back the design title, while a road
        // through Stop leaves the idle title.
        EXPECT_EQ(t.form.Title(), c.stops ? korvix::IdleTitle() : korvix::kDesignTitle);
    }
}

TEST_F(TimedStart, F6AndF7WorkAsEverWhileArmed) {
    Arm("10:00:00");
    platform.key_states[0x75] = 1;  // F6
    platform.RunFor(900);
    platform.key_states.clear();
    EXPECT_TRUE(Running());
    EXPECT_TRUE(form.TimedStartCheck.Ticked());  // F6 leaves the arming alone
    // Brings the clock to 9.9 s, past the 8.5 s deadline, with the run begun by F6 still going.
    // The timed start is counted all the same.
    platform.RunFor(9'000);
    EXPECT_EQ(form.TimedStart.starts, 1);  // its press changes nothing in a run
    EXPECT_TRUE(Running());
    platform.key_states[kF7] = 1;
    platform.RunFor(900);
    EXPECT_FALSE(Running());
}

TEST_F(TimedStart, OneStartPerArming) {
    // The deadline is 3.5 s, so the start falls within the 5 s that follow.
    Arm("09:59:55");
    platform.RunFor(5'000);
    EXPECT_EQ(form.TimedStart.starts, 1);
    form.Command5.UserClick();
    platform.RunFor(60'000);
    EXPECT_EQ(form.TimedStart.starts, 1);
    EXPECT_FALSE(Running());
    // Armed again for a later moment: one more start.
    Arm("10:02:00");
    // Armed at 65 s for a deadline of 128.5 s. At 70 s nothing has started yet; at 130 s the
    // second start has.
    platform.RunFor(5'000);
    EXPECT_EQ(form.TimedStart.starts, 1);
    platform.RunFor(60'000);
    EXPECT_EQ(form.TimedStart.starts, 2);
}

struct BadInputCase {
    const char* what;
    const char* moment;
    const char* advance;
    korvix::ServerOffset::Outcome outcome;
    std::int64_t offset_us;
    const char* message;  // start of the box's text
    // 0 shows that the input was refused before any measurement was asked for; 1 shows that it
    // took the clock comparison to refuse it.
    int measures;
};

TEST_F(TimedStart, BadInputIsSaidAndNothingIsArmed) {
    using O = korvix::ServerOffset::Outcome;
    // The last two rows, traced: a server 15 s ahead already reads 10:00:05, past 10:00:00; an
    // advance of 20 s turns 10:00:00 into 09:59:40, ten seconds before this PC's 09:59:50.
    const BadInputCase cases[] = {
        {"a moment that is no time", "25:00:00", "0", O::Measured, 0, "启动时间应为", 0},
        {"words", "ten o'clock", "0", O::Measured, 0, "启动时间应为", 0},
        {"a negative advance", "10:00:00", "-1", O::Measured, 0, "提前(毫秒)应为", 0},
        {"a moment already past on this PC's clock", "09:59:00", "0", O::Measured, 0, "时间已过", 1},
        {"past only on the server's clock, 15 s ahead", "10:00:00", "0", O::Measured, 15 * kS, "时间已过", 1},
        {"past once the advance is taken off", "10:00:00", "20000", O::Measured, 0, "时间已过", 1},
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig t;
        t.reply.outcome = c.outcome;
        t.reply.offset_us = c.offset_us;
        t.Arm(c.moment, c.advance);
        ASSERT_EQ(t.platform.boxes.size(), 1u);
        // rfind with position 0 can match only at the start, so this checks the prefix and ignores
        // the rest of the message.
        EXPECT_EQ(t.platform.boxes[0].text.rfind(c.message, 0), 0u) << t.platform.boxes[0].text;
        EXPECT_EQ(t.measures, c.measures);
        EXPECT_FALSE(t.form.TimedStartCheck.Ticked());
        EXPECT_EQ(t.form.TimedStart.arming, 0u);
        // Two minutes pass every valid moment in the table, so a start armed despite the message
        // would be seen.
        t.platform.RunFor(120'000);
        EXPECT_EQ(t.form.TimedStart.starts, 0);
        EXPECT_FALSE(t.Running());
    }
}

TEST_F(TimedStart, AFailedMeasurementIsSaidAndThisPCsClockIsUsed) {
    reply.outcome = korvix::ServerOffset::Outcome::NoAnswer;
    reply.offset_us = 0;
    reply.detail = "no answer, error 12029";
    form.Text3.SetText("http://127.0.0.1:9/");
    Arm("10:00:00");
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text,
              "校时失败: 服务器无应答\nhttp://127.0.0.1:9/\nno answer, error 12029\n将按本机时间启动。");
    EXPECT_EQ(form.ClockOffsetLabel.Text(), "服务器时间差: 服务器无应答, 按本机时间");
    // With no offset to apply, 10:00:00 is simply 10 s after 09:59:50. The failure is reported,
    // yet the arming goes ahead.
    EXPECT_EQ(form.TimedStart.deadline_us, 10 * kS);
    platform.RunFor(10'100);
    EXPECT_EQ(form.TimedStart.starts, 1);
}

TEST_F(TimedStart, AFreshMeasurementOfTheSameAddressIsNotRepeated) {
    form.SyncClockButton.UserClick();
    EXPECT_EQ(measures, 1);
    EXPECT_TRUE(form.SyncClockButton.Enabled());
    Arm("10:30:00");
    EXPECT_EQ(measures, 1);
    form.TimedStartCheck.UserClick();  // untick
    // Nothing is armed during these 11 minutes, and 10:30:00 is still ahead afterwards, so the
    // second Arm is valid and only the measurement's age can cause a new one.
    platform.RunFor(11 * 60 * 1000);   // no longer fresh
    Arm("10:30:00");
    EXPECT_EQ(measures, 2);
    form.TimedStartCheck.UserClick();
    // The last measurement was made a moment ago, so only the changed address can explain the
    // third.
    form.Text3.SetText("https://other.example/");  // another server
    Arm("10:30:00");
    EXPECT_EQ(measures, 3);
}

TEST_F(TimedStart, UntickedWhileItMeasuresArmsNothing) {
    // This click lands while Arm's own click is still waiting for the answer. When the answer
    // arrives the box is no longer ticked, and the handler must not arm after all.
    during_measurement = [&] { form.TimedStartCheck.UserClick(); };
    Arm("10:00:00");
    EXPECT_EQ(measures, 1);
    EXPECT_FALSE(form.TimedStartCheck.Ticked());
    EXPECT_EQ(form.TimedStart.arming, 0u);
    platform.RunFor(20'000);
    EXPECT_EQ(form.TimedStart.starts, 0);
}

TEST_F(TimedStart, ASecondMeasurementIsNotStartedInsideTheFirst) {
    // A nested measurement would run this hook again and raise the count past 1. The two inner
    // clicks must leave one box between them and the tick refused.
    during_measurement = [&] {
        form.SyncClockButton.UserClick();
        form.TimedStartCheck.UserClick();  // ticked while it measures
    };
    form.SyncClockButton.UserClick();
    EXPECT_EQ(measures, 1);
    EXPECT_FALSE(form.TimedStartCheck.Ticked());
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, "正在校时, 请稍候再试");
}

TEST_F(TimedStart, SettingsLinesAfterTheOthersFillThePageAndArm) {
    // Indexes are zero-based, and the filler stands in the lines this test does not set. The timed
    // start's lines come after index 38.
    std::vector<std::string> lines(49, "说明");
    lines[3] = "True";
    for (size_t n : {5, 7, 9, 11, 13}) lines[n] = "False";
    lines[36] = "2000";
    lines[38] = "900";
    lines[korvix::kTimedStartLine] = "True";
    lines[korvix::kStartTimeLine] = "10:00:05.5";
    lines[korvix::kAdvanceLine] = "500";
    std::string text;
    // CRLF goes between lines but not after the last, so the text holds exactly as many lines as
    // the vector.
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
    korvix::ApplySettings(form, korvix::ReadSettings(text));
    EXPECT_EQ(form.StartTimeText.Text(), "10:00:05.5");
    EXPECT_EQ(form.AdvanceText.Text(), "500");
    EXPECT_TRUE(form.TimedStartCheck.Ticked());
    EXPECT_EQ(form.TimedStart.deadline_us, 13'500 * kMs);  // 10:00:05.5 - 0.5 s - 09:59:51.5

    // A file of the 39 lines before them leaves the page as designed.
    Rig t;
    // Keeps indexes 0 to 38, so the 900 at index 38 still has to reach Text5 while the timed
    // start's values are absent.
    lines.resize(39);
    text.clear();
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
    const korvix::SettingsValues v = korvix::ReadSettings(text);
    EXPECT_FALSE(v.timed_start.has_value());
    korvix::ApplySettings(t.form, v);
    EXPECT_EQ(t.form.StartTimeText.Text(), "10:00:00");
    EXPECT_EQ(t.form.AdvanceText.Text(), "0");
    EXPECT_FALSE(t.form.TimedStartCheck.Ticked());
    EXPECT_EQ(t.measures, 0);
    EXPECT_EQ(t.form.Text5.Text(), "900");
}

TEST(Countdown, HoursMinutesSecondsAndTenthsRoundedUp) {
    EXPECT_EQ(korvix::CountdownText(8'500 * kMs), "00:00:08.5");
    // 8401 ms is 84.01 tenths, rounded up to 85. Rounding up keeps the display from reaching zero
    // before the moment does; a negative remainder is shown as zero.
    EXPECT_EQ(korvix::CountdownText(8'401 * kMs), "00:00:08.5");
    EXPECT_EQ(korvix::CountdownText(3'608'500 * kMs), "01:00:08.5");
    EXPECT_EQ(korvix::CountdownText(-5), "00:00:00.0");
}

}  // namespace
