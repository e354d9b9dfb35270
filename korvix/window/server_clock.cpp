/*
 * Turns an HTTP server's whole-second Date headers into the offset between its clock and this
 * PC's, and holds the text parsing and formatting around that. MeasureOffset works through a
 * ClockProbe, which supplies both the answers and the time. Each dated answer goes through
 * BoundsOf into an OffsetIntersection; the range left decides when the next requests are sent, and
 * its middle and half width become the result. Parsers answer malformed text with an empty
 * optional, while a failed measurement is told by its outcome.
 */
#include "korvix/window/server_clock.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

namespace korvix {

namespace {

constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kDayUs = 86'400 * kSecondUs;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Takes exactly n digits, so signs and spaces are refused, and writes out only on success.
// Overflow is not checked: n must stay below ten, and the callers here ask for eight at most.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

int MonthOf(std::string_view s) {
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (s == kMonths[i]) return static_cast<int>(i) + 1;
    return 0;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
    static constexpr int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kLen[m - 1];
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    // 1970-01-01 becomes year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "HH:MM:SS" at pos.
bool ClockAt(std::string_view s, std::size_t pos, int& h, int& mi, int& se) {
    return pos + 8 <= s.size() && Digits(s, pos, 2, h) && s[pos + 2] == ':' && Digits(s, pos + 3, 2, mi) &&
           s[pos + 5] == ':' && Digits(s, pos + 6, 2, se);
}

// Range checks for all three date forms. The month is tested first because DaysIn indexes a table
// with it, and MonthOf gives 0 for an unknown name. 23:59:60 yields the same count as 00:00:00 of
// the next day.
std::optional<std::int64_t> Assemble(int y, int mo, int d, int h, int mi, int se) {
    if (mo < 1 || y < 1970 || y > 9999 || d < 1 || d > DaysIn(y, mo)) return std::nullopt;
    // 60: a leap second, which the next second's count stands for.
    if (h > 23 || mi > 59 || se > 60) return std::nullopt;
    return DaysFromCivil(y, mo, d) * 86'400 + h * 3600 + mi * 60 + se;
}

}  // namespace

// The forms are told apart by length and by where their separators stand. The weekday must be a
// known name, but it is not compared with the date.
std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    const std::string_view s = Trim(text);
    int y = 0, d = 0, h = 0, mi = 0, se = 0;
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (s.size() == 29 && s.substr(3, 2) == ", ") {
        if (std::find(kDays.begin(), kDays.end(), s.substr(0, 3)) == kDays.end()) return std::nullopt;
        if (!Digits(s, 5, 2, d) || s[7] != ' ' || s[11] != ' ' || !Digits(s, 12, 4, y) || s[16] != ' ' ||
            !ClockAt(s, 17, h, mi, se) || s.substr(25) != " GMT")
            return std::nullopt;
        return Assemble(y, MonthOf(s.substr(8, 3)), d, h, mi, se);
    }
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    if (const std::size_t comma = s.find(", "); comma != std::string_view::npos && comma >= 6) {
        if (std::find(kLongDays.begin(), kLongDays.end(), s.substr(0, comma)) == kLongDays.end()) return std::nullopt;
        const std::string_view r = s.substr(comma + 2);
        int yy = 0;
        if (r.size() != 22 || !Digits(r, 0, 2, d) || r[2] != '-' || r[6] != '-' || !Digits(r, 7, 2, yy) || r[9] != ' ' ||
            !ClockAt(r, 10, h, mi, se) || r.substr(18) != " GMT")
            return std::nullopt;
        // Two-digit years: the century that puts the date nearest today's (kept simple: 70..99
        // are 19xx, the rest 20xx; no server still sends this form for another century).
        y = yy >= 70 ? 1900 + yy : 2000 + yy;
        return Assemble(y, MonthOf(r.substr(3, 3)), d, h, mi, se);
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (s.size() == 24 && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' && s[19] == ' ') {
        if (std::find(kDays.begin(), kDays.end(), s.substr(0, 3)) == kDays.end()) return std::nullopt;
        if (s[8] == ' ') {
            if (!Digits(s, 9, 1, d)) return std::nullopt;
        } else if (!Digits(s, 8, 2, d)) {
            return std::nullopt;
        }
        if (!ClockAt(s, 11, h, mi, se) || !Digits(s, 20, 4, y)) return std::nullopt;
        return Assemble(y, MonthOf(s.substr(4, 3)), d, h, mi, se);
    }
    return std::nullopt;
}

OffsetBounds BoundsOf(const ProbeAnswer& a) {
    // Second 100, sent at 99.990 s and received at 100.030 s, gives -0.030 s to +1.010 s: one
    // answer's width is one second plus its round trip.
    const std::int64_t s = a.date_s * kSecondUs;
    return OffsetBounds{s - a.received_us, s + kSecondUs - a.sent_us};
}

void OffsetIntersection::Add(const ProbeAnswer& a) {
    const OffsetBounds b = BoundsOf(a);
    // The first answer replaces the default bounds of 0..0, which stand for no measurement and
    // would otherwise clip the range to zero or empty it.
    if (count_ == 0) {
        bounds_ = b;
    } else {
        bounds_.lo_us = std::max(bounds_.lo_us, b.lo_us);
        bounds_.hi_us = std::min(bounds_.hi_us, b.hi_us);
    }
    ++count_;
    if (bounds_.lo_us > bounds_.hi_us) contradicted_ = true;
}

ServerOffset MeasureOffset(ClockProbe& probe, const MeasureLimits& limits) {
    ServerOffset out;
    OffsetIntersection x;
    const std::int64_t deadline = probe.NowUs() + limits.budget_us;
    // This start value never enters the sums below: the loop runs only after a dated answer, which
    // has set min_rtt.
    std::int64_t min_rtt = INT64_MAX;
    bool failed = false;  // an answer the server should not have given: the measurement is void

    // One request; false when the measurement ends with it.
    auto ask = [&]() -> bool {
        ProbeAnswer a = probe.Ask(deadline);
        ++out.requests;
        switch (a.kind) {
            case ProbeAnswer::Kind::Date:
                ++out.answers;
                x.Add(a);
                min_rtt = std::min(min_rtt, a.received_us - a.sent_us);
                if (x.Contradicted()) {
                    out.outcome = ServerOffset::Outcome::Contradiction;
                    out.detail = a.detail;
                    failed = true;
                    return false;
                }
                return true;
            case ProbeAnswer::Kind::NoAnswer:
                // Silence on the first request fails the measurement. After earlier answers it
                // only ends the rounds: failed stays false, and the bounds so far are reported as
                // Measured.
                if (x.Empty()) {
                    out.outcome = ServerOffset::Outcome::NoAnswer;
                    out.detail = a.detail;
                    failed = true;
                }
                return false;
            case ProbeAnswer::Kind::NoDate:
            case ProbeAnswer::Kind::BadDate:
                out.outcome = a.kind == ProbeAnswer::Kind::NoDate ? ServerOffset::Outcome::NoDate
                                                                  : ServerOffset::Outcome::BadDate;
                out.detail = a.detail;
                failed = true;
                return false;
        }
        return false;
    };

    bool go = ask();
    while (go && out.requests < limits.max_requests) {
        const OffsetBounds b = x.Bounds();
        // Two answers on either side of one boundary cannot narrow the range below a round trip,
        // so the goal is set relative to the fastest one seen.
        if (b.Width() <= limits.good_enough_us + min_rtt) break;
        const std::int64_t now = probe.NowUs();
        // Rounds still possible: one per second of what is left.
        const std::int64_t rounds = std::max<std::int64_t>(1, (deadline - now) / kSecondUs);
        const int left = limits.max_requests - out.requests;
        // Cut points inside the bounds, from the top down: sent in this order, the server reads
        // its clock later and later against its second boundary.
        std::array<std::int64_t, 16> cuts{};
        // Spreads the requests left over the rounds left, rounding up: 19 requests and 4 rounds
        // give 5 cuts. max_per_round must be at least 1, since clamp needs an upper end that is
        // not below the lower one.
        const int k = static_cast<int>(std::clamp<std::int64_t>(
            (left + rounds - 1) / rounds, 1, std::min<std::int64_t>(limits.max_per_round, cuts.size())));
        // Bounds of 0 to 600 ms with k = 5 are cut at 500, 400, 300, 200 and 100 ms.
        for (int j = 1; j <= k; ++j) cuts[static_cast<std::size_t>(j - 1)] = b.hi_us - b.Width() * j / (k + 1);
        // A request sent at `at` reaches the server about half a round trip later, when its
        // clock shows at + half + offset; for offset == cut that is the boundary N exactly.
        const std::int64_t half = min_rtt / 2;
        // A larger cut means an earlier send. An answer naming the new second raises the lower
        // bound to about cut - half; one still naming the old second brings the upper bound down
        // to about cut + half.
        auto send_time = [&](std::int64_t boundary, std::int64_t cut) { return boundary - cut - half; };
        const std::int64_t lead = 2'000;
        // Finds the first boundary whose top cut can still be sent after the lead. When the sum is
        // a whole second, + 1 goes one too far and the next line steps back: 5,000,000 gives
        // 6,000,000, then 5,000,000.
        std::int64_t boundary = ((now + lead + cuts[0] + half) / kSecondUs + 1) * kSecondUs;
        if (send_time(boundary, cuts[0]) - kSecondUs >= now + lead) boundary -= kSecondUs;
        // A request that cannot be back before the deadline is not sent.
        if (send_time(boundary, cuts[0]) + min_rtt >= deadline) break;
        int issued = 0;
        for (int j = 0; j < k && go && out.requests < limits.max_requests; ++j) {
            const std::int64_t cut = cuts[static_cast<std::size_t>(j)];
            const OffsetBounds now_b = x.Bounds();
            // Once an answer has passed the boundary, the cuts below it tell nothing new.
            if (cut <= now_b.lo_us || cut >= now_b.hi_us) continue;
            // When the previous answer took longer than the gap between cuts, the planned time is
            // past and the request goes at once. Its bounds still hold, as they use the real send
            // and receive times.
            const std::int64_t at = std::max(send_time(boundary, cut), probe.NowUs());
            if (at + min_rtt >= deadline) break;
            if (at > probe.NowUs()) probe.SleepUntil(at);
            go = ask();
            ++issued;
        }
        // A round that sent nothing changed neither the bounds nor the request count, so another
        // would get no further.
        if (issued == 0) break;
    }

    if (!failed && !x.Empty()) {
        out.outcome = ServerOffset::Outcome::Measured;
        out.offset_us = x.Bounds().Middle();
        // Rounded up so that the middle plus or minus this reaches both ends: bounds 0 and 5 give
        // 2 ± 3.
        out.uncertainty_us = (x.Bounds().Width() + 1) / 2;
    } else {
        out.offset_us = 0;
        out.uncertainty_us = 0;
    }
    return out;
}

namespace {

std::string Seconds3(std::int64_t ms) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
    return buf;
}

const char* FailureWords(ServerOffset::Outcome o) {
    switch (o) {
        case ServerOffset::Outcome::NoAnswer: return "服务器无应答";
        case ServerOffset::Outcome::NoDate: return "应答中没有Date";
        case ServerOffset::Outcome::BadDate: return "应答的Date无法识别";
        case ServerOffset::Outcome::Contradiction: return "服务器时间前后矛盾";
        case ServerOffset::Outcome::BadAddress: return "网址无法识别";
        case ServerOffset::Outcome::Measured: break;
    }
    return "";
}

}  // namespace

std::string OffsetLabelText(const ServerOffset& o) {
    if (!o.Measured()) return std::string("服务器时间差: ") + FailureWords(o.outcome) + ", 按本机时间";
    // The offset to the nearest millisecond; the uncertainty rounded up, so the stated range
    // always holds the bounds.
    const std::int64_t ms = o.offset_us >= 0 ? (o.offset_us + 500) / 1000 : -((-o.offset_us + 500) / 1000);
    const std::int64_t unc = (o.uncertainty_us + 999) / 1000;
    // The sign comes from the rounded value, so -400 us shows as +0.000. An offset of 136,600 us
    // with an uncertainty of 5,200 us shows as +0.137 and ±0.006.
    return std::string("服务器时间差: ") + (ms < 0 ? "-" : "+") + Seconds3(ms < 0 ? -ms : ms) + "秒 (±" + Seconds3(unc) + ")";
}

std::string OffsetFailureMessage(const ServerOffset& o, const std::string& address) {
    std::string m = std::string("校时失败: ") + FailureWords(o.outcome) + "\n" + address;
    if (!o.detail.empty()) m += "\n" + o.detail;
    return m + "\n将按本机时间启动。";
}

namespace {

// Full-width digits and colons, as a Chinese input method types them, become plain ones.
std::string Halfwidth(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // These characters take three bytes in UTF-8: EF BC and a last one that tells which. The
        // length test prevents reading past the end; a sequence cut short there is copied as it
        // is.
        if (b == 0xEF && i + 2 < s.size()) {
            const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
            if (b1 == 0xBC && b2 >= 0x90 && b2 <= 0x99) {  // U+FF10..FF19
                out += static_cast<char>('0' + (b2 - 0x90));
                i += 3;
                continue;
            }
            if (b1 == 0xBC && b2 == 0x9A) {  // U+FF1A
                out += ':';
                i += 3;
                continue;
            }
            if (b1 == 0xBC && b2 == 0x8E) {  // U+FF0E
                out += '.';
                i += 3;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

}  // namespace

std::optional<std::int64_t> ParseMoment(std::string_view text) {
    const std::string norm = Halfwidth(text);
    const std::string_view s = Trim(norm);
    int h = 0, mi = 0, se = 0;
    std::size_t p = 0;
    const std::size_t colon = s.find(':');
    if (colon == 1) {
        if (!Digits(s, 0, 1, h)) return std::nullopt;
    } else if (colon == 2) {
        if (!Digits(s, 0, 2, h)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    p = colon + 1;
    if (!Digits(s, p, 2, mi) || p + 2 >= s.size() || s[p + 2] != ':' || !Digits(s, p + 3, 2, se)) return std::nullopt;
    p += 5;
    std::int64_t frac_us = 0;
    if (p < s.size()) {
        if (s[p] != '.') return std::nullopt;
        const std::string_view f = s.substr(p + 1);
        if (f.empty() || f.size() > 3) return std::nullopt;
        int v = 0;
        if (!Digits(f, 0, f.size(), v)) return std::nullopt;
        for (std::size_t n = f.size(); n < 3; ++n) v *= 10;
        frac_us = std::int64_t{v} * 1000;
    }
    // Second 60 is refused here, unlike in a Date header. "9:05:07.5" passes: the fraction is
    // scaled to 500 ms, and the result is 32,707,500,000.
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
    return (std::int64_t{h} * 3600 + mi * 60 + se) * kSecondUs + frac_us;
}

std::optional<std::int64_t> ParseAdvanceMs(std::string_view text) {
    const std::string norm = Halfwidth(text);
    const std::string_view s = Trim(norm);
    // Eight digits fit an int, so v cannot overflow before the limit is tested. 86,400,000 itself
    // is accepted.
    if (s.empty() || s.size() > 8) return std::nullopt;
    int v = 0;
    if (!Digits(s, 0, s.size(), v)) return std::nullopt;
    if (v > 86'400'000) return std::nullopt;
    return v;
}

std::string FormatTimeOfDay(std::int64_t us) {
    // The second modulo lifts negative values into the day before: -1 us gives 23:59:59.999.
    // Milliseconds are cut, not rounded, so 24:00:00.000 cannot appear.
    us = ((us % kDayUs) + kDayUs) % kDayUs;
    const std::int64_t ms = us / 1000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return buf;
}

// Text with "://" anywhere in it keeps its scheme, whatever that is; the WinHTTP probe decides
// which schemes it takes.
std::string ClockUrl(std::string_view address) {
    const std::string_view a = Trim(address);
    if (a.find("://") != std::string_view::npos) return std::string(a);
    return "http://" + std::string(a);
}

}  // namespace korvix
