/*
 * Runs DevTools commands over one transport and matches replies to them by id. A command gets a
 * fresh id, is sent, and is noted as waiting if its reply is wanted; incoming messages are then
 * sorted into replies, events and things to ignore. Messages are read only while someone awaits a
 * reply or polls for one, so events arrive during those calls as well. A transport failure closes
 * the session for good, after which sending throws, though replies already read can still be
 * collected.
 */
#include "kit/devtools/session.h"

#include <algorithm>

namespace kit::devtools {

// Without a transport the session starts closed. Without a clock the time stands at 0, so time
// limits do not run out; a caller that relies on them must supply one.
Session::Session(std::unique_ptr<Transport> transport, SessionOptions options)
    : transport_(std::move(transport)), options_(std::move(options)) {
    if (!transport_) open_ = false;
    if (!options_.now) options_.now = [] { return std::uint32_t{0}; };
}

Session::~Session() { Close(); }

void Session::Close() {
    if (transport_) {
        // The destructor comes through here, and an exception leaving it would end the program.
        try {
            transport_->Close();
        } catch (...) {
        }
    }
    open_ = false;
}

void Session::Lost() { Close(); }

std::string Session::Compose(std::int64_t id, std::string_view method, const Json& params,
                             const std::string& session_id) const {
    // Null params are sent as an empty object. An empty session id is left out, which addresses
    // the command to the browser itself rather than to an attached target.
    Json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
    if (!session_id.empty()) message["sessionId"] = session_id;
    return message.dump();
}

// A transport that cannot send has lost the connection.
template <class Write>
void Session::Deliver(const Write& write) {
    try {
        write();
    } catch (...) {
        // Closing first makes later sends stop at their open_ test instead of reaching the broken
        // transport.
        Lost();
        throw Error(Error::Kind::Closed, "devtools: connection closed");
    }
}

std::int64_t Session::Send(std::string_view method, const Json& params, const std::string& session_id) {
    if (!open_) throw Error(Error::Kind::Closed, "devtools: connection closed");
    const std::int64_t id = next_id_++;
    Deliver([&] { transport_->Send(Compose(id, method, params, session_id)); });
    return id;
}

std::int64_t Session::PostAndBegin(std::string_view first, const Json& first_params, std::string_view second,
                                   const Json& second_params, const std::string& session_id) {
    if (!open_) throw Error(Error::Kind::Closed, "devtools: connection closed");
    // Both ids are taken in sending order, say 5 and 6, but only the second is noted as waiting,
    // so the reply to 5 is dropped when it comes.
    const std::int64_t posted = next_id_++, id = next_id_++;
    Deliver([&] {
        transport_->SendTogether({Compose(posted, first, first_params, session_id), Compose(id, second, second_params, session_id)});
    });
    waiting_.insert(id);
    return id;
}

void Session::Post(std::string_view method, const Json& params, const std::string& session_id) {
    Send(method, params, session_id);
}

Json Session::Call(std::string_view method, const Json& params, const std::string& session_id, std::uint32_t limit_ms) {
    return Await(Begin(method, params, session_id), limit_ms);
}

std::int64_t Session::Begin(std::string_view method, const Json& params, const std::string& session_id) {
    const std::int64_t id = Send(method, params, session_id);
    // Noting the id after the send is early enough, because replies are read only in Await and
    // Drain. A send that throws leaves no stale id behind.
    waiting_.insert(id);
    return id;
}

// Both erasures are needed: the first makes Handle drop a reply still to come, the second discards
// one that has already arrived.
void Session::Forget(std::int64_t id) {
    waiting_.erase(id);
    replies_.erase(id);
}

// Takes in what has arrived without waiting. A closed session also counts as answered, so a
// polling caller goes on to Await, which returns a stored reply or throws at once.
bool Session::Answered(std::int64_t id) {
    Drain();
    return replies_.count(id) > 0 || !open_;
}

Json Session::Await(std::int64_t id, std::uint32_t limit_ms) {
    // A limit of 0 selects the session's default, not an immediate timeout.
    const std::uint32_t limit = limit_ms ? limit_ms : options_.time_limit_ms;
    const std::uint32_t start = options_.now();
    std::uint32_t pumped = start;
    // However this wait ends, a reply that comes later for it is dropped.
    struct Forgotten {
        Session& s;
        std::int64_t id;
        ~Forgotten() { s.Forget(id); }
    } forget{*this, id};
    // The order of the tests matters: a stored reply is returned even if the connection has closed
    // or the time has run out since it was read.
    for (;;) {
        // Also filled by a command started from inside the pump, which may read our reply.
        if (auto it = replies_.find(id); it != replies_.end()) {
            Json reply = std::move(it->second);
            replies_.erase(it);
            if (auto e = reply.find("error"); e != reply.end()) {
                long code = 0;
                std::string text = "devtools: error reply";
                if (e->is_object()) {
                    if (auto c = e->find("code"); c != e->end() && c->is_number_integer()) code = c->get<long>();
                    if (auto m = e->find("message"); m != e->end() && m->is_string()) text = m->get<std::string>();
                }
                throw Error(Error::Kind::Reply, text, code);
            }
            auto r = reply.find("result");
            // A reply without a result yields an empty object, so callers can look up members
            // without a null test.
            return r != reply.end() ? std::move(*r) : Json::object();
        }
        if (!open_) throw Error(Error::Kind::Closed, "devtools: connection closed");
        // Unsigned subtraction stays right when the millisecond counter wraps: with a start of
        // 4294967290 and a clock now at 10, elapsed is 16.
        const std::uint32_t elapsed = options_.now() - start;
        if (elapsed >= limit) throw Error(Error::Kind::TimeLimit, "devtools: no reply in time");
        std::optional<std::string> message;
        try {
            // Waits one slice or the time left, whichever is shorter. With a slice of 50, a limit
            // of 2000 and 1980 elapsed, it waits 20. The test above keeps the difference above
            // zero.
            message = transport_->Receive(std::min(options_.slice_ms, limit - elapsed));
        } catch (...) {
            Lost();
            throw Error(Error::Kind::Closed, "devtools: connection closed");
        }
        if (message) Handle(*message);
        // The pump runs whenever a wait ended empty, and at least once a slice while messages
        // keep coming; a reply that is there is taken first, without a pass in between.
        if (options_.pump && (!message || options_.now() - pumped >= options_.slice_ms)) {
            options_.pump();
            // Taken after the pass, so the time the pump itself used does not count towards the
            // next slice.
            pumped = options_.now();
        }
    }
}

void Session::Handle(const std::string& text) {
    Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return;  // not ours to understand
    if (auto id = message.find("id"); id != message.end()) {
        if (!id->is_number_integer()) return;
        const std::int64_t n = id->get<std::int64_t>();
        // Replies to posted commands and to calls that gave up are dropped here.
        if (waiting_.count(n)) replies_[n] = std::move(message);
        return;
    }
    if (!message.contains("method")) return;
    // A handler takes events as they arrive, and they are not queued. Without one they are stored,
    // and the oldest go first once max_events is exceeded.
    if (on_event) {
        on_event(message);
        return;
    }
    events_.push_back(std::move(message));
    while (events_.size() > options_.max_events) events_.pop_front();
}

void Session::Drain() {
    // Tested again for each message, since an event handler run by Handle may close the session.
    while (open_) {
        std::optional<std::string> message;
        try {
            message = transport_->Receive(0);
        } catch (...) {
            Lost();
            return;
        }
        if (!message) return;
        Handle(*message);
    }
}

std::deque<Json> Session::TakeEvents() {
    std::deque<Json> out;
    out.swap(events_);
    return out;
}

std::deque<Json> Session::TakeEvents(const std::function<bool(const Json& event)>& which) {
    std::deque<Json> out, kept;
    // Both queues keep the order of arrival. The predicate must not read from the session, because
    // a new event added to events_ would invalidate this loop.
    for (Json& e : events_) (which(e) ? out : kept).push_back(std::move(e));
    events_.swap(kept);
    return out;
}

void Session::SetArrivalSignal(std::function<void()> signal) {
    if (transport_) transport_->SetArrivalSignal(std::move(signal));
}

}  // namespace kit::devtools
