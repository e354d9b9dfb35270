/*
 * Runs the offset measurement over WinHTTP on a detached worker while the calling thread keeps
 * pumping window messages. The worker builds a WinHttpProbe, hands it to MeasureOffset and leaves
 * the result in Shared, then sets done. Meanwhile the caller closes a request that is past its
 * deadline and, if the worker still does not finish, returns without it. Shared is therefore owned
 * by both sides, and its mutex decides which of them closes the request handle.
 */
#include "korvix/window/server_clock_win.h"

#include <windows.h>
#include <mmsystem.h>
#include <winhttp.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "kit/win/text.h"
#include "kit/win/worker.h"

namespace korvix {

namespace {

std::int64_t WallNowUs() {
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100 ns ticks since 1601: ten make a microsecond, and 11,644,473,600 seconds
    // lie between 1601 and 1970.
    return ticks / 10 - 11'644'473'600LL * 1'000'000;
}

class Internet {
public:
    Internet() = default;
    explicit Internet(HINTERNET h) : h_(h) {}
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    ~Internet() {
        if (h_) ::WinHttpCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
private:
    HINTERNET h_ = nullptr;
};

// What the worker and the window's thread share. The request under way is closed by whichever
// of them comes first: the worker when it is done with it, the window's thread when it is late.
struct Shared {
    std::mutex m;
    // Non-null only while a request may still be closed by either side. Whoever closes it sets it
    // to null under m, so the handle is not closed twice.
    HINTERNET request = nullptr;
    std::int64_t request_deadline_us = 0;  // calendar clock
    std::atomic<bool> done{false};
    ServerOffset result;

    // The window's thread: cuts off a request past its time.
    void CutOffLate(std::int64_t now_us) {
        std::lock_guard<std::mutex> lock(m);
        if (request && now_us >= request_deadline_us) {
            ::WinHttpCloseHandle(request);
            request = nullptr;
        }
    }
};

std::string LastErrorText(const char* what) {
    return std::string(what) + " failed, error " + std::to_string(::GetLastError());
}

class WinHttpProbe : public ClockProbe {
public:
    WinHttpProbe(const std::string& url, Shared& shared) : shared_(shared) {
        const std::wstring w = kit::win::widen(url);
        URL_COMPONENTS uc{};
        uc.dwStructSize = sizeof uc;
        // A length of -1 makes WinHttpCrackUrl return pointers into w instead of filling buffers.
        // The parts are not null-terminated, hence the copies by length below.
        uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!::WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &uc) || uc.dwHostNameLength == 0 ||
            (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS)) {
            // With error_ set, connect_ may be null, so Ask must not be called; the worker checks
            // error() first.
            error_ = "not an http or https address";
            return;
        }
        host_.assign(uc.lpszHostName, uc.dwHostNameLength);
        path_.assign(uc.lpszUrlPath ? uc.lpszUrlPath : L"", uc.dwUrlPathLength);
        if (uc.lpszExtraInfo) path_.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
        if (path_.empty()) path_ = L"/";
        secure_ = uc.nScheme == INTERNET_SCHEME_HTTPS;
        // The system's proxy as Windows has it (automatic detection and scripts included where the
        // system offers that), else the plain default.
        session_ = std::make_unique<Internet>(
            ::WinHttpOpen(L"Korvix/1.43", 4 /* WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY */, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0));
        if (!*session_)
            session_ = std::make_unique<Internet>(::WinHttpOpen(L"Korvix/1.43", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!*session_) {
            error_ = LastErrorText("WinHttpOpen");
            return;
        }
        connect_ = std::make_unique<Internet>(::WinHttpConnect(session_->get(), host_.c_str(), uc.nPort, 0));
        if (!*connect_) error_ = LastErrorText("WinHttpConnect");
    }

    const std::string& error() const { return error_; }

    std::int64_t NowUs() override { return WallNowUs(); }

    void SleepUntil(std::int64_t wall_us) override {
        // Sleeps to two milliseconds before, then yields: a send on time, with little CPU.
        for (;;) {
            const std::int64_t rem = wall_us - WallNowUs();
            if (rem <= 0) return;
            // With 10,500 us left it sleeps 8 ms and yields for the rest. The clock is read again
            // on each pass, so an early or late wake-up is taken into account.
            if (rem > 3'000) ::Sleep(static_cast<DWORD>((rem - 2'000) / 1000));
            else ::SwitchToThread();
        }
    }

    ProbeAnswer Ask(std::int64_t deadline_us) override {
        ProbeAnswer a;
        a.kind = ProbeAnswer::Kind::NoAnswer;
        HINTERNET req = ::WinHttpOpenRequest(connect_->get(), L"HEAD", path_.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             WINHTTP_FLAG_REFRESH | (secure_ ? WINHTTP_FLAG_SECURE : 0));
        if (!req) {
            a.detail = LastErrorText("WinHttpOpenRequest");
            return a;
        }
        // Redirects are followed, and the Date is that of the final answer. The time between
        // sending and receiving then covers every hop, which widens the bounds but keeps them
        // true.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
        ::WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        // At least 1, because WinHTTP takes 0 as no time limit. Each of the four phases gets all
        // the time left, so together they can pass the deadline; CutOffLate is what holds the
        // total.
        const int left_ms = static_cast<int>(std::max<std::int64_t>(1, (deadline_us - WallNowUs()) / 1000));
        ::WinHttpSetTimeouts(req, left_ms, left_ms, left_ms, left_ms);
        {
            std::lock_guard<std::mutex> lock(shared_.m);
            shared_.request = req;
            shared_.request_deadline_us = deadline_us;
        }
        static const wchar_t kNoCache[] = L"Cache-Control: no-cache\r\nPragma: no-cache";
        // The two clock readings must enclose the whole exchange: BoundsOf relies on the server
        // having read its clock between them.
        a.sent_us = WallNowUs();
        const BOOL ok = ::WinHttpSendRequest(req, kNoCache, static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                        ::WinHttpReceiveResponse(req, nullptr);
        a.received_us = WallNowUs();
        const DWORD err = ok ? 0 : ::GetLastError();

        std::lock_guard<std::mutex> lock(shared_.m);
        // The window's thread has closed the handle, so it must be neither queried nor closed
        // here. Holding the lock from here on keeps that thread from closing it during the header
        // query.
        if (shared_.request != req) {
            a.detail = "no answer within the time limit";
            return a;
        }
        if (!ok) {
            a.detail = "no answer, error " + std::to_string(err);
        } else {
            wchar_t buf[256];
            DWORD len = sizeof buf;
            if (!::WinHttpQueryHeaders(req, WINHTTP_QUERY_DATE, WINHTTP_HEADER_NAME_BY_INDEX, buf, &len,
                                       WINHTTP_NO_HEADER_INDEX)) {
                // Any other failure, such as a header too long for buf, means a Date was there but
                // could not be read.
                a.kind = ::GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND ? ProbeAnswer::Kind::NoDate
                                                                             : ProbeAnswer::Kind::BadDate;
            } else {
                a.detail = kit::win::narrow(std::wstring_view(buf, len / sizeof(wchar_t)));
                const auto s = ParseHttpDate(a.detail);
                a.kind = s ? ProbeAnswer::Kind::Date : ProbeAnswer::Kind::BadDate;
                a.date_s = s.value_or(0);
            }
        }
        ::WinHttpCloseHandle(req);
        shared_.request = nullptr;
        return a;
    }

private:
    Shared& shared_;
    std::string error_;
    std::wstring host_, path_;
    bool secure_ = false;
    // Destroyed in reverse order, so the connection closes before the session it came from.
    std::unique_ptr<Internet> session_, connect_;
};

}  // namespace

ServerOffset MeasureServerClockWinHttp(kit::Platform& platform, const std::string& url, const MeasureLimits& limits) {
    auto shared = std::make_shared<Shared>();
    // The lambda holds copies and a share of Shared because the worker can outlive this call.
    const bool started = kit::win::StartDetached([shared, url, limits] {
        WinHttpProbe probe(url, *shared);
        ServerOffset r;
        if (!probe.error().empty()) {
            r.outcome = ServerOffset::Outcome::BadAddress;
            r.detail = probe.error();
        } else {
            // Sends land on time only with a fine timer; the measurement lasts seconds at most.
            ::timeBeginPeriod(1);
            r = MeasureOffset(probe, limits);
            ::timeEndPeriod(1);
        }
        {
            std::lock_guard<std::mutex> lock(shared->m);
            shared->result = r;
        }
        // Set after the result is stored, so the waiting loop cannot leave with an unfinished one.
        shared->done = true;
    });
    if (!started) {
        ServerOffset r;
        r.outcome = ServerOffset::Outcome::NoAnswer;
        r.detail = "no worker thread";
        return r;
    }

    // A request that outlives its deadline is cut off; should a cut-off request still not come
    // back (Wine's WinHTTP does not let go of a blocked receive), the worker is left behind (it
    // owns its share) and the window goes on without it.
    const std::int64_t give_up = platform.SteadyUs() + limits.budget_us + 300'000;
    // give_up is on the steady clock, so a change of the calendar clock cannot stretch the wait;
    // with the default budget it ends after about 5.3 s.
    while (!shared->done) {
        shared->CutOffLate(WallNowUs());
        if (platform.SteadyUs() > give_up) {
            ServerOffset r;
            r.outcome = ServerOffset::Outcome::NoAnswer;
            r.detail = "no answer within the time limit";
            return r;
        }
        // Window handlers can run inside this call. The wait below lasts 5 ms at most, so a late
        // request is soon noticed even when no message comes.
        platform.PumpOnce();
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    std::lock_guard<std::mutex> lock(shared->m);
    return shared->result;
}

}  // namespace korvix
