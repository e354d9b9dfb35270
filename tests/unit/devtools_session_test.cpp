// The DevTools session over a scripted peer: replies matched by id in any order, events between
// replies, error replies, time limits, a closed socket, a huge message.
#include <gtest/gtest.h>

#include "devtools_script.h"

namespace {

using devtoolstest::Json;
using devtoolstest::MakeSession;
using devtoolstest::Peer;
using kit::devtools::Error;

// Runs the step and returns the kind of the DevTools error it throws, so a test can check a
// failure in one expression. ADD_FAILURE does not end the test, so some kind must still be
// returned. Callers here expect Closed or TimeLimit, so the Reply fallback fails their comparison
// too. An exception of another type is not caught and reaches gtest.
Error::Kind KindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no DevTools error was thrown";
    return Error::Kind::Reply;
}

TEST(DevToolsSession, SendsCommandsWithIdsAndSessionIdsAndReturnsTheResult) {
    Peer peer;
    // The hook runs inside the transport's Send, so the reply is already queued when the session
    // starts to read.
    peer.on_send = [&](const Json& c) { peer.Reply(c["id"], {{"echo", c["method"]}}); };
    auto s = MakeSession(peer);
    EXPECT_EQ(s->Call("Target.getTargets"), (Json{{"echo", "Target.getTargets"}}));
    EXPECT_EQ(s->Call("Runtime.evaluate", {{"expression", "1+1"}}, "S1"), (Json{{"echo", "Runtime.evaluate"}}));
    ASSERT_EQ(peer.sent.size(), 2u);
    // Whole objects are compared, so a stray key fails the test: a command without a session id
    // must carry no sessionId at all, and absent params go out as an empty object. Ids start at 1
    // and go on counting whichever session id is used.
    EXPECT_EQ(peer.sent[0], (Json{{"id", 1}, {"method", "Target.getTargets"}, {"params", Json::object()}}));
    EXPECT_EQ(peer.sent[1],
              (Json{{"id", 2}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "1+1"}}}, {"sessionId", "S1"}}));
}

TEST(DevToolsSession, APairGoesOutInOneSendTheFirstPostedTheSecondAwaited) {
    Peer peer;
    peer.on_send = [&](const Json& c) { peer.Reply(c["id"], {{"echo", c["method"]}}); };
    auto s = MakeSession(peer);
    const std::int64_t id = s->PostAndBegin("Input.press", {{"x", 1}}, "Input.release", {{"x", 1}}, "S1");
    // SendTogether notes the group's size once and then passes each text through Send, so one
    // group of 2 stands beside two entries in sent.
    EXPECT_EQ(peer.together, (std::vector<std::size_t>{2}));
    ASSERT_EQ(peer.sent.size(), 2u);
    EXPECT_EQ(peer.sent[0], (Json{{"id", 1}, {"method", "Input.press"}, {"params", {{"x", 1}}}, {"sessionId", "S1"}}));
    EXPECT_EQ(peer.sent[1], (Json{{"id", 2}, {"method", "Input.release"}, {"params", {{"x", 1}}}, {"sessionId", "S1"}}));
    // The id handed back is the second command's. Reply 1 is queued ahead of reply 2, so Await(2)
    // has to read past an answer that nobody waits for.
    EXPECT_EQ(id, 2);
    EXPECT_EQ(s->Await(id), (Json{{"echo", "Input.release"}}));
    // The first one's answer was nobody's: a later call gets its own.
    EXPECT_EQ(s->Call("Next"), (Json{{"echo", "Next"}}));
    // A closed connection fails the pair as it fails a single command.
    peer.remote_closed = true;
    // The scripted Send throws a plain runtime_error here; the session must turn it into its own
    // error of kind Closed.
    EXPECT_EQ(KindOf([&] { s->PostAndBegin("A", {}, "B", {}); }), Error::Kind::Closed);
    EXPECT_FALSE(s->IsOpen());
}

TEST(DevToolsSession, AnsweredSaysWhetherAReplyIsInWithoutWaiting) {
    Peer peer;
    auto s = MakeSession(peer);
    const std::int64_t id = s->Begin("Slow");
    // The scripted clock moves only when Receive finds the queue empty, and then by the wait it
    // was given. An unchanged clock therefore shows that Answered asked for no waiting time.
    const std::uint32_t before = peer.clock;
    EXPECT_FALSE(s->Answered(id));
    EXPECT_EQ(peer.clock, before);  // no time spent waiting
    // Queued ahead of the reply, so Answered must read through the event to find the answer behind
    // it.
    peer.Event("Page.loadEventFired");
    peer.Reply(id, {{"done", true}});
    EXPECT_TRUE(s->Answered(id));
    // Answered only looks: the reply stays with the session until Await collects it.
    EXPECT_EQ(s->Await(id), (Json{{"done", true}}));
    EXPECT_EQ(s->TakeEvents().size(), 1u);  // the event read on the way is kept
}

TEST(DevToolsSession, RepliesOutOfOrderReachTheirOwnCallersAcrossANestedCall) {
    // The outer command's reply comes while a command started from inside the pump waits, and
    // before that command's own reply; a reply nobody waits for is dropped.
    Peer peer;
    // Declared before the callbacks because the pump captures it by reference and uses it only
    // once MakeSession has filled it.
    std::unique_ptr<kit::devtools::Session> s;
    Json inner;
    bool nested = false;
    // Outer gets no answer when it is sent, which keeps it waiting until the pump starts Inner.
    peer.on_send = [&](const Json& c) {
        if (c["method"] == "Inner") {
            // Outer has id 1 and Inner id 2, so the queue reads 999, 1, 2. Inner's wait drops 999,
            // keeps 1 for Outer, and returns with 2; Outer then finds its reply already read.
            peer.Reply(999, {{"who", "nobody"}});
            peer.Reply(1, {{"who", "outer"}});
            peer.Reply(c["id"], {{"who", "inner"}});
        }
    };
    s = MakeSession(peer, [&] {
        // The pump also runs while Inner waits; without this guard each run would start another
        // Inner inside the last one.
        if (nested) return;
        nested = true;
        inner = s->Call("Inner");
    });
    EXPECT_EQ(s->Call("Outer"), (Json{{"who", "outer"}}));
    EXPECT_EQ(inner, (Json{{"who", "inner"}}));
    EXPECT_TRUE(s->TakeEvents().empty());
}

TEST(DevToolsSession, EventsBetweenRepliesAreKeptInOrderOrHandedToTheHandler) {
    Peer peer;
    peer.on_send = [&](const Json& c) {
        peer.Event("Target.targetCreated", {{"n", 1}});
        // Text that does not parse must be skipped without failing the call or losing the events
        // around it.
        peer.incoming.push_back("not json at all {");
        peer.Event("Target.targetCreated", {{"n", 2}});
        peer.Reply(c["id"], Json::object());
        peer.Event("Target.detachedFromTarget", {{"n", 3}});
    };
    auto s = MakeSession(peer);
    s->Call("A");
    auto events = s->TakeEvents();
    // The call stops reading at its own reply, so the event with n = 3 is still in the transport's
    // queue and only 1 and 2 are kept.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["params"]["n"], 1);
    EXPECT_EQ(events[1]["params"]["n"], 2);
    s->Drain();  // what came after the reply
    events = s->TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["method"], "Target.detachedFromTarget");

    // A handler gets them as they come and may itself send commands.
    std::vector<int> seen;
    s->on_event = [&](const Json& e) {
        seen.push_back(e["params"]["n"]);
        // Each command sent makes the peer queue three more events, so posting on every event
        // would never come to an end. Only the first one posts.
        if (seen.size() == 1) s->Post("FromHandler");
    };
    // The post happens while B's first event is handled, so FromHandler's messages line up behind
    // all of B's. The call ends at B's reply, and Drain reads B's third event and the whole second
    // batch.
    s->Call("B");
    s->Drain();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 1, 2, 3}));  // B's own events and FromHandler's
    EXPECT_TRUE(s->TakeEvents().empty());
}

TEST(DevToolsSession, ASelectiveTakeLeavesTheOtherEventsInTheirOrder) {
    Peer peer;
    auto s = MakeSession(peer);
    const char* methods[] = {"Runtime.bindingCalled", "Target.detachedFromTarget", "Runtime.consoleAPICalled",
                             "Target.detachedFromTarget", "Runtime.bindingCalled"};
    int n = 0;
    // n is the event's position, 0 to 4, so the checks below can tell events with the same method
    // apart.
    for (const char* m : methods) peer.Event(m, {{"n", n++}});
    s->Drain();
    // The filter picks positions 0 and 4 and removes them; 1, 2 and 3 must stay, still in the
    // order of arrival.
    auto mine = s->TakeEvents([](const Json& e) { return e["method"] == "Runtime.bindingCalled"; });
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["params"]["n"], 0);
    EXPECT_EQ(mine[1]["params"]["n"], 4);
    auto rest = s->TakeEvents();
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0]["params"]["n"], 1);
    EXPECT_EQ(rest[1]["params"]["n"], 2);
    EXPECT_EQ(rest[2]["params"]["n"], 3);
}

TEST(DevToolsSession, KeptEventsAreBoundedTheOldestGo) {
    Peer peer;
    kit::devtools::SessionOptions o;
    // MakeSession has no parameter for this option, so the options and the session are put
    // together by hand.
    o.max_events = 3;
    o.now = [&] { return peer.clock; };
    kit::devtools::Session s(std::make_unique<devtoolstest::ScriptedTransport>(peer), o);
    for (int i = 0; i < 10; ++i) peer.Event("E", {{"n", i}});
    s.Drain();
    auto events = s.TakeEvents();
    ASSERT_EQ(events.size(), 3u);
    // Of n = 0 to 9 with room for three, 0 to 6 are pushed out and 7, 8 and 9 remain.
    EXPECT_EQ(events.front()["params"]["n"], 7);
}

TEST(DevToolsSession, AnErrorReplyThrowsItsCodeAndMessageAndTheSessionGoesOn) {
    Peer peer;
    peer.on_send = [&](const Json& c) {
        if (c["method"] == "Bad")
            peer.ErrorReply(c["id"], -32000, "Cannot find context with specified id");
        else
            peer.Reply(c["id"], {{"ok", true}});
    };
    auto s = MakeSession(peer);
    // Caught by hand instead of through KindOf, because the code and the message are checked as
    // well as the kind.
    try {
        s->Call("Bad");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Reply);
        EXPECT_EQ(e.code(), -32000);
        EXPECT_STREQ(e.what(), "Cannot find context with specified id");
    }
    // An error reply ends only the command it answers; the connection stays usable.
    EXPECT_TRUE(s->IsOpen());
    EXPECT_EQ(s->Call("Good"), (Json{{"ok", true}}));
}

// Limits are in milliseconds of the scripted clock. A call_limit of 0 means the session's limit
// applies; any other value here replaces it.
struct LimitCase {
    const char* what;
    std::uint32_t session_limit, call_limit, expected;
};

// gtest finds this overload through the parameter's namespace and prints the case by its
// description instead of its raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class DevToolsTimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DevToolsTimeLimit, AReplyThatNeverComesEndsTheCallAtItsLimitWhileThePumpRuns) {
    const LimitCase c = GetParam();
    Peer peer;
    // Compared below with the limit divided by 15: at least 133 runs for 2000 ms, 20 for 300 and 3
    // for 50.
    int pumps = 0;
    auto s = MakeSession(peer, [&] { ++pumps; }, c.session_limit);
    EXPECT_EQ(KindOf([&] { s->Call("Hang", Json::object(), {}, c.call_limit); }), Error::Kind::TimeLimit);
    // The clock started at 0, so its reading is the time the call waited.
    EXPECT_GE(peer.clock, c.expected);
    EXPECT_LT(peer.clock, c.expected + 15);  // no wait outlasts the limit by more than a slice
    // The window is pumped all along, not once at the end.
    EXPECT_GE(pumps, static_cast<int>(c.expected / 15));
    // The reply that comes late is dropped; the next command gets its own.
    peer.Reply(1, {{"late", true}});
    // Installed only now, so that Hang went unanswered. The late reply to id 1 is ahead in the
    // queue, and Next, with id 2, must not take it.
    peer.on_send = [&](const Json& cmd) { peer.Reply(cmd["id"], {{"late", false}}); };
    EXPECT_EQ(s->Call("Next"), (Json{{"late", false}}));
}

INSTANTIATE_TEST_SUITE_P(Limits, DevToolsTimeLimit,
                         ::testing::Values(LimitCase{"the session's limit", 2000, 0, 2000},
                                           LimitCase{"the call's own limit", 2000, 300, 300},
                                           LimitCase{"a short session limit", 50, 0, 50}));

TEST(DevToolsSession, TheTimeLimitHoldsAcrossAClockWrap) {
    Peer peer;
    // This is 256 ms before the 32-bit clock wraps, so the 1000 ms limit ends at reading 744.
    // Comparing the clock with start plus limit would end the wait at once; the unsigned
    // difference stays right across the wrap.
    peer.clock = 0xFFFFFF00u;
    auto s = MakeSession(peer, {}, 1000);
    EXPECT_EQ(KindOf([&] { s->Call("Hang"); }), Error::Kind::TimeLimit);
    // Exactly 1000, so the last wait must not run past the time that is left.
    EXPECT_EQ(peer.clock - 0xFFFFFF00u, 1000u);
}

TEST(DevToolsSession, ASocketClosedWhileWaitingFailsThisAndEveryLaterCommandAtOnce) {
    Peer peer;
    // The flag goes up after the command was recorded, so the send succeeds and it is the
    // following Receive that throws.
    peer.on_send = [&](const Json&) { peer.remote_closed = true; };
    auto s = MakeSession(peer);
    EXPECT_EQ(KindOf([&] { s->Call("A"); }), Error::Kind::Closed);
    EXPECT_FALSE(s->IsOpen());
    EXPECT_EQ(peer.clock, 0u);  // no time limit waited out
    const auto sent = peer.sent.size();
    EXPECT_EQ(KindOf([&] { s->Call("B"); }), Error::Kind::Closed);
    EXPECT_EQ(KindOf([&] { s->Post("C"); }), Error::Kind::Closed);
    EXPECT_EQ(peer.sent.size(), sent);
}

TEST(DevToolsSession, ASendThatFailsClosesTheSession) {
    Peer peer;
    // Set before the first command, so here the failure comes from Send and not from a wait.
    peer.remote_closed = true;
    auto s = MakeSession(peer);
    EXPECT_EQ(KindOf([&] { s->Call("A"); }), Error::Kind::Closed);
    EXPECT_FALSE(s->IsOpen());
}

TEST(DevToolsSession, ANestedCallThatSeesTheSocketCloseFailsTheOuterOneToo) {
    Peer peer;
    std::unique_ptr<kit::devtools::Session> s;
    bool nested = false;
    // Starts as a kind other than the expected one, so the check at the end also proves that the
    // nested call ran.
    Error::Kind inner = Error::Kind::Reply;
    s = MakeSession(peer, [&] {
        if (nested) return;
        nested = true;
        // Outer has already been sent by now. Inner's failure is caught inside the pump, so Outer
        // must learn of the closed socket from the session, not from an exception passing through
        // it.
        peer.remote_closed = true;
        inner = KindOf([&] { s->Call("Inner"); });
    });
    EXPECT_EQ(KindOf([&] { s->Call("Outer"); }), Error::Kind::Closed);
    EXPECT_EQ(inner, Error::Kind::Closed);
}

TEST(DevToolsSession, AHugeReplyArrivesWhole) {
    Peer peer;
    std::string big(24u << 20, 'x');
    // 24 MiB of one letter would hide a lost or swapped piece. A marker every 4099 bytes changes
    // from one to the next (a, r, i and so on) and does not line up with power-of-two buffer
    // sizes.
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
    peer.on_send = [&](const Json& c) {
        // An event just as large goes ahead of the reply, so both paths carry the full size.
        peer.Event("Big.event", {{"data", big}});
        peer.Reply(c["id"], {{"result", {{"value", big}}}});
    };
    auto s = MakeSession(peer);
    const Json r = s->Call("Runtime.evaluate");
    EXPECT_EQ(r["result"]["value"].get_ref<const std::string&>(), big);
    EXPECT_EQ(s->TakeEvents().at(0)["params"]["data"].get_ref<const std::string&>().size(), big.size());
}

TEST(DevToolsSession, ClosingEndsTheConnection) {
    Peer peer;
    auto s = MakeSession(peer);
    s->Close();
    EXPECT_TRUE(peer.closed_by_us);
    // A session closed from this side refuses commands with the same kind as one whose peer went
    // away.
    EXPECT_EQ(KindOf([&] { s->Call("A"); }), Error::Kind::Closed);
}

TEST(DevToolsSession, ItsErrorsAreSwallowedByTheGuardedStep) {
    Peer peer;
    auto s = MakeSession(peer, {}, 10);
    // Nothing answers, so the call runs into its 10 ms limit; Attempt must turn that error into
    // false and let nothing escape.
    EXPECT_FALSE(kit::Attempt([&] { s->Call("Hang"); }));
}

}  // namespace
