#include "kit/win/websocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>

#include <array>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "kit/win/worker.h"

namespace kit::win {

namespace {

constexpr std::uint32_t kSliceMs = 10;
constexpr std::size_t kMaxBody = 4u << 20;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// What the caller and a connection's worker thread share: the worker's first stage, the messages
// it has received, and the signal it gives for each. The last of them to let go frees the rest.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;   // the worker's first stage ended (upgrade done, body read)
    bool ok = false;      // ... and it succeeded
    bool closed = false;  // no more messages will come
    std::deque<std::string> messages;
    std::string body;
    std::function<void()> arrived;  // called by the worker after each message

    virtual ~Inbox() = default;
    // Cuts off whatever the worker is blocked in; later steps fail.
    virtual void Cut() = 0;
    // Sends one text message; false when the connection is gone.
    virtual bool SendText(const std::string& text) = 0;
    // Sends them in order, at once where the link can.
    virtual bool SendTexts(const std::vector<std::string>& texts) {
        for (const std::string& t : texts)
            if (!SendText(t)) return false;
        return true;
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
    void Deliver(std::string message) {
        std::function<void()> signal;
        {
            std::lock_guard<std::mutex> lock(m);
            messages.push_back(std::move(message));
            signal = arrived;
        }
        cv.notify_all();
        if (signal) signal();
    }
    void End() {
        {
            std::lock_guard<std::mutex> lock(m);
            closed = true;
        }
        cv.notify_all();
    }
};

// WinHTTP's handles; the one a blocking step waits on is closed by the caller to cut it off.
struct Link : Inbox {
    HINTERNET session = nullptr, connect = nullptr, request = nullptr, socket = nullptr;
    bool request_closed = false, socket_closed = false;

    ~Link() override {
        if (socket && !socket_closed) WinHttpCloseHandle(socket);
        if (request && !request_closed) WinHttpCloseHandle(request);
        if (connect) WinHttpCloseHandle(connect);
        if (session) WinHttpCloseHandle(session);
    }
    void Cut() override {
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
    bool SendText(const std::string& text) override {
        HINTERNET s;
        {
            std::lock_guard<std::mutex> lock(m);
            if (closed) return false;
            s = socket;
        }
        return WinHttpWebSocketSend(s, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, const_cast<char*>(text.data()),
                                    static_cast<DWORD>(text.size())) == NO_ERROR;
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
            l->Deliver(std::move(message));
            message.clear();
        } else if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) {
            message.clear();  // the protocol speaks text only
        }
    }
    l->End();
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
bool AwaitReady(Inbox& l, std::uint32_t limit_ms, const std::function<void()>& pump) {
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
    explicit WebSocketTransport(std::shared_ptr<Inbox> link) : l_(std::move(link)) {}
    ~WebSocketTransport() override { l_->Cut(); }

    void Send(const std::string& text) override {
        Write([&] { return l_->SendText(text); });
    }
    void SendTogether(const std::vector<std::string>& texts) override {
        Write([&] { return l_->SendTexts(texts); });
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
        // Not even a zero wait when none is asked for: the condition's timed wait rounds up to a
        // scheduler tick (over a millisecond under Wine), and Drain ends with such a look.
        if (wait_ms > 0)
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
    // A send that fails cuts the connection.
    template <class Send>
    void Write(const Send& send) {
        {
            std::lock_guard<std::mutex> lock(l_->m);
            if (l_->closed) throw std::runtime_error("websocket closed");
        }
        if (!send()) {
            l_->Cut();
            throw std::runtime_error("websocket send failed");
        }
    }
    std::shared_ptr<Inbox> l_;
};

// --- Our own WebSocket client over a plain loopback socket -------------------------------------

constexpr std::size_t kMaxHandshake = 16 * 1024;

struct Sha1 {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    static std::uint32_t Rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
    void Block(const unsigned char* p) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(p[4 * i]) << 24 | std::uint32_t(p[4 * i + 1]) << 16 | std::uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            const std::uint32_t t = Rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = Rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<unsigned char, 20> Of(const std::string& text) {
        std::string m = text;
        const std::uint64_t bits = std::uint64_t(text.size()) * 8;
        m += '\x80';
        while (m.size() % 64 != 56) m += '\0';
        for (int i = 7; i >= 0; --i) m += static_cast<char>(bits >> (8 * i));
        for (std::size_t i = 0; i < m.size(); i += 64) Block(reinterpret_cast<const unsigned char*>(m.data() + i));
        std::array<unsigned char, 20> out;
        for (int i = 0; i < 20; ++i) out[i] = static_cast<unsigned char>(h[i / 4] >> (24 - 8 * (i % 4)));
        return out;
    }
};

std::string Base64(const unsigned char* p, std::size_t n) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t v = std::uint32_t(p[i]) << 16 | (i + 1 < n ? std::uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += k[v >> 18 & 63];
        out += k[v >> 12 & 63];
        out += i + 1 < n ? k[v >> 6 & 63] : '=';
        out += i + 2 < n ? k[v & 63] : '=';
    }
    return out;
}

bool RandomBytes(unsigned char* p, std::size_t n) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct Winsock {
    bool ok;
    Winsock() {
        WSADATA d;
        ok = WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }
    ~Winsock() {
        if (ok) WSACleanup();
    }
};

// One TCP connection to 127.0.0.1. The caller cuts a blocked step off by shutting the socket
// down (a blocked receive then ends); the socket itself is closed by the last owner.
struct SockLink : Inbox {
    Winsock winsock;
    SOCKET s = INVALID_SOCKET;
    std::mutex send_m;  // the caller's messages and the worker's pongs go out whole, one at a time
    std::string in;      // received, not yet parsed
    std::size_t in_at = 0;

    ~SockLink() override {
        if (s != INVALID_SOCKET) closesocket(s);
    }
    void Cut() override {
        {
            std::lock_guard<std::mutex> lock(m);
            closed = true;
            if (s != INVALID_SOCKET) shutdown(s, SD_BOTH);
        }
        cv.notify_all();
    }
    bool WriteAll(const char* p, std::size_t n) {
        while (n > 0) {
            const int sent = send(s, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)), 0);
            if (sent <= 0) return false;
            p += sent;
            n -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    // A whole client frame, masked as a client must, added to `f`.
    static bool AppendFrame(std::string& f, unsigned opcode, const char* payload, std::size_t n) {
        unsigned char mask[4];
        if (!RandomBytes(mask, sizeof mask)) return false;
        f.reserve(f.size() + n + 14);
        f += static_cast<char>(0x80 | opcode);
        if (n < 126) {
            f += static_cast<char>(0x80 | n);
        } else if (n <= 0xFFFF) {
            f += static_cast<char>(0x80 | 126);
            f += static_cast<char>(n >> 8);
            f += static_cast<char>(n & 0xFF);
        } else {
            f += static_cast<char>(0x80 | 127);
            for (int i = 7; i >= 0; --i) f += static_cast<char>(std::uint64_t(n) >> (8 * i));
        }
        f.append(reinterpret_cast<const char*>(mask), 4);
        const std::size_t at = f.size();
        f.append(payload, n);
        for (std::size_t i = 0; i < n; ++i) f[at + i] = static_cast<char>(f[at + i] ^ mask[i % 4]);
        return true;
    }
    // Frames are written with one call each: a command never waits in the socket for the
    // acknowledgement of its own first bytes.
    bool SendFrame(unsigned opcode, const char* payload, std::size_t n) {
        std::string f;
        if (!AppendFrame(f, opcode, payload, n)) return false;
        std::lock_guard<std::mutex> lock(send_m);
        return WriteAll(f.data(), f.size());
    }
    bool SendText(const std::string& text) override {
        {
            std::lock_guard<std::mutex> lock(m);
            if (closed) return false;
        }
        return SendFrame(0x1, text.data(), text.size());
    }
    bool SendTexts(const std::vector<std::string>& texts) override {
        {
            std::lock_guard<std::mutex> lock(m);
            if (closed) return false;
        }
        std::string f;
        for (const std::string& t : texts)
            if (!AppendFrame(f, 0x1, t.data(), t.size())) return false;
        std::lock_guard<std::mutex> lock(send_m);
        return WriteAll(f.data(), f.size());
    }
    // Makes `n` bytes past in_at available; false when the connection ended first.
    bool Need(std::size_t n) {
        if (in_at > 0) {
            in.erase(0, in_at);
            in_at = 0;
        }
        char buf[64 * 1024];
        while (in.size() - in_at < n) {
            const int got = recv(s, buf, sizeof buf, 0);
            if (got <= 0) return false;
            in.append(buf, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Takes `n` bytes (already made available) off the front.
    std::string Take(std::size_t n) {
        std::string out = in.substr(in_at, n);
        in_at += n;
        return out;
    }
};

// Reads and checks the server's answer to the upgrade: 101, Upgrade: websocket, Connection:
// Upgrade and the accept value made from our key. Bytes after it stay for the frames.
bool ReadUpgradeAnswer(SockLink& l, const std::string& key) {
    std::size_t end;
    for (;;) {
        end = l.in.find("\r\n\r\n");
        if (end != std::string::npos) break;
        if (l.in.size() > kMaxHandshake || !l.Need(l.in.size() + 1)) return false;
    }
    const std::string head = l.in.substr(0, end + 2);
    l.in_at = end + 4;
    std::size_t at = head.find("\r\n");
    const std::string status = head.substr(0, at);
    if (status.rfind("HTTP/1.1 101", 0) != 0) return false;
    bool upgrade = false, connection = false, accept = false;
    const std::string want = WebSocketAccept(key);
    while (at + 2 < head.size()) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next - at - 2);
        at = next;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Lower(Trim(line.substr(0, colon))), value = Trim(line.substr(colon + 1));
        if (name == "upgrade") upgrade = Lower(value) == "websocket";
        else if (name == "connection") connection = Lower(value).find("upgrade") != std::string::npos;
        else if (name == "sec-websocket-accept") accept = value == want;
        else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol") return false;  // none asked
    }
    return upgrade && connection && accept;
}

// Reads frames until the connection ends or breaks the rules; whole text messages go to the
// inbox. A frame the server should not send (masked, reserved bits, unknown opcode, a control
// frame split or too long, a continuation out of place) ends the connection.
void ReadFrames(SockLink& l) {
    std::string message;
    bool in_message = false, text = false;
    for (;;) {
        if (!l.Need(2)) return;
        const auto b0 = static_cast<unsigned char>(l.in[l.in_at]), b1 = static_cast<unsigned char>(l.in[l.in_at + 1]);
        l.in_at += 2;
        const bool fin = b0 & 0x80;
        const unsigned opcode = b0 & 0x0F;
        if ((b0 & 0x70) || (b1 & 0x80)) return;
        std::uint64_t n = b1 & 0x7F;
        if (n == 126 || n == 127) {
            const std::size_t w = n == 126 ? 2 : 8;
            if (!l.Need(w)) return;
            n = 0;
            for (std::size_t i = 0; i < w; ++i) n = n << 8 | static_cast<unsigned char>(l.in[l.in_at + i]);
            l.in_at += w;
        }
        const bool control = opcode >= 0x8;
        if (control && (!fin || n > 125)) return;
        if (opcode == 0x0 ? !in_message : (!control && in_message)) return;
        if (opcode != 0x0 && opcode != 0x1 && opcode != 0x2 && opcode != 0x8 && opcode != 0x9 && opcode != 0xA) return;
        if (n > LoopbackConnector::kMaxMessage || message.size() + n > LoopbackConnector::kMaxMessage) return;
        if (!l.Need(static_cast<std::size_t>(n))) return;
        std::string payload = l.Take(static_cast<std::size_t>(n));
        if (opcode == 0x8) {
            l.SendFrame(0x8, payload.data(), std::min<std::size_t>(payload.size(), 2));
            return;
        }
        if (opcode == 0x9) {
            if (!l.SendFrame(0xA, payload.data(), payload.size())) return;
            continue;
        }
        if (opcode == 0xA) continue;
        if (opcode != 0x0) {
            in_message = true;
            text = opcode == 0x1;
        }
        message += payload;
        if (fin) {
            if (text) {
                l.Deliver(std::move(message));
            }
            message.clear();  // binary: the protocol speaks text only
            in_message = false;
        }
    }
}

void ConnectUpgradeAndReceive(std::shared_ptr<SockLink> l, std::uint16_t port, std::string path) {
    bool ok = l->winsock.ok;
    std::string key;
    if (ok) {
        unsigned char nonce[16];
        ok = RandomBytes(nonce, sizeof nonce);
        key = Base64(nonce, sizeof nonce);
    }
    if (ok) {
        std::lock_guard<std::mutex> lock(l->m);
        ok = !l->closed;
        if (ok) {
            l->s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            ok = l->s != INVALID_SOCKET;
        }
    }
    if (ok) {
        // Commands and their replies are small and one at a time: each goes out at once.
        BOOL on = TRUE;
        setsockopt(l->s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = connect(l->s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    if (ok) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                    "\r\nSec-WebSocket-Version: 13\r\n\r\n";
        ok = l->WriteAll(request.data(), request.size()) && ReadUpgradeAnswer(*l, key);
    }
    l->Finish(ok);
    if (ok) ReadFrames(*l);
    l->End();
}

}  // namespace

std::string WebSocketAccept(const std::string& key) {
    const auto digest = Sha1().Of(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return Base64(digest.data(), digest.size());
}

namespace {

// A connection opened on a worker thread that goes on receiving; the caller waits (pumping) until
// it is up or the time is over.
template <class L, class Run>
std::unique_ptr<devtools::Transport> OpenOnWorker(Run run, std::uint16_t port, const std::string& path,
                                                  std::uint32_t time_limit_ms, const std::function<void()>& pump) {
    if (port == 0 || !IsPlainPath(path)) return nullptr;
    auto link = std::make_shared<L>();
    if (!StartDetached([run, link, port, path] { run(link, port, path); })) return nullptr;
    if (!AwaitReady(*link, time_limit_ms, pump)) return nullptr;
    return std::make_unique<WebSocketTransport>(link);
}

}  // namespace

std::unique_ptr<devtools::Transport> LoopbackConnector::Open(std::uint16_t port, const std::string& path,
                                                             std::uint32_t time_limit_ms) {
    return OpenOnWorker<SockLink>(ConnectUpgradeAndReceive, port, path, time_limit_ms, pump_);
}

bool IsPlainPath(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.size() > 2048) return false;
    for (char c : path)
        if (c <= ' ' || c > '~') return false;
    return true;
}

std::unique_ptr<devtools::Transport> WinHttpConnector::Open(std::uint16_t port, const std::string& path,
                                                            std::uint32_t time_limit_ms) {
    return OpenOnWorker<Link>(UpgradeAndReceive, port, path, time_limit_ms, pump_);
}

std::optional<std::string> WinHttpConnector::Get(std::uint16_t port, const std::string& path, std::uint32_t time_limit_ms) {
    if (port == 0 || !IsPlainPath(path)) return std::nullopt;
    auto link = std::make_shared<Link>();
    if (!StartDetached([link, port, path] { ReadBody(link, port, path); })) return std::nullopt;
    if (!AwaitReady(*link, time_limit_ms, pump_)) return std::nullopt;
    std::lock_guard<std::mutex> lock(link->m);
    return link->body;
}

}  // namespace kit::win
