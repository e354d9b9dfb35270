#include "kit/win/websocket.h"

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kit::win {

namespace {

constexpr std::uint32_t kSliceMs = 10;
constexpr std::size_t kMaxBody = 4u << 20;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// What the caller and the worker thread share. The last of them to let go closes the handles;
// the handle a blocking step waits on is closed by the caller to cut that step off.
struct Link {
    std::mutex m;
    std::condition_variable cv;
    HINTERNET session = nullptr, connect = nullptr, request = nullptr, socket = nullptr;
    bool request_closed = false, socket_closed = false;
    bool ready = false;   // the worker's first stage ended (upgrade done, body read)
    bool ok = false;      // ... and it succeeded
    bool closed = false;  // no more messages will come
    std::deque<std::string> messages;
    std::string body;
    std::function<void()> arrived;  // called by the worker after each message

    ~Link() {
        if (socket && !socket_closed) WinHttpCloseHandle(socket);
        if (request && !request_closed) WinHttpCloseHandle(request);
        if (connect) WinHttpCloseHandle(connect);
        if (session) WinHttpCloseHandle(session);
    }
    // Cuts off whatever the worker is blocked in; later steps fail.
    void Cut() {
        HINTERNET s = nullptr, r = nullptr;
        {
            std::lock_guard<std::mutex> lock(m);
            closed = true;
            if (socket && !socket_closed) {
                socket_closed = true;
                s = socket;
            }
            if (request && !request_closed) {
                request_closed = true;
                r = request;
            }
        }
        cv.notify_all();
        if (s) WinHttpCloseHandle(s);
        if (r) WinHttpCloseHandle(r);
    }
    void Finish(bool success) {
        {
            std::lock_guard<std::mutex> lock(m);
            ready = true;
            ok = success;
            if (!success) closed = true;
        }
        cv.notify_all();
    }
};

// Session, connection and request for http://127.0.0.1:<port><path>; false on any failure.
bool OpenRequest(Link& l, std::uint16_t port, const std::string& path) {
    l.session = WinHttpOpen(L"korvix", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!l.session) return false;
    l.connect = WinHttpConnect(l.session, L"127.0.0.1", port, 0);
    if (!l.connect) return false;
    std::lock_guard<std::mutex> lock(l.m);
    if (l.closed) return false;
    l.request = WinHttpOpenRequest(l.connect, L"GET", Widen(path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    return l.request != nullptr;
}

DWORD StatusCode(HINTERNET request) {
    DWORD status = 0, size = sizeof(status);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    return status;
}

void ReceiveLoop(const std::shared_ptr<Link>& l) {
    std::string message;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        HINTERNET socket;
        {
            std::lock_guard<std::mutex> lock(l->m);
            if (l->closed) break;
            socket = l->socket;
        }
        DWORD got = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
        const DWORD err = WinHttpWebSocketReceive(socket, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &type);
        if (err != NO_ERROR || type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) break;
        message.append(buffer.data(), got);
        if (message.size() > WinHttpConnector::kMaxMessage) break;
        if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
            std::function<void()> arrived;
            {
                std::lock_guard<std::mutex> lock(l->m);
                l->messages.push_back(std::move(message));
                arrived = l->arrived;
            }
            l->cv.notify_all();
            if (arrived) arrived();
            message.clear();
        } else if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) {
            message.clear();  // the protocol speaks text only
        }
    }
    {
        std::lock_guard<std::mutex> lock(l->m);
        l->closed = true;
    }
    l->cv.notify_all();
}

void UpgradeAndReceive(std::shared_ptr<Link> l, std::uint16_t port, std::string path) {
    bool ok = OpenRequest(*l, port, path) &&
              WinHttpSetOption(l->request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) &&
              WinHttpSendRequest(l->request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
              WinHttpReceiveResponse(l->request, nullptr) && StatusCode(l->request) == 101;
    if (ok) {
        std::lock_guard<std::mutex> lock(l->m);
        ok = !l->closed;
        if (ok) {
            l->socket = WinHttpWebSocketCompleteUpgrade(l->request, 0);
            ok = l->socket != nullptr;
            // The request handle has done its work; the socket lives on its own.
            if (!l->request_closed) {
                l->request_closed = true;
                WinHttpCloseHandle(l->request);
            }
        }
    }
    l->Finish(ok);
    if (ok) ReceiveLoop(l);
}

void ReadBody(std::shared_ptr<Link> l, std::uint16_t port, std::string path) {
    bool ok = OpenRequest(*l, port, path) &&
              WinHttpSendRequest(l->request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
              WinHttpReceiveResponse(l->request, nullptr) && StatusCode(l->request) == 200;
    std::string body;
    while (ok) {
        char chunk[16 * 1024];
        DWORD got = 0;
        if (!WinHttpReadData(l->request, chunk, sizeof(chunk), &got)) ok = false;
        else if (got == 0) break;
        else body.append(chunk, got);
        if (body.size() > kMaxBody) ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(l->m);
        l->body = std::move(body);
    }
    l->Finish(ok);
}

// Waits for the worker's first stage, pumping, until the time limit; cuts it off after that.
bool AwaitReady(Link& l, std::uint32_t limit_ms, const std::function<void()>& pump) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(l.m);
            l.cv.wait_for(lock, std::chrono::milliseconds(kSliceMs), [&] { return l.ready; });
            if (l.ready) return l.ok;
        }
        if (GetTickCount64() - start >= limit_ms) {
            l.Cut();
            return false;
        }
        if (pump) pump();
    }
}

class WebSocketTransport : public devtools::Transport {
public:
    explicit WebSocketTransport(std::shared_ptr<Link> link) : l_(std::move(link)) {}
    ~WebSocketTransport() override { l_->Cut(); }

    void Send(const std::string& text) override {
        HINTERNET socket;
        {
            std::lock_guard<std::mutex> lock(l_->m);
            if (l_->closed) throw std::runtime_error("websocket closed");
            socket = l_->socket;
        }
        const DWORD err = WinHttpWebSocketSend(socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                               const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
        if (err != NO_ERROR) {
            l_->Cut();
            throw std::runtime_error("websocket send failed");
        }
    }

    std::optional<std::string> Receive(std::uint32_t wait_ms) override {
        // A loopback reply mostly comes within a fraction of a millisecond: look for it a few
        // times before sleeping on the condition, whose wake-up costs more than the wait.
        for (int spin = 0; spin < 200 && wait_ms > 0; ++spin) {
            {
                std::lock_guard<std::mutex> lock(l_->m);
                if (!l_->messages.empty() || l_->closed) break;
            }
            std::this_thread::yield();
        }
        std::unique_lock<std::mutex> lock(l_->m);
        l_->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return !l_->messages.empty() || l_->closed; });
        if (!l_->messages.empty()) {
            std::string m = std::move(l_->messages.front());
            l_->messages.pop_front();
            return m;
        }
        if (l_->closed) throw std::runtime_error("websocket closed");
        return std::nullopt;
    }

    void Close() override { l_->Cut(); }

    void SetArrivalSignal(std::function<void()> signal) override {
        bool waiting;
        {
            std::lock_guard<std::mutex> lock(l_->m);
            l_->arrived = std::move(signal);
            waiting = !l_->messages.empty();
        }
        if (waiting && l_->arrived) l_->arrived();
    }

private:
    std::shared_ptr<Link> l_;
};

}  // namespace

bool IsPlainPath(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.size() > 2048) return false;
    for (char c : path)
        if (c <= ' ' || c > '~') return false;
    return true;
}

std::unique_ptr<devtools::Transport> WinHttpConnector::Open(std::uint16_t port, const std::string& path,
                                                            std::uint32_t time_limit_ms) {
    if (port == 0 || !IsPlainPath(path)) return nullptr;
    auto link = std::make_shared<Link>();
    try {
        std::thread(UpgradeAndReceive, link, port, path).detach();
    } catch (...) {
        return nullptr;
    }
    if (!AwaitReady(*link, time_limit_ms, pump_)) return nullptr;
    return std::make_unique<WebSocketTransport>(link);
}

std::optional<std::string> WinHttpConnector::Get(std::uint16_t port, const std::string& path, std::uint32_t time_limit_ms) {
    if (port == 0 || !IsPlainPath(path)) return std::nullopt;
    auto link = std::make_shared<Link>();
    try {
        std::thread(ReadBody, link, port, path).detach();
    } catch (...) {
        return std::nullopt;
    }
    if (!AwaitReady(*link, time_limit_ms, pump_)) return std::nullopt;
    std::lock_guard<std::mutex> lock(link->m);
    return link->body;
}

}  // namespace kit::win
