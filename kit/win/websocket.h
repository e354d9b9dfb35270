// The Windows transports of the DevTools road, to browsers on this machine's loopback address
// only: WinHTTP's own WebSocket client, and ours on a plain socket (LoopbackConnector, below).
// Wine's WinHTTP ignores its own receive timeouts, so every blocking step runs on a worker thread
// and the caller keeps the time limit itself: it waits in short slices (pumping its window in
// between) and cuts a step off by closing its handle (ours: by shutting its socket down).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/devtools/transport.h"

namespace kit::win {

class WinHttpConnector : public devtools::Connector {
public:
    // `pump` runs between the short waits of Open and Get (may be empty).
    explicit WinHttpConnector(std::function<void()> pump = {}) : pump_(std::move(pump)) {}
    std::unique_ptr<devtools::Transport> Open(std::uint16_t port, const std::string& path,
                                              std::uint32_t time_limit_ms) override;
    std::optional<std::string> Get(std::uint16_t port, const std::string& path, std::uint32_t time_limit_ms) override;

    // The most one message may hold; a longer one ends the connection.
    static constexpr std::size_t kMaxMessage = 256u << 20;
protected:
    std::function<void()> pump_;
};

// Our own WebSocket client over a plain Winsock connection to 127.0.0.1, what korvix runs. WinHTTP
// leaves Nagle's algorithm on, so a command written right after another (a click's release after
// its press) waits for the browser's delayed acknowledgement, tens of milliseconds; here every
// frame goes out at once in one write. Server frames are checked as the protocol demands (no
// mask, no reserved bits, known opcodes, whole short control frames, the size limit) and any
// breach ends the connection. The same time limits, worker thread and cut-off as above; Get stays
// on WinHTTP (one-off reads of the browser's list).
class LoopbackConnector : public WinHttpConnector {
public:
    using WinHttpConnector::WinHttpConnector;
    std::unique_ptr<devtools::Transport> Open(std::uint16_t port, const std::string& path,
                                              std::uint32_t time_limit_ms) override;
};

// The Sec-WebSocket-Accept value a server must answer the key with.
std::string WebSocketAccept(const std::string& key);

// True when `path` is fit to go on a request line as it is: starts with '/', printable ASCII, no
// spaces. Paths come from files and other programs' answers.
bool IsPlainPath(const std::string& path);

}  // namespace kit::win
