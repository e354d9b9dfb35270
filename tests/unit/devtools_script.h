// A scripted DevTools peer for unit tests: it records what the session sends, answers through a
// callback (in any order, with events in between), and owns the clock the session's time limits
// are measured with, so a wait for a reply that never comes costs no real time.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/devtools/session.h"

namespace devtoolstest {

using kit::devtools::Json;

struct Peer {
    std::uint32_t clock = 0;
    std::vector<Json> sent;
    std::deque<std::string> incoming;
    bool remote_closed = false;  // the browser went away: Receive and Send fail once read up
    bool closed_by_us = false;
    std::function<void(const Json& command)> on_send;
    int receives = 0;
    std::vector<std::size_t> together;  // the size of each group of messages sent at once

    void Reply(std::int64_t id, const Json& result) { incoming.push_back(Json{{"id", id}, {"result", result}}.dump()); }
    void Event(const std::string& method, const Json& params = Json::object()) {
        incoming.push_back(Json{{"method", method}, {"params", params}}.dump());
    }
    void ErrorReply(std::int64_t id, int code, const std::string& message) {
        incoming.push_back(Json{{"id", id}, {"error", {{"code", code}, {"message", message}}}}.dump());
    }
};

class ScriptedTransport : public kit::devtools::Transport {
public:
    explicit ScriptedTransport(Peer& peer) : p_(peer) {}
    void Send(const std::string& text) override {
        if (p_.remote_closed || p_.closed_by_us) throw std::runtime_error("socket closed");
        Json command = Json::parse(text);
        p_.sent.push_back(command);
        if (p_.on_send) p_.on_send(command);
    }
    void SendTogether(const std::vector<std::string>& texts) override {
        p_.together.push_back(texts.size());
        for (const std::string& t : texts) Send(t);
    }
    std::optional<std::string> Receive(std::uint32_t wait_ms) override {
        ++p_.receives;
        if (p_.closed_by_us) throw std::runtime_error("socket closed");
        if (!p_.incoming.empty()) {
            std::string m = std::move(p_.incoming.front());
            p_.incoming.pop_front();
            return m;
        }
        if (p_.remote_closed) throw std::runtime_error("socket closed by the peer");
        p_.clock += wait_ms;
        return std::nullopt;
    }
    void Close() override { p_.closed_by_us = true; }
private:
    Peer& p_;
};

inline std::unique_ptr<kit::devtools::Session> MakeSession(Peer& peer, std::function<void()> pump = {},
                                                           std::uint32_t limit_ms = 2000) {
    kit::devtools::SessionOptions o;
    o.time_limit_ms = limit_ms;
    o.now = [&peer] { return peer.clock; };
    o.pump = std::move(pump);
    return std::make_unique<kit::devtools::Session>(std::make_unique<ScriptedTransport>(peer), o);
}

}  // namespace devtoolstest
