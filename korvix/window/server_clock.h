// How far the shop server's clock is ahead of this PC's, read from the Date header of its HTTP
// answers. A Date names only a whole second, so each answer says no more than "the offset lies
// between these two bounds"; answers timed to straddle the server's second boundary narrow the
// bounds down to a few milliseconds. Plain C++: the HTTP client is behind ClockProbe, so the
// rules run against a simulated server in unit tests and against WinHTTP in korvix.exe.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvix {

// A Date header ("Sun, 06 Nov 1994 08:49:37 GMT", or the two older forms HTTP still allows) as
// seconds since 1970-01-01 UTC; empty when it is no such date.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

// One request: sent and received on this PC's calendar clock (microseconds since 1970 UTC), and
// what came back.
struct ProbeAnswer {
    enum class Kind { Date, NoAnswer, NoDate, BadDate };
    Kind kind = Kind::NoAnswer;
    std::int64_t sent_us = 0, received_us = 0;
    std::int64_t date_s = 0;  // the Date's second, for Kind::Date
    std::string detail;       // the header as it came, or why there was no answer
};

// Bounds of the offset (server clock minus this PC's clock, microseconds), both inclusive.
struct OffsetBounds {
    std::int64_t lo_us = 0, hi_us = 0;
    std::int64_t Width() const { return hi_us - lo_us; }
    std::int64_t Middle() const { return lo_us + (hi_us - lo_us) / 2; }
};

// The server read its clock at some moment between sending and receiving, and that clock then
// showed the stated second or up to a second more: offset in [S - received, S + 1 s - sent].
OffsetBounds BoundsOf(const ProbeAnswer& a);

// The intersection of every answer's bounds so far. Once two answers cannot both be true (a
// server clock that jumped back, servers behind one address that disagree) it stays contradicted:
// no middle of an empty range is ever reported.
class OffsetIntersection {
public:
    void Add(const ProbeAnswer& a);
    bool Empty() const { return count_ == 0; }
    bool Contradicted() const { return contradicted_; }
    int Count() const { return count_; }
    const OffsetBounds& Bounds() const { return bounds_; }
private:
    OffsetBounds bounds_;
    int count_ = 0;
    bool contradicted_ = false;
};

// What a measurement ended with.
struct ServerOffset {
    enum class Outcome { Measured, NoAnswer, NoDate, BadDate, Contradiction, BadAddress };
    Outcome outcome = Outcome::NoAnswer;
    std::int64_t offset_us = 0;       // the middle of the bounds (0: this PC's clock is used)
    std::int64_t uncertainty_us = 0;  // half their width
    int requests = 0, answers = 0;
    std::string detail;
    bool Measured() const { return outcome == Outcome::Measured; }
};

// The HTTP side of a measurement, and the clock it is timed by.
class ClockProbe {
public:
    virtual ~ClockProbe() = default;
    // One request to the server, given up at `deadline_us` (calendar clock).
    virtual ProbeAnswer Ask(std::int64_t deadline_us) = 0;
    // This PC's calendar clock, microseconds since 1970 UTC.
    virtual std::int64_t NowUs() = 0;
    virtual void SleepUntil(std::int64_t wall_us) = 0;
};

struct MeasureLimits {
    int max_requests = 20;
    std::int64_t budget_us = 5'000'000;
    // Bounds this narrow are as good as the round trip allows: stop early.
    std::int64_t good_enough_us = 1'000;
    // Most cuts placed at one second boundary.
    int max_per_round = 6;
};

// Measures: a first request anywhere, then rounds of requests sent so that the server reads its
// clock just around one of its second boundaries, each round placing its cuts evenly inside the
// bounds so far. Ends at the request limit, the time budget, bounds as narrow as the round trip
// allows, a contradiction, or a request that failed (a server that stops answering after some
// answers leaves the bounds those gave).
ServerOffset MeasureOffset(ClockProbe& probe, const MeasureLimits& limits = {});

// "服务器时间差: +0.137秒 (±0.006)" when measured; otherwise what went wrong and that this PC's
// clock is used.
std::string OffsetLabelText(const ServerOffset& o);
// The message shown when a measurement failed, naming the address.
std::string OffsetFailureMessage(const ServerOffset& o, const std::string& address);

// The start moment: "HH:MM:SS" or "HH:MM:SS.mmm" (24-hour; one or two digits for the hour,
// one to three for the fraction), spaces around allowed. Microseconds since midnight.
std::optional<std::int64_t> ParseMoment(std::string_view text);
// A whole number of milliseconds, 0 or more, up to a day.
std::optional<std::int64_t> ParseAdvanceMs(std::string_view text);
// "HH:MM:SS.mmm" of a time of day in microseconds.
std::string FormatTimeOfDay(std::int64_t us);

// What korvix keeps of the start on the server's clock between events: the last measurement
// and the arming under way. Times are on the platform's steady clock.
struct TimedStartState {
    ServerOffset last;
    std::string last_address;
    bool has_measurement = false;
    std::int64_t measured_at_us = 0;
    bool measuring = false;
    // The arming under way (0: none); every arming gets a number of its own, so a wait that
    // outlives its arming (unticked, F7, armed anew) knows it is no longer wanted.
    std::uint64_t arming = 0, last_arming = 0;
    std::int64_t deadline_us = 0;  // when Start is pressed
    std::int64_t moment_us = 0;    // the moment as typed, from midnight
    std::int64_t offset_us = 0;    // the offset the arming goes by (0: this PC's clock)
    std::int64_t target_us = 0;    // the press, in local time on the server's clock
    std::uint64_t remeasured = 0;  // the arming whose measurement was renewed before its start
    std::string saved_title;
    // Start presses made by the arming, and when the last one was made (tests, benchmarks).
    int starts = 0;
    std::int64_t started_at_us = 0;
};

// Where a measurement goes: the address as typed, with "http://" put before an address without
// a scheme.
std::string ClockUrl(std::string_view address);

}  // namespace korvix
