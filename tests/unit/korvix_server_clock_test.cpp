// The server clock from Date headers: the date reader, the bounds each answer gives and their
// intersection, and whole measurements against a simulated server on a virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "korvix/window/server_clock.h"

using korvix::MeasureOffset;
using korvix::OffsetIntersection;
using korvix::ParseHttpDate;
using korvix::ProbeAnswer;
using korvix::ServerOffset;

namespace {

constexpr std::int64_t kS = 1'000'000;
constexpr std::int64_t kMs = 1'000;

// ---- Date ------------------------------------------------------------------------------------

struct DateCase {
    const char* text;
    // Seconds since 1970, or nullopt when the text must be refused. Zero is a valid result, as the
    // 1970 case shows, so it cannot stand for failure.
    std::optional<std::int64_t> want;
};

TEST(HttpDate, ReadsTheThreeFormsAndRejectsEverythingElse) {
    // The refused texts mostly break one field each: day, month, hour, minute, zone, weekday name
    // or digit count. 29 Feb 2029 carries the weekday of 1 March 2029, a Thursday, so a reader
    // that rolled the day over would find nothing odd about the weekday.
    const DateCase cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"  Thu, 01 Jan 1970 00:00:00 GMT\r\n", 0},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
        {"Fri, 31 Dec 2027 23:59:60 GMT", 1830297600},  // a leap second counts as the next one
        {"Mon, 17 Dec 2029 10:00:00 GMT", 1892196000},
        {"Thu, 29 Feb 2029 10:00:00 GMT", std::nullopt},  // no 29 February that year
        {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nox 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {"Sun Nov 36 08:49:37 1994", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"garbled", std::nullopt},
        {"", std::nullopt},
    };
    for (const DateCase& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.want) << c.text;
}

// ---- bounds ----------------------------------------------------------------------------------

ProbeAnswer Answer(std::int64_t sent_us, std::int64_t received_us, std::int64_t date_s) {
    // Builds a dated answer by hand, so the bounds can be tested without a probe or a clock. The
    // first two arguments are microseconds on this PC's clock; the third is the server's time in
    // whole seconds.
    ProbeAnswer a;
    a.kind = ProbeAnswer::Kind::Date;
    a.sent_us = sent_us;
    a.received_us = received_us;
    a.date_s = date_s;
    return a;
}

struct BoundsCase {
    const char* what;
    std::vector<ProbeAnswer> answers;
    bool contradicted;
    // For contradicted cases the zeros are placeholders that the test does not compare.
    std::int64_t lo_us, hi_us;  // when not contradicted
};

// The server read its clock somewhere between send and receipt, and Date drops the fraction, so
// its time lay between S and S + 1. Subtracting the latest and earliest local times gives the two
// bounds. Date 93, sent at 10.2 s and received at 10.3 s, gives 93 - 10.3 = 82.7 and 94 - 10.2 =
// 83.8.
TEST(OffsetBounds, EachAnswerBoundsTheOffsetAndTheyIntersect) {
    // In the case of two servers the first answer allows 82.995 to 84 s and the second 84.985 to
    // 85.99 s, so no single offset fits both. In the touching case 9 to 11 s meets 11 to 17 s, and
    // the shared point 11 s must survive, so the ends count as inside.
    const BoundsCase cases[] = {
        {"one answer: [S - received, S + 1 - sent]",
         {Answer(10'200 * kMs, 10'300 * kMs, 93)}, false, 82'700 * kMs, 83'800 * kMs},
        {"an answer just after the server's second ticked raises the lower bound",
         {Answer(10'200 * kMs, 10'300 * kMs, 93), Answer(10'602 * kMs, 10'603 * kMs, 94)}, false, 83'397 * kMs,
          83'800 * kMs},
        {"an answer just before it lowers the upper bound",
         {Answer(10'200 * kMs, 10'300 * kMs, 93), Answer(10'599 * kMs, 10'600 * kMs, 93)}, false, 82'700 * kMs,
          83'401 * kMs},
        {"straddling answers leave the gap between them",
         {Answer(10'599 * kMs, 10'600 * kMs, 93), Answer(10'602 * kMs, 10'603 * kMs, 94)}, false, 83'397 * kMs,
          83'401 * kMs},
        {"a server behind this PC: negative bounds",
         {Answer(100'000 * kMs, 100'010 * kMs, 99), Answer(100'500 * kMs, 100'501 * kMs, 100)}, false, -501 * kMs,
          0},
        {"answers that touch in one point are both true",
         {Answer(0, 1 * kS, 10), Answer(5 * kS, 10 * kS, 21)}, false, 11 * kS, 11 * kS},
        {"a server clock that jumps back a second", {Answer(10 * kS, 10 * kS + 10 * kMs, 93),
          Answer(11 * kS, 11 * kS + 10 * kMs, 93), Answer(12 * kS, 12 * kS + 10 * kMs, 93)}, true, 0, 0},
        {"two servers behind one address, two seconds apart",
         {Answer(10 * kS, 10 * kS + 5 * kMs, 93), Answer(10 * kS + 10 * kMs, 10 * kS + 15 * kMs, 95)}, true, 0, 0},
        {"contradicted stays contradicted whatever follows",
         {Answer(10 * kS, 10 * kS + 5 * kMs, 93), Answer(10 * kS + 10 * kMs, 10 * kS + 15 * kMs, 95),
          Answer(0, 100 * kS, 50)}, true, 0, 0},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.what);
        OffsetIntersection x;
        // Answers go in one by one, because a contradiction has to persist through those that
        // follow it.
        for (const ProbeAnswer& a : c.answers) x.Add(a);
        EXPECT_EQ(x.Contradicted(), c.contradicted);
        if (!c.contradicted) {
            EXPECT_EQ(x.Bounds().lo_us, c.lo_us);
            EXPECT_EQ(x.Bounds().hi_us, c.hi_us);
        }
    }
}

// ---- whole measurements against a simulated server ---------------------------------------------

// A server on a virtual clock: its clock runs `offset` ahead (changed by `jump` after some
// requests), a request takes `up` to reach it and `down` to come back, and `answer` may replace
// what it says.
struct SimServer : korvix::ClockProbe {
    // The start lies 123'457 us past a whole second, so the first request is not aligned with a
    // tick of the local clock.
    std::int64_t now = 1'790'000'000LL * kS + 123'457;  // this PC's clock
    std::int64_t offset = 83'400 * kMs;
    std::int64_t up = 400, down = 300;    // microseconds
    std::int64_t jitter = 0;              // added to `up` on every other request
    // Compared with the number of requests already made; -1 never matches, so by default the clock
    // does not move.
    int jump_after = -1;                  // requests after which the server's clock moves
    std::int64_t jump = 0;
    // Chooses the kind of answer from the request's index, which starts at 0.
    std::function<ProbeAnswer::Kind(int)> kind = [](int) { return ProbeAnswer::Kind::Date; };
    int requests = 0;
    // Must stay declared after now, because members are initialised in declaration order and this
    // one copies it.
    std::int64_t started = now;
    std::vector<std::int64_t> send_times;

    std::int64_t NowUs() override { return now; }
    // A moment already past leaves the clock alone, so virtual time never runs backwards.
    void SleepUntil(std::int64_t t) override { now = std::max(now, t); }
    // Plays one request by moving the virtual clock forward, so a measurement of several seconds
    // costs no real time. The deadline is used only when the server hangs; an answer arrives after
    // up plus down whatever the deadline says.
    ProbeAnswer Ask(std::int64_t deadline) override {
        ProbeAnswer a;
        a.sent_us = now;
        send_times.push_back(now);
        // The jump comes before this request's reading: with jump_after 3, requests 0 to 2 see the
        // old clock and request 3 the new one.
        if (requests == jump_after) offset += jump;
        const int n = requests++;
        a.kind = kind(n);
        if (a.kind == ProbeAnswer::Kind::NoAnswer) {
            now = deadline;  // hangs until cut off
            a.received_us = now;
            return a;
        }
        // The server reads its clock on arrival, not halfway through the round trip, so unequal up
        // and down times test that the bounds do not assume symmetry. Jitter falls on odd indexes
        // only.
        const std::int64_t reads = now + up + (n % 2 ? jitter : 0);
        const std::int64_t server = reads + offset;
        // Rounds down for times before 1970 too, where plain division would round towards zero: -1
        // us gives second -1, not 0. The field is also filled for NoDate and BadDate, so only the
        // kind tells that it must not be used.
        a.date_s = server >= 0 ? server / kS : (server - kS + 1) / kS;
        now = reads + down;
        a.received_us = now;
        return a;
    }
};

struct MeasureCase {
    const char* what;
    std::int64_t offset, up, down, jitter;
    // Largest half-width accepted for the result, in microseconds; it grows with the round trip.
    std::int64_t max_uncertainty;
};

// The simulated offset is known exactly, so the result can be held to two demands at once: its
// interval must contain the truth, and it must be narrow enough to be useful.
TEST(MeasureOffset, TheBoundsHoldTheTruthAndNarrowToTheRoundTrip) {
    const MeasureCase cases[] = {
        {"loopback, +83.4 s", 83'400 * kMs, 400, 300, 0, 2 * kMs},
        {"loopback, -0.137 s", -137 * kMs, 400, 300, 0, 2 * kMs},
        {"exactly on a second", 5 * kS, 200, 200, 0, 2 * kMs},
        {"a fraction just under a second", 999'999, 200, 200, 0, 2 * kMs},
        {"slow and lopsided: 30 ms out, 2 ms back", 83'400 * kMs, 30 * kMs, 2 * kMs, 0, 40 * kMs},
        {"jittering round trips", 12'345'678, 500, 500, 7 * kMs, 12 * kMs},
        {"a far server: 150 ms each way", -2'718'281, 150 * kMs, 150 * kMs, 0, 320 * kMs},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimServer sim;
        sim.offset = c.offset;
        sim.up = c.up;
        sim.down = c.down;
        sim.jitter = c.jitter;
        const ServerOffset r = MeasureOffset(sim);
        // Stops the whole test on failure, since the numbers mean nothing without a measured
        // outcome.
        ASSERT_EQ(r.outcome, ServerOffset::Outcome::Measured) << r.detail;
        EXPECT_LE(std::llabs(r.offset_us - c.offset), r.uncertainty_us);
        EXPECT_LE(r.uncertainty_us, c.max_uncertainty);
        EXPECT_LE(r.requests, 20);
        // The reported count must match what the server really received.
        EXPECT_EQ(r.requests, sim.requests);
        // Elapsed time is virtual, so waits between requests and the trips themselves count in
        // full.
        EXPECT_LE(sim.now - sim.started, 5 * kS);
        EXPECT_EQ(r.answers, r.requests);
    }
}

// Four requests leave few chances to narrow the bounds, so the uncertainty must come out above the
// 2 ms that the same round trip reaches with default limits. A smaller figure would claim more
// than the answers prove.
TEST(MeasureOffset, KeepsToTheRequestAndTimeLimitsItIsGiven) {
    SimServer sim;
    korvix::MeasureLimits limits;
    limits.max_requests = 4;
    limits.budget_us = 1'500 * kMs;
    const ServerOffset r = MeasureOffset(sim, limits);
    ASSERT_TRUE(r.Measured());
    EXPECT_LE(sim.requests, 4);
    EXPECT_LE(sim.now - sim.started, 1'500 * kMs);
    EXPECT_LE(std::llabs(r.offset_us - sim.offset), r.uncertainty_us);
    // Fewer cuts, wider bounds: still true, never narrower than they can be.
    EXPECT_GT(r.uncertainty_us, 2 * kMs);
}

struct FailureCase {
    const char* what;
    std::function<ProbeAnswer::Kind(int)> kind;
    int jump_after;
    std::int64_t jump;
    ServerOffset::Outcome want;
    int requests;  // -1: not checked
};

// A failed measurement must report a zero offset and stop at the request that showed the failure.
// The request counts pin this: a bad Date at index 3 ends it after 4 requests, although three good
// answers came before.
TEST(MeasureOffset, FailuresAreSaidAndGiveNoOffset) {
    using K = ProbeAnswer::Kind;
    using O = ServerOffset::Outcome;
    // Both jumps exceed the second plus round trip that one answer leaves open, so the bounds
    // gathered before and after the jump are expected to stop overlapping at the first request
    // that sees the moved clock.
    const FailureCase cases[] = {
        {"no answer at all", [](int) { return K::NoAnswer; }, -1, 0, O::NoAnswer, 1},
        {"an answer without Date", [](int) { return K::NoDate; }, -1, 0, O::NoDate, 1},
        {"a Date that cannot be read", [](int) { return K::BadDate; }, -1, 0, O::BadDate, 1},
        {"a garbled Date after good answers voids them", [](int n) { return n == 3 ? K::BadDate : K::Date; }, -1, 0,
         O::BadDate, 4},
        {"the server clock jumps back 1.5 s", [](int) { return K::Date; }, 3, -1'500 * kMs, O::Contradiction, 4},
        {"the server clock jumps ahead 2 s", [](int) { return K::Date; }, 2, 2 * kS, O::Contradiction, 3},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimServer sim;
        sim.kind = c.kind;
        sim.jump_after = c.jump_after;
        sim.jump = c.jump;
        const ServerOffset r = MeasureOffset(sim);
        EXPECT_EQ(r.outcome, c.want);
        EXPECT_FALSE(r.Measured());
        EXPECT_EQ(r.offset_us, 0);
        if (c.requests >= 0) {
            EXPECT_EQ(r.requests, c.requests);
        }
        EXPECT_LE(sim.now - sim.started, 5 * kS);
    }
}

// Silence after good answers is not a contradiction, so the bounds gathered so far still stand.
// Indexes 0 to 4 are answered and index 5 hangs, giving 5 answers out of 6 requests.
TEST(MeasureOffset, AServerThatStopsAnsweringLeavesTheBoundsItsAnswersGave) {
    SimServer sim;
    sim.kind = [](int n) { return n < 5 ? ProbeAnswer::Kind::Date : ProbeAnswer::Kind::NoAnswer; };
    const ServerOffset r = MeasureOffset(sim);
    ASSERT_TRUE(r.Measured());
    EXPECT_EQ(r.answers, 5);
    EXPECT_EQ(r.requests, 6);
    EXPECT_LE(std::llabs(r.offset_us - sim.offset), r.uncertainty_us);
    // The hanging request runs to the deadline it was given, so this also checks that the deadline
    // lies within the time budget.
    EXPECT_LE(sim.now - sim.started, 5 * kS);
}

TEST(MeasureOffset, SendsOfARoundStraddleTheServersSecond) {
    SimServer sim;
    // The result is not needed here; the test reads the send times that the simulator recorded.
    MeasureOffset(sim);
    // From the second request on, the server reads its clock within the bounds' width of a
    // whole second: the first round's sends spread over less than a second, and the later ones
    // gather ever closer around the boundary.
    ASSERT_GE(sim.send_times.size(), 8u);
    std::vector<std::int64_t> frac;
    // Skips the first send, which goes out before any answer has told where the server's second
    // falls.
    for (std::size_t i = 1; i < sim.send_times.size(); ++i) {
        // Exact because jitter is 0 and the offset does not change in this run.
        const std::int64_t server_reads = sim.send_times[i] + sim.up + sim.offset;
        std::int64_t f = server_reads % kS;
        // A reading 999'000 us into a second becomes -1'000, that is 1 ms before the next
        // boundary; 300'000 stays as it is.
        if (f > kS / 2) f -= kS;  // distance to the nearest boundary, signed
        frac.push_back(f);
    }
    const std::int64_t last = std::llabs(frac.back());
    // Only the final send is held to a limit; the earlier distances are collected but not
    // compared.
    EXPECT_LT(last, 5 * kMs);
}

// ---- texts -------------------------------------------------------------------------------------

TEST(OffsetLabel, SignSecondsAndUncertaintyOrWhatWentWrong) {
    auto measured = [](std::int64_t off, std::int64_t unc) {
        ServerOffset o;
        o.outcome = ServerOffset::Outcome::Measured;
        o.offset_us = off;
        o.uncertainty_us = unc;
        return korvix::OffsetLabelText(o);
    };
    // The offset rounds to the nearest millisecond but the uncertainty rounds up, so the label
    // never claims more precision than was measured: 137.2 ms shows as 0.137 and 5.1 ms as 0.006.
    EXPECT_EQ(measured(137'200, 5'100), "服务器时间差: +0.137秒 (±0.006)");
    EXPECT_EQ(measured(-137'600, 6'000), "服务器时间差: -0.138秒 (±0.006)");
    EXPECT_EQ(measured(83'400'000, 1), "服务器时间差: +83.400秒 (±0.001)");
    // An offset that rounds to zero takes a plus sign, so no negative zero appears.
    EXPECT_EQ(measured(-400, 0), "服务器时间差: +0.000秒 (±0.000)");
    EXPECT_EQ(measured(-3'600'000'000LL, 999'999), "服务器时间差: -3600.000秒 (±1.000)");
    const std::pair<ServerOffset::Outcome, const char*> failures[] = {
        {ServerOffset::Outcome::NoAnswer, "服务器时间差: 服务器无应答, 按本机时间"},
        {ServerOffset::Outcome::NoDate, "服务器时间差: 应答中没有Date, 按本机时间"},
        {ServerOffset::Outcome::BadDate, "服务器时间差: 应答的Date无法识别, 按本机时间"},
        {ServerOffset::Outcome::Contradiction, "服务器时间差: 服务器时间前后矛盾, 按本机时间"},
        {ServerOffset::Outcome::BadAddress, "服务器时间差: 网址无法识别, 按本机时间"},
    };
    for (auto [outcome, text] : failures) {
        ServerOffset o;
        o.outcome = outcome;
        o.offset_us = 5;  // never shown for a failure
        EXPECT_EQ(korvix::OffsetLabelText(o), text);
    }
}

// Moments are microseconds since midnight. The digits after the point are a decimal fraction, not
// a count of milliseconds: .5 is 500 ms and .05 is 50 ms. One to three digits are accepted, and a
// bare point is refused.
TEST(StartMoment, TimesOfDayWithOptionalMilliseconds) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"10:00:00", 36'000 * kS},
        {"9:59:59", (9 * 3600 + 59 * 60 + 59) * kS},
        {" 20:00:00.5 ", 72'000 * kS + 500 * kMs},
        {"20:00:00.05", 72'000 * kS + 50 * kMs},
        {"23:59:59.999", 86'399 * kS + 999 * kMs},
        {"00:00:00", 0},
        {"１０：００：００", 36'000 * kS},  // as a Chinese input method types it
        {"24:00:00", std::nullopt},
        {"10:60:00", std::nullopt},
        {"10:00:60", std::nullopt},
        {"10:00", std::nullopt},
        {"10:00:00.", std::nullopt},
        {"10:00:00.1234", std::nullopt},
        {"10:00:00 PM", std::nullopt},
        {"100:00:00", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
    };
    for (auto [text, want] : cases) EXPECT_EQ(korvix::ParseMoment(text), want) << text;
    // Zero is a valid advance and differs from nullopt, which marks text that is empty, negative,
    // fractional or too large.
    EXPECT_EQ(korvix::ParseAdvanceMs("0"), 0);
    EXPECT_EQ(korvix::ParseAdvanceMs(" 250 "), 250);
    EXPECT_EQ(korvix::ParseAdvanceMs("-5"), std::nullopt);
    EXPECT_EQ(korvix::ParseAdvanceMs("1.5"), std::nullopt);
    EXPECT_EQ(korvix::ParseAdvanceMs(""), std::nullopt);
    EXPECT_EQ(korvix::ParseAdvanceMs("99999999"), std::nullopt);
    // Milliseconds are padded to three digits, so 50 ms prints as .050 and reads back as the same
    // moment.
    EXPECT_EQ(korvix::FormatTimeOfDay(72'000 * kS + 50 * kMs), "20:00:00.050");
    // Outer spaces are dropped and http is assumed when no scheme is typed; an address that
    // already has one keeps it.
    EXPECT_EQ(korvix::ClockUrl(" www.example.cn/a "), "http://www.example.cn/a");
    EXPECT_EQ(korvix::ClockUrl("https://shop.example/x"), "https://shop.example/x");
}

}  // namespace
