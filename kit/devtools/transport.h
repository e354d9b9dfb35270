// What carries DevTools messages: a WebSocket to a browser on this machine in the programs
// (kit/win/websocket.h), a script in unit tests.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit::devtools {

class Transport {
public:
    virtual ~Transport() = default;
    // Sends one whole text message. Throws when the connection is gone.
    virtual void Send(const std::string& text) = 0;
    // Several whole text messages in their order, written together where the transport can
    // (one write to the socket): the other side gets the second without waiting on the first's
    // way through this machine.
    virtual void SendTogether(const std::vector<std::string>& texts) {
        for (const std::string& t : texts) Send(t);
    }
    // The next whole text message, waiting at most `wait_ms` for it; nothing when none came in
    // that time. Throws when the connection is gone (closed by the other side, cut, broken).
    virtual std::optional<std::string> Receive(std::uint32_t wait_ms) = 0;
    // Ends the connection; later Send and Receive throw.
    virtual void Close() = 0;
    // `signal` is called, from whatever thread receives, each time a message has come in, so
    // that events are read at once rather than at the next command. Transports read only when
    // asked (scripted ones) never call it.
    virtual void SetArrivalSignal(std::function<void()> signal) { (void)signal; }
};

// Reaches browsers' debugging endpoints. Only the loopback address is ever asked: the port
// comes from outside (a port file, a settings line), the host never does.
class Connector {
public:
    virtual ~Connector() = default;
    // A WebSocket to ws://127.0.0.1:<port><path>; null when it cannot be opened in time.
    virtual std::unique_ptr<Transport> Open(std::uint16_t port, const std::string& path, std::uint32_t time_limit_ms) = 0;
    // The body of http://127.0.0.1:<port><path>; nothing when it cannot be read in time.
    virtual std::optional<std::string> Get(std::uint16_t port, const std::string& path, std::uint32_t time_limit_ms) = 0;
};

}  // namespace kit::devtools
