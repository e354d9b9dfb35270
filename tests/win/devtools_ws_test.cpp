// The two WebSocket transports (WinHTTP's and our own over a loopback socket) and the DevTools
// session on them, under Wine, against Debian's real Chromium (started by
// tests/e2e/devtools_win_run.py, which passes its port and path); our own client also against a
// small server here that breaks the protocol's rules in the ways a client must refuse.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/devtools/session.h"
#include "kit/win/websocket.h"
#include "kit/win/worker.h"

namespace {

using kit::devtools::Error;
using kit::devtools::Json;

// A result of 0 stands for an unset variable, and also for text without leading digits, since atoi
// gives 0 for it. Browser::SetUp turns that 0 into a message on how to start the test.
std::uint16_t Port() {
    const char* p = std::getenv("KORVIX_CDP_PORT");
    return p ? static_cast<std::uint16_t>(std::atoi(p)) : 0;
}
std::string BrowserPath() {
    const char* p = std::getenv("KORVIX_CDP_PATH");
    return p ? p : "";
}

// Names other than "winhttp" fall through to the loopback connector. The pump moves into whichever
// connector is built; the empty default serves tests that do not count pump calls.
std::unique_ptr<kit::devtools::Connector> MakeConnector(const std::string& which, std::function<void()> pump = {}) {
    if (which == "winhttp") return std::make_unique<kit::win::WinHttpConnector>(std::move(pump));
    return std::make_unique<kit::win::LoopbackConnector>(std::move(pump));
}

struct Browser : ::testing::TestWithParam<const char*> {
    // Declared first so that the counter exists before the connector, whose callback writes to it
    // through this. Members are destroyed in reverse, so the session goes before the connector
    // that opened its transport.
    int pumps = 0;
    std::unique_ptr<kit::devtools::Connector> connector = MakeConnector(GetParam(), [this] { ++pumps; });
    std::unique_ptr<kit::devtools::Session> session;

    void SetUp() override {
        ASSERT_NE(Port(), 0) << "run through tests/e2e/devtools_win_run.py";
        auto t = connector->Open(Port(), BrowserPath(), 5000);
        // A failed assertion in SetUp keeps the test body from running, so the tests may use
        // session without checking it for null.
        ASSERT_NE(t, nullptr);
        kit::devtools::SessionOptions o;
        // The cast keeps the low 32 bits of the tick count, which start over at zero after about
        // 49.7 days of uptime.
        o.now = [] { return static_cast<std::uint32_t>(GetTickCount64()); };
        // The session's pump and the connector's add to the same counter, so a test that wants the
        // count for one command must zero it first.
        o.pump = [this] { ++pumps; };
        o.time_limit_ms = 10000;
        session = std::make_unique<kit::devtools::Session>(std::move(t), o);
    }

    // A new blank page, attached in flat mode; returns its session id.
    std::string NewPage() {
        const Json created = session->Call("Target.createTarget", {{"url", "about:blank"}});
        // The targetId from the first reply names the page to attach to. The sessionId that comes
        // back is what tests hand to Call as its third argument, to address the page instead of
        // the browser.
        const Json attached =
            session->Call("Target.attachToTarget", {{"targetId", created["targetId"]}, {"flatten", true}});
        return attached["sessionId"];
    }
};

TEST_P(Browser, TheBrowserAnswersOverItsWebSocket) {
    const Json version = session->Call("Browser.getVersion");
    // A substring is looked for, so a headless build, which reports itself as HeadlessChrome,
    // passes too.
    EXPECT_NE(version["product"].get<std::string>().find("Chrome"), std::string::npos) << version.dump();
    const Json targets = session->Call("Target.getTargets");
    EXPECT_TRUE(targets["targetInfos"].is_array());
}

TEST_P(Browser, ACommandThatTakesAWhileKeepsTheCallersPumpRunning) {
    const std::string page = NewPage();
    // Opening the page has already gone through the pump, so the counter restarts here and the
    // check below sees just the 300 ms evaluation.
    pumps = 0;
    const Json r = session->Call(
        "Runtime.evaluate",
        {{"expression", "new Promise(r => setTimeout(() => r(7), 300))"}, {"awaitPromise", true}, {"returnByValue", true}},
        page);
    EXPECT_EQ(r["result"]["value"], 7);
    // The window was pumped while the reply was awaited (how often depends on the machine's load).
    EXPECT_GE(pumps, 2);
}

TEST_P(Browser, AHungPageIsCutOffAtTheTimeLimitAndCanBeFreedAfterwards) {
    const std::string page = NewPage();
    try {
        // The loop gives the browser nothing to reply with, so the call can end just by its own
        // 500 ms limit, well before the session's 10000 ms. ADD_FAILURE is reached if the call
        // returns after all.
        session->Call("Runtime.evaluate", {{"expression", "while (true) {}"}}, page, 500);
        ADD_FAILURE() << "the loop returned";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::TimeLimit);
    }
    // The browser itself still answers, and the page runs again once its script is ended.
    EXPECT_TRUE(session->Call("Target.getTargets")["targetInfos"].is_array());
    // Nothing is checked here; whether the script really ended shows in the retries below, where
    // the page has to evaluate something again.
    session->Post("Runtime.terminateExecution", Json::object(), page);
    Json r;
    // The termination may take a moment, so there are up to 20 tries of at most 1000 ms each. A
    // try that throws leaves r null and the loop goes on; the first reply fills r and ends it.
    for (int i = 0; i < 20 && r.is_null(); ++i)
        kit::Attempt([&] { r = session->Call("Runtime.evaluate", {{"expression", "6*7"}, {"returnByValue", true}}, page, 1000); });
    ASSERT_FALSE(r.is_null());
    EXPECT_EQ(r["result"]["value"], 42);
}

TEST_P(Browser, AMessageOfTwentyMegabytesArrivesWhole) {
    const std::string page = NewPage();
    // The 16 characters repeated 20 * 65536 times make 20,971,520 bytes, and the final dot makes
    // 20,971,521. The odd last byte shows up a message cut at a round block size.
    const Json r = session->Call(
        "Runtime.evaluate", {{"expression", "'0123456789abcdef'.repeat(20 * 65536) + '.'"}, {"returnByValue", true}}, page);
    // The reference points into r and avoids copying the twenty megabytes; r has to stay alive and
    // unchanged while v is used.
    const std::string& v = r["result"]["value"].get_ref<const std::string&>();
    ASSERT_EQ(v.size(), 20u * 1024 * 1024 + 1);
    // The last 17 characters are one whole repeat and the dot, so lost or shifted bytes near the
    // end show here even if the size is right.
    EXPECT_EQ(v.substr(v.size() - 17), "0123456789abcdef.");
}

TEST_P(Browser, ErrorRepliesComeBackAsErrorsAndTheSessionGoesOn) {
    try {
        session->Call("Target.attachToTarget", {{"targetId", "no-such-target"}, {"flatten", true}});
        ADD_FAILURE() << "attached to nothing";
    } catch (const Error& e) {
        // The kind separates a refusal sent by the browser from a time limit; a Reply error leaves
        // the connection usable, which the two checks after it confirm.
        EXPECT_EQ(e.kind(), Error::Kind::Reply);
    }
    EXPECT_TRUE(session->IsOpen());
    EXPECT_TRUE(session->Call("Target.getTargets").contains("targetInfos"));
}

TEST_P(Browser, ClosingTheSocketEndsTheSession) {
    session->Close();
    EXPECT_FALSE(session->IsOpen());
    // Attempt returns false when its function throws, so this expects the call on a closed session
    // to fail with an exception.
    EXPECT_FALSE(kit::Attempt([&] { session->Call("Target.getTargets"); }));
}

TEST_P(Browser, TheVersionPageNamesTheSameSocketPath) {
    const auto body = connector->Get(Port(), "/json/version", 5000);
    ASSERT_TRUE(body.has_value());
    const Json v = Json::parse(*body);
    const std::string url = v["webSocketDebuggerUrl"];
    // The URL has scheme, host and port in front, so the part from "/devtools/" on is compared
    // with the path from the environment. If that text were missing, substr would throw at npos
    // and fail the test.
    EXPECT_EQ(url.substr(url.find("/devtools/")), BrowserPath());
}

// Both transports pass every test on the real browser.
INSTANTIATE_TEST_SUITE_P(Transports, Browser, ::testing::Values("winhttp", "loopback"));

// A socket listening on a free loopback port (Winsock started for it; the caller ends both).
SOCKET ListenOnLoopback(int backlog, std::uint16_t& port) {
    // Winsock counts its startups per process, so each call here needs one WSACleanup;
    // SilentServer and FrameServer make it in their destructors.
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is still zero from the initialiser, which asks the system to pick a free
    // port. Parallel runs therefore do not fight over a fixed number.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(s, backlog);
    int len = sizeof(a);
    // Reads the chosen port back into the same structure; it is in network byte order, hence
    // ntohs. The port is known before this returns, so a client can connect at once.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

// A loopback socket that listens and never answers: the connection is taken by the system's
// backlog, the upgrade request goes out, and no reply ever comes.
struct SilentServer {
    SOCKET s = INVALID_SOCKET;
    std::uint16_t port = 0;
    SilentServer() { s = ListenOnLoopback(4, port); }
    ~SilentServer() {
        closesocket(s);
        WSACleanup();
    }
};

// A fixture apart from Browser, whose SetUp needs a running Chromium; these tests bring their own
// server and need just the transport's name.
struct Connectors : ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Transports, Connectors, ::testing::Values("winhttp", "loopback"));

TEST_P(Connectors, AServerThatNeverAnswersIsCutOffAtTheTimeLimit) {
    SilentServer server;
    ASSERT_NE(server.port, 0);
    int pumps = 0;
    auto c = MakeConnector(GetParam(), [&] { ++pumps; });
    EXPECT_EQ(c->Open(server.port, "/devtools/browser/x", 400), nullptr);
    EXPECT_FALSE(c->Get(server.port, "/json/version", 400).has_value());
    // One counter covers both requests above, each cut off after 400 ms, so the two pump calls may
    // come from either of them.
    EXPECT_GE(pumps, 2);  // the caller's window went on meanwhile
}

TEST_P(Connectors, APortNobodyListensOnGivesNoSocket) {
    SilentServer server;
    const std::uint16_t port = server.port;
    // The port was handed out by the system a moment ago, so closing its listener leaves a number
    // that is valid and has nobody behind it.
    closesocket(server.s);
    // Marks the socket as closed, so the destructor does not close the same handle value a second
    // time, when it might already belong to something else.
    server.s = INVALID_SOCKET;
    auto c = MakeConnector(GetParam());
    EXPECT_EQ(c->Open(port, "/devtools/browser/x", 3000), nullptr);
}

TEST_P(Connectors, PathsThatAreNotPlainAreRefusedBeforeAnyConnection) {
    SilentServer server;  // would take the connection if one were made
    auto c = MakeConnector(GetParam());
    // The cases are an empty path, one without the leading slash, one with a space, which would
    // end the path early in the request line, and one whose line break would add a header of its
    // own.
    for (const char* bad : {"", "devtools/browser", "/a b", "/a\r\nHost: evil"})
        EXPECT_EQ(c->Open(server.port, bad, 300), nullptr) << bad;
}

TEST(WebSocketAccept, IsTheKeysDigestAsTheProtocolDefinesIt) {
    // The first pair is the protocol's own example; the others were made with Python's hashlib.
    const std::pair<const char*, const char*> cases[] = {
        {"dGhlIHNhbXBsZSBub25jZQ==", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
        {"AQIDBAUGBwgJCgsMDQ4PEA==", "C/0nmHhBztSRGR1CwL6Tf4ZjwpY="},
        {"x3JJHMbDL1EzLkh9GBhXDw==", "HSmrc0sMlYUkAGmm5OPpG2HaGWk="},
    };
    for (const auto& [key, accept] : cases) EXPECT_EQ(kit::win::WebSocketAccept(key), accept) << key;
}

// One connection's worth of a WebSocket server on 127.0.0.1: reads the upgrade request, answers
// with what `answer` makes of it (the client's key given), sends `frames`, and then keeps every
// byte the client sends until the client goes.
struct FrameServer {
    // The thread sets peer under m and leaves closing it to the destructor, so the handle stays
    // valid for the shutdown there.
    SOCKET listener = INVALID_SOCKET, peer = INVALID_SOCKET;
    std::uint16_t port = 0;
    std::thread thread;
    std::mutex m;
    // Both strings and gone are shared between the server thread and the test, and are read and
    // written under m.
    std::string request, received;
    bool gone = false;

    FrameServer(std::function<std::string(const std::string& key)> answer, std::string frames) {
        // Listening starts before the thread does, so port is set and connections are queued by
        // the time the constructor returns.
        listener = ListenOnLoopback(1, port);
        thread = std::thread([this, answer, frames] {
            // Blocks until a client connects or the destructor closes the listener; in the second
            // case accept fails and the thread ends without a peer.
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            {
                std::lock_guard<std::mutex> lock(m);
                peer = c;
            }
            std::string in;
            char buf[4096];
            while (in.find("\r\n\r\n") == std::string::npos) {
                const int got = recv(c, buf, sizeof buf, 0);
                if (got <= 0) break;
                in.append(buf, got);
            }
            std::string key;
            const auto at = in.find("Sec-WebSocket-Key: ");
            // 19 is the length of "Sec-WebSocket-Key: ". The key runs from there to the end of its
            // line, hence the line end's position less at and less 19.
            if (at != std::string::npos) key = in.substr(at + 19, in.find("\r\n", at) - at - 19);
            // Answer and frames go out in one send, so the first frames can reach the client in
            // the same read as the headers. A client that drops what follows the blank line loses
            // them.
            const std::string out = answer(key) + frames;
            send(c, out.data(), static_cast<int>(out.size()), 0);
            {
                std::lock_guard<std::mutex> lock(m);
                // The 4 takes in the blank line that ends the headers. Whatever followed it in the
                // same reads is already frame data and starts off received.
                request = in.substr(0, in.find("\r\n\r\n") + 4);
                received = in.substr(request.size());
            }
            for (;;) {
                // The wait for data happens without the lock; holding m here would block
                // ReceivedWhen for as long as the client is silent.
                const int got = recv(c, buf, sizeof buf, 0);
                std::lock_guard<std::mutex> lock(m);
                if (got <= 0) {
                    gone = true;
                    break;
                }
                received.append(buf, got);
            }
        });
    }
    ~FrameServer() {
        // The order matters: closing the listener frees a waiting accept, shutting the peer down
        // frees a waiting recv, and only then can join return. The peer is closed after the join,
        // when the thread no longer uses it.
        closesocket(listener);
        {
            std::lock_guard<std::mutex> lock(m);
            if (peer != INVALID_SOCKET) shutdown(peer, SD_BOTH);
        }
        thread.join();
        if (peer != INVALID_SOCKET) closesocket(peer);
        WSACleanup();
    }
    // Waits (up to 5 s) until `done` holds for what the client sent; returns it then.
    std::string ReceivedWhen(const std::function<bool(const std::string&)>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m);
                // The predicate runs with m held, so it may read gone but must not lock m itself.
                // After the time limit the bytes so far are returned, so callers check the content
                // again.
                if (done(received) || std::chrono::steady_clock::now() > end) return received;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

std::string Upgrade(const std::string& key) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           kit::win::WebSocketAccept(key) + "\r\n\r\n";
}

// A server's frame: unmasked, its length in the shortest form.
std::string Frame(unsigned char first, const std::string& payload) {
    std::string f(1, static_cast<char>(first));
    // A length below 126 fits the second byte. Longer ones put the marker 126 there and the length
    // in two bytes, high one first: 300 becomes 126, 0x01, 0x2C. Payloads must stay below 65536.
    if (payload.size() < 126) f += static_cast<char>(payload.size());
    else f += static_cast<char>(126), f += static_cast<char>(payload.size() >> 8), f += static_cast<char>(payload.size() & 0xFF);
    return f + payload;
}

struct ClientFrame {
    // The final-fragment bit and the opcode together, as sent: 0x81 is a whole text, 0x88 a close,
    // 0x8A a pong.
    unsigned char first = 0;
    bool masked = false;
    std::string payload;
};
// The client's frames in `bytes`, unmasked; stops at an incomplete one.
std::vector<ClientFrame> ClientFrames(const std::string& bytes) {
    std::vector<ClientFrame> out;
    std::size_t at = 0;
    while (at + 2 <= bytes.size()) {
        ClientFrame f;
        f.first = static_cast<unsigned char>(bytes[at]);
        f.masked = bytes[at + 1] & 0x80;
        std::size_t n = bytes[at + 1] & 0x7F, head = 2;
        if (n == 126) {
            if (at + 4 > bytes.size()) break;
            // The casts keep bytes from 0x80 up from turning negative before they are combined.
            n = static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
            head = 4;
        } else if (n == 127) {
            if (at + 10 > bytes.size()) break;
            n = 0;
            // Eight length bytes, highest first. For 70000 the last three are 0x01, 0x11, 0x70,
            // and the loop builds 0x11170 from them.
            for (int i = 0; i < 8; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + 2 + i]);
            head = 10;
        }
        const std::size_t mask_at = at + head;
        const std::size_t data_at = mask_at + (f.masked ? 4 : 0);
        // A frame whose data has not all come is left out. ReceivedWhen parses the grown buffer
        // again from the start, so a later round picks it up whole.
        if (data_at + n > bytes.size()) break;
        for (std::size_t i = 0; i < n; ++i)
            f.payload += static_cast<char>(bytes[data_at + i] ^ (f.masked ? bytes[mask_at + i % 4] : 0));
        out.push_back(f);
        at = data_at + n;
    }
    return out;
}

// Reads messages until the connection ends (true) or `limit_ms` passes (false).
bool EndsWithoutMessages(kit::devtools::Transport& t, std::vector<std::string>& got, int limit_ms = 3000) {
    const ULONGLONG end = GetTickCount64() + limit_ms;
    while (GetTickCount64() < end) {
        try {
            // An empty result means that nothing came within 50 ms, and the loop goes on. An
            // exception is taken as the end of the connection; messages before it stay in got for
            // the caller to judge.
            if (auto m = t.Receive(50)) got.push_back(*m);
        } catch (const std::exception&) {
            return true;
        }
    }
    return false;
}

TEST(LoopbackConnector, UpgradeAnswersThatAreNotRightGiveNoSocket) {
    // Each answer breaks one thing, so a refusal can be put down to that. The last one sends 20000
    // characters without a line end, which must not be read as headers.
    const std::pair<const char*, std::function<std::string(const std::string&)>> cases[] = {
        {"accept made from another key", [](const std::string&) { return Upgrade("AQIDBAUGBwgJCgsMDQ4PEA=="); }},
        {"no accept", [](const std::string&) {
             return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
         }},
        {"not switching", [](const std::string& k) {
             std::string a = Upgrade(k);
             return "HTTP/1.1 200 OK" + a.substr(a.find("\r\n"));
         }},
        {"another protocol", [](const std::string& k) {
             std::string a = Upgrade(k);
             // The search is case-sensitive, so it finds the value of the Upgrade header and not
             // the WebSocket in Sec-WebSocket-Accept.
             a.replace(a.find("websocket"), 9, "h2c");
             return a;
         }},
        {"an extension we did not ask for", [](const std::string& k) {
             std::string a = Upgrade(k);
             // Dropping the last two characters removes the blank line but keeps the end of the
             // accept header; the new header then brings its own blank line.
             return a.substr(0, a.size() - 2) + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
         }},
        {"headers without end", [](const std::string&) { return "HTTP/1.1 101 Switching Protocols\r\n" + std::string(20000, 'x'); }},
    };
    for (const auto& [name, answer] : cases) {
        FrameServer server(answer, "");
        kit::win::LoopbackConnector c;
        EXPECT_EQ(c.Open(server.port, "/devtools/browser/x", 2000), nullptr) << name;
    }
}

TEST(LoopbackConnector, TheRequestAsksForVersion13OnTheLoopbackHostAndTheGivenPath) {
    FrameServer server(Upgrade, "");
    kit::win::LoopbackConnector c;
    auto t = c.Open(server.port, "/devtools/page/ABC", 2000);
    ASSERT_NE(t, nullptr);
    std::lock_guard<std::mutex> lock(server.m);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the request.
    EXPECT_EQ(server.request.rfind("GET /devtools/page/ABC HTTP/1.1\r\n", 0), 0u) << server.request;
    EXPECT_NE(server.request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n"), std::string::npos);
    EXPECT_NE(server.request.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
}

TEST(LoopbackConnector, FramesAServerMustNotSendEndTheConnection) {
    const std::string big(200, 'x');
    // First bytes: 0xC1 sets a reserved bit, 0x83 uses an unassigned opcode, 0x80 continues
    // nothing, 0x01 and 0x09 lack the final bit. The last case is a bare header announcing 2^40
    // bytes, so the refusal has to come from the length alone. Explicit sizes keep the zero bytes
    // in the strings.
    const std::pair<const char*, std::string> cases[] = {
        {"masked", std::string("\x81\x82\x01\x02\x03\x04", 6) + "ab"},
        {"reserved bit", Frame(0xC1, "hi")},
        {"unknown opcode", Frame(0x83, "hi")},
        {"continuation with nothing to continue", Frame(0x80, "hi")},
        {"text inside an unfinished text", Frame(0x01, "a") + Frame(0x81, "b")},
        {"split ping", Frame(0x09, "p")},
        {"ping longer than 125", Frame(0x89, big)},
        {"longer than a message may be", std::string("\x81\x7f\x00\x00\x01\x00\x00\x00\x00\x00", 10)},
    };
    for (const auto& [name, frames] : cases) {
        FrameServer server(Upgrade, frames);
        kit::win::LoopbackConnector c;
        auto t = c.Open(server.port, "/devtools/browser/x", 2000);
        ASSERT_NE(t, nullptr) << name;
        std::vector<std::string> got;
        EXPECT_TRUE(EndsWithoutMessages(*t, got)) << name;
        EXPECT_TRUE(got.empty()) << name << ": " << got.front();
    }
}

TEST(LoopbackConnector, FragmentsJoinPingsAreAnsweredAndOurFramesAreMasked) {
    const std::string long_text(300, 'L');
    // The ping sits between two fragments, which the protocol allows for control frames, so "hel"
    // and "lo" must still join. The binary frame must yield no message, leaving exactly two.
    FrameServer server(Upgrade, Frame(0x01, "hel") + Frame(0x89, "are you there") + Frame(0x80, "lo") +
                                    Frame(0x82, "binary is dropped") + Frame(0x81, long_text));
    kit::win::LoopbackConnector c;
    auto t = c.Open(server.port, "/devtools/browser/x", 2000);
    ASSERT_NE(t, nullptr);
    t->Send("{\"id\":1}");
    std::vector<std::string> got;
    for (int i = 0; i < 100 && got.size() < 2; ++i)
        if (auto m = t->Receive(50)) got.push_back(*m);
    EXPECT_EQ(got, (std::vector<std::string>{"hello", long_text}));
    const auto frames = ClientFrames(server.ReceivedWhen([](const std::string& r) { return ClientFrames(r).size() >= 2; }));
    ASSERT_EQ(frames.size(), 2u);
    // In whatever order the two threads wrote them: our text and the pong.
    std::map<unsigned char, std::string> by_kind;
    for (const auto& f : frames) {
        EXPECT_TRUE(f.masked);
        by_kind[f.first] = f.payload;
    }
    EXPECT_EQ(by_kind[0x81], "{\"id\":1}");
    EXPECT_EQ(by_kind[0x8A], "are you there");
}

TEST(LoopbackConnector, MessagesSentTogetherArriveWholeMaskedAndInTheirOrder) {
    FrameServer server(Upgrade, "");
    kit::win::LoopbackConnector c;
    auto t = c.Open(server.port, "/devtools/browser/x", 2000);
    ASSERT_NE(t, nullptr);
    const std::string long_text(70000, 'L');  // the 64-bit length form
    // The three messages need the three length forms: 8 bytes in the second byte itself, 300 in
    // two more bytes, 70000 in eight more.
    t->SendTogether({"{\"id\":1}", std::string(300, 'm'), long_text});
    const auto frames = ClientFrames(server.ReceivedWhen([](const std::string& r) { return ClientFrames(r).size() >= 3; }));
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        EXPECT_EQ(f.first, 0x81);
        EXPECT_TRUE(f.masked);
    }
    EXPECT_EQ(frames[0].payload, "{\"id\":1}");
    EXPECT_EQ(frames[1].payload, std::string(300, 'm'));
    EXPECT_EQ(frames[2].payload, long_text);
}

TEST(LoopbackConnector, AClosingServerIsAnsweredAndTheConnectionEnds) {
    // 0x03E8 is 1000, the protocol's code for a normal closure.
    const std::string code("\x03\xe8", 2);
    FrameServer server(Upgrade, Frame(0x81, "last") + Frame(0x88, code + "bye"));
    kit::win::LoopbackConnector c;
    auto t = c.Open(server.port, "/devtools/browser/x", 2000);
    ASSERT_NE(t, nullptr);
    std::vector<std::string> got;
    EXPECT_TRUE(EndsWithoutMessages(*t, got));
    EXPECT_EQ(got, std::vector<std::string>{"last"});
    const auto frames = ClientFrames(server.ReceivedWhen([](const std::string& r) { return !ClientFrames(r).empty(); }));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0x88);
    EXPECT_TRUE(frames[0].masked);
    // The answer carries the two code bytes without the server's reason text "bye".
    EXPECT_EQ(frames[0].payload, code);
}

TEST(LoopbackConnector, CuttingTheTransportEndsTheConnection) {
    FrameServer server(Upgrade, "");
    kit::win::LoopbackConnector c;
    auto t = c.Open(server.port, "/devtools/browser/x", 2000);
    ASSERT_NE(t, nullptr);
    t->Close();
    EXPECT_THROW(t->Receive(10), std::exception);
    EXPECT_THROW(t->Send("x"), std::exception);
    // The predicate ignores the bytes and waits for gone, which it may read because ReceivedWhen
    // holds m while calling it. The lock below is taken after that one is released.
    server.ReceivedWhen([&](const std::string&) { return server.gone; });
    std::lock_guard<std::mutex> lock(server.m);
    EXPECT_TRUE(server.gone);
}

TEST(WinHttpConnector, PathsThatAreNotPlainAreRefusedBeforeAnyConnection) {
    for (const char* bad : {"", "devtools/browser", "/a b", "/a\r\nHost: evil", "/\xe4\xb8\xad"})
        EXPECT_FALSE(kit::win::IsPlainPath(bad)) << bad;
    EXPECT_TRUE(kit::win::IsPlainPath("/devtools/browser/0b6e4f3a-7b1c-4a0e-9d4e-2f1c3a5b6c7d"));
}

// The connectors and the clock measurement each start a worker per request, often right after
// the previous one finished. Every one of them must run: a worker that never starts leaves its
// caller waiting out the whole time limit (seen with the runtime's detached threads under load).
TEST(StartDetached, EveryWorkerStartedBackToBackRuns) {
    constexpr int kWorkers = 500;
    int never_ran = 0;
    for (int i = 0; i < kWorkers; ++i) {
        // The worker holds its own share of the flag, so one that runs after the test gave up on
        // it still writes to live memory.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(kit::win::StartDetached([ran] { *ran = true; }));
        // Each worker is waited for before the next is started, so starts follow closely on
        // finishes; 10 seconds without the flag counts as never started.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*ran && std::chrono::steady_clock::now() < give_up) ::Sleep(0);
        if (!*ran) ++never_ran;
    }
    EXPECT_EQ(never_ran, 0);
}

}  // namespace
