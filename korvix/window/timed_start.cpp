#include "korvix/window/timed_start.h"

#include <algorithm>
#include <cstdio>

#include "korvix/window/server_clock.h"

namespace korvix {

namespace {

constexpr std::int64_t kDayUs = 86'400LL * 1'000'000;

const char* const kBadMoment = "启动时间应为 HH:MM:SS 或 HH:MM:SS.mmm (24小时制, 今天)";
const char* const kBadAdvance = "提前(毫秒)应为 0 或更大的整数";
const char* const kPast = "时间已过";
const char* const kBusy = "正在校时, 请稍候再试";

bool Idle(Form1& f) { return f.Command4.Enabled(); }

void ShowCountdown(Form1& f, std::int64_t remaining_us) {
    const std::string left = CountdownText(remaining_us);
    f.CountdownLabel.SetText("距启动还有 " + left);
    // The title is the one place seen from every page; a running mode writes its own there.
    if (Idle(f)) f.SetTitle("Korvix定时启动 还有" + left + " [" + FormatTimeOfDay(f.TimedStart.moment_us) + "]" + kCreditSuffix);
}

void EndArming(Form1& f) {
    TimedStartState& st = f.TimedStart;
    st.arming = 0;
    f.TimedStartTimer.SetEnabled(false);
    // The count-down leaves the title as it found it.
    if (f.Title().rfind("Korvix定时启动", 0) == 0) f.SetTitle(st.saved_title);
}

void Untick(Form1& f) {
    if (f.TimedStartCheck.Ticked()) f.TimedStartCheck.SetValue(0);
}

// The press itself: once per arming, before anything else is done (a title set under Wine
// costs milliseconds).
void Fire(Form1& f) {
    TimedStartState& st = f.TimedStart;
    st.arming = 0;
    ++st.starts;
    st.started_at_us = f.platform.SteadyUs();
    const std::int64_t server_local = f.platform.WallUs() + st.offset_us + f.platform.LocalBiasUs();
    f.Command4.RaiseClick();
    EndArming(f);
    // When it really happened, on the clock it went by: the user sees how close it came.
    f.CountdownLabel.SetText("已于 " + FormatTimeOfDay(server_local) + " 启动 (目标 " + FormatTimeOfDay(st.moment_us) + ")");
    Untick(f);
}

// The last stretch: sleeps of a millisecond with the timer resolution raised, the message pump
// between them until the quiet part, and yielding for the last few milliseconds.
void FineWait(Form1& f) {
    TimedStartState& st = f.TimedStart;
    const std::uint64_t mine = st.arming;
    f.TimedStartTimer.SetEnabled(false);
    f.platform.HoldFineClock();
    std::int64_t shown = INT64_MAX;
    for (;;) {
        if (st.arming != mine) break;
        std::int64_t rem = st.deadline_us - f.platform.SteadyUs();
        if (rem <= 0) break;
        if (rem > kQuietUs) {
            if (shown - rem >= 100'000) {
                ShowCountdown(f, rem);
                shown = rem;
            }
            f.platform.PumpOnce();
            rem = st.deadline_us - f.platform.SteadyUs();
            if (st.arming == mine && rem > kQuietUs) f.platform.SleepMs(1);
        } else if (rem > kSpinUs) {
            // A sleep may last two periods; never sleep into the moment.
            f.platform.SleepMs(1);
        } else {
            f.platform.YieldCpu();
        }
    }
    // Start first: its run takes a hold of its own, so the fine clock never drops in between.
    if (st.arming == mine) Fire(f);
    f.platform.ReleaseFineClock();
}

void Arm(Form1& f) {
    TimedStartState& st = f.TimedStart;
    if (st.arming) return;  // already armed: ticking again changes nothing
    if (st.measuring) {
        // This click runs inside the measurement's wait; arming must wait for its result.
        f.platform.MessageBox(kBusy, "", kit::BoxIconWarning);
        Untick(f);
        return;
    }
    const std::optional<std::int64_t> moment = ParseMoment(f.StartTimeText.Text());
    if (!moment) {
        f.platform.MessageBox(kBadMoment, "", kit::BoxIconWarning);
        Untick(f);
        return;
    }
    const std::optional<std::int64_t> advance_ms = ParseAdvanceMs(f.AdvanceText.Text());
    if (!advance_ms) {
        f.platform.MessageBox(kBadAdvance, "", kit::BoxIconWarning);
        Untick(f);
        return;
    }
    const std::uint64_t mine = ++st.last_arming;
    st.arming = mine;
    st.moment_us = *moment;
    st.saved_title = f.Title();
    const bool fresh = st.has_measurement && st.last.Measured() && st.last_address == f.Text3.Text() &&
                       f.platform.SteadyUs() - st.measured_at_us < kFreshMeasurementUs;
    if (!fresh) {
        f.CountdownLabel.SetText("校时中...");
        MeasureClock(f);
        // Unticked, or F7, while it measured.
        if (st.arming != mine) return;
    }
    const std::int64_t offset = st.last.Measured() ? st.last.offset_us : 0;
    st.offset_us = offset;
    // Both clocks read together: the wait runs on the steady one, which nobody sets.
    const std::int64_t steady = f.platform.SteadyUs();
    const std::int64_t server_local = f.platform.WallUs() + offset + f.platform.LocalBiasUs();
    // Today by the server's clock, in this PC's time zone.
    const std::int64_t midnight = (server_local >= 0 ? server_local / kDayUs : (server_local - kDayUs + 1) / kDayUs) * kDayUs;
    const std::int64_t remaining = midnight + *moment - *advance_ms * 1000 - server_local;
    if (remaining <= 0) {
        st.arming = 0;
        f.CountdownLabel.SetText(kPast);
        f.platform.MessageBox(kPast, "", kit::BoxIconWarning);
        Untick(f);
        return;
    }
    st.target_us = midnight + *moment - *advance_ms * 1000;
    st.deadline_us = steady + remaining;
    ShowCountdown(f, remaining);
    TimedStartTick(f);
}

}  // namespace

std::string CountdownText(std::int64_t remaining_us) {
    if (remaining_us < 0) remaining_us = 0;
    const std::int64_t tenths = (remaining_us + 99'999) / 100'000;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%lld", static_cast<long long>(tenths / 36'000),
                  static_cast<long long>(tenths / 600 % 60), static_cast<long long>(tenths / 10 % 60),
                  static_cast<long long>(tenths % 10));
    return buf;
}

bool MeasureClock(Form1& f) {
    TimedStartState& st = f.TimedStart;
    if (st.measuring) return false;
    st.measuring = true;
    const std::string address = f.Text3.Text();
    f.SyncClockButton.SetEnabled(false);
    f.ClockOffsetLabel.SetText("服务器时间差: 校时中...");
    ServerOffset r;
    if (f.MeasureServerClock) {
        r = f.MeasureServerClock(ClockUrl(address));
    } else {
        r.outcome = ServerOffset::Outcome::NoAnswer;
        r.detail = "no HTTP client";
    }
    st.last = r;
    st.last_address = address;
    st.has_measurement = true;
    st.measured_at_us = f.platform.SteadyUs();
    st.measuring = false;
    f.ClockOffsetLabel.SetText(OffsetLabelText(r));
    f.SyncClockButton.SetEnabled(true);
    if (!r.Measured()) f.platform.MessageBox(OffsetFailureMessage(r, address), "", kit::BoxIconWarning);
    return true;
}

void TimedStartClick(Form1& f) {
    if (f.TimedStartCheck.Ticked()) Arm(f);
    else DisarmTimedStart(f);
}

void DisarmTimedStart(Form1& f) {
    if (f.TimedStart.arming) {
        EndArming(f);
        f.CountdownLabel.SetText("已取消定时");
    }
    Untick(f);
}

namespace {

// A minute before a start armed long ago: the measurement again, and the wait anchored anew to
// the clocks as they are now. No message here: a box now would hold the count-down.
void Remeasure(Form1& f) {
    TimedStartState& st = f.TimedStart;
    const std::uint64_t mine = st.arming;
    st.remeasured = mine;
    if (!st.last.Measured() || !f.MeasureServerClock || st.measuring ||
        f.platform.SteadyUs() - st.measured_at_us < kFreshMeasurementUs)
        return;
    st.measuring = true;
    const ServerOffset r = f.MeasureServerClock(ClockUrl(st.last_address));
    st.measuring = false;
    if (!r.Measured() || st.arming != mine) return;
    st.last = r;
    st.measured_at_us = f.platform.SteadyUs();
    st.offset_us = r.offset_us;
    f.ClockOffsetLabel.SetText(OffsetLabelText(r));
    const std::int64_t steady = f.platform.SteadyUs();
    st.deadline_us = steady + st.target_us - (f.platform.WallUs() + r.offset_us + f.platform.LocalBiasUs());
}

}  // namespace

void TimedStartTick(Form1& f) {
    TimedStartState& st = f.TimedStart;
    if (!st.arming) {
        f.TimedStartTimer.SetEnabled(false);
        return;
    }
    if (st.remeasured != st.arming && st.deadline_us - f.platform.SteadyUs() <= kRemeasureUs) Remeasure(f);
    if (!st.arming) return;
    const std::int64_t rem = st.deadline_us - f.platform.SteadyUs();
    if (rem <= kFineWaitUs) {
        FineWait(f);
        return;
    }
    ShowCountdown(f, rem);
    // The next tick no later than the start of the fine wait.
    const std::int64_t until_fine_ms = (rem - kFineWaitUs) / 1000;
    f.TimedStartTimer.SetInterval(static_cast<std::uint32_t>(std::clamp<std::int64_t>(until_fine_ms, 1, kCountdownTickMs)));
    f.TimedStartTimer.SetEnabled(true);
}

void WireTimedStart(Form1& f) {
    f.TimedStartCheck.OnClick = [&f] { TimedStartClick(f); };
    f.SyncClockButton.OnClick = [&f] { MeasureClock(f); };
    f.TimedStartTimer.OnTick = [&f] { TimedStartTick(f); };
    // Stop, by its button or F7, ends the arming first.
    f.Command5.OnClick = [&f, stop = f.Command5.OnClick] {
        DisarmTimedStart(f);
        if (stop) stop();
    };
}

}  // namespace korvix
