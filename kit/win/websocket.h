// The Windows transport of the DevTools road: WinHTTP's own WebSocket client, to browsers on this
// machine's loopback address only. Wine's WinHTTP ignores its own receive timeouts, so every
// blocking step runs on a worker thread and the caller keeps the time limit itself: it waits in
// short slices (pumping its window in between) and cuts a step off by closing its handle.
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
private:
    std::function<void()> pump_;
};

// True when `path` is fit to go on a request line as it is: starts with '/', printable ASCII, no
// spaces. Paths come from files and other programs' answers.
bool IsPlainPath(const std::string& path);

}  // namespace kit::win
