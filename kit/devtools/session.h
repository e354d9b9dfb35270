// A DevTools protocol session: commands with ids, replies matched by id in whatever order they
// come, events kept between replies, and a time limit on every command. It runs on the caller's
// thread and never blocks it for long: while a command waits, the caller's pump runs between
// short waits, so the window that started the command stays alive (and may start another
// command on the same session from inside the pump).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/auto.h"
#include "kit/devtools/transport.h"

namespace kit::devtools {

using Json = nlohmann::json;

// Why a command gave no result. All derive from AutoError, so the one guarded step that swallows
// outside failures (kit::Attempt) swallows these too.
class Error : public AutoError {
public:
    enum class Kind { Closed, TimeLimit, Reply };
    Error(Kind kind, const std::string& what, long code = 0) : AutoError(what, code), kind_(kind) {}
    Kind kind() const { return kind_; }
private:
    Kind kind_;
};

struct SessionOptions {
    // The longest a command may wait for its reply.
    std::uint32_t time_limit_ms = 2000;
    // The longest one wait for a message lasts before the pump runs again.
    std::uint32_t slice_ms = 15;
    // Events kept for TakeEvents; beyond it the oldest go.
    std::size_t max_events = 512;
    // The millisecond clock the time limits are measured with (wraps like timeGetTime).
    std::function<std::uint32_t()> now;
    // One pass of the caller's message pump; empty when there is none.
    std::function<void()> pump;
};

class Session {
public:
    Session(std::unique_ptr<Transport> transport, SessionOptions options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Sends the command and waits for its reply; returns the reply's result. A command for an
    // attached page carries that page's session id. Throws Error: the connection is closed or
    // closes while waiting, no reply came within the time limit (the session's, or `limit_ms`
    // when not 0), or the browser answered with an error.
    Json Call(std::string_view method, const Json& params = Json::object(), const std::string& session_id = {},
              std::uint32_t limit_ms = 0);
    // A call in two halves, for a command whose reply may come while the caller does other
    // things: Begin sends it; Await waits for its reply as Call does (the time limit counted
    // from Await); Forget drops a reply no one will wait for.
    std::int64_t Begin(std::string_view method, const Json& params = Json::object(), const std::string& session_id = {});
    Json Await(std::int64_t id, std::uint32_t limit_ms = 0);
    void Forget(std::int64_t id);
    // Whether Await(id) would end at once (its reply is in, or the connection is gone): reads
    // what has come in, never waits.
    bool Answered(std::int64_t id);
    // Sends the command without waiting; its reply is dropped when it comes.
    void Post(std::string_view method, const Json& params = Json::object(), const std::string& session_id = {});
    // Posts the first command and begins the second, both sent at once (see
    // Transport::SendTogether), for a pair the browser should get back to back.
    std::int64_t PostAndBegin(std::string_view first, const Json& first_params, std::string_view second,
                              const Json& second_params, const std::string& session_id = {});

    // Events come in between replies. With a handler set, each is handed to it as it arrives
    // (the handler may issue commands); without one they are kept, oldest first.
    std::function<void(const Json& event)> on_event;
    std::deque<Json> TakeEvents();
    // Only the kept events `which` says yes to; the others stay, in their order.
    std::deque<Json> TakeEvents(const std::function<bool(const Json& event)>& which);
    // Called from the receiving thread whenever a message has come in (see Transport).
    void SetArrivalSignal(std::function<void()> signal);
    // Reads what has already come in, without waiting (events arrive between commands too).
    void Drain();

    bool IsOpen() const { return open_; }
    void Close();

private:
    std::int64_t Send(std::string_view method, const Json& params, const std::string& session_id);
    std::string Compose(std::int64_t id, std::string_view method, const Json& params, const std::string& session_id) const;
    template <class Write>
    void Deliver(const Write& write);
    void Handle(const std::string& text);
    void Lost();

    std::unique_ptr<Transport> transport_;
    SessionOptions options_;
    std::int64_t next_id_ = 1;
    std::set<std::int64_t> waiting_;         // ids whose caller still waits for them
    std::map<std::int64_t, Json> replies_;   // replies come in, not yet taken by their caller
    std::deque<Json> events_;
    bool open_ = true;
};

}  // namespace kit::devtools
