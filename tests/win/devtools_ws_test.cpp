// The WinHTTP WebSocket transport and the DevTools session on it, under Wine, against Debian's
// real Chromium (started by tests/e2e/devtools_win_run.py, which passes its port and path).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/devtools/session.h"
#include "kit/win/websocket.h"

namespace {

using kit::devtools::Error;
using kit::devtools::Json;

std::uint16_t Port() {
    const char* p = std::getenv("KORVIX_CDP_PORT");
    return p ? static_cast<std::uint16_t>(std::atoi(p)) : 0;
}
std::string BrowserPath() {
    const char* p = std::getenv("KORVIX_CDP_PATH");
    return p ? p : "";
}

struct Browser : ::testing::Test {
    int pumps = 0;
    kit::win::WinHttpConnector connector{[this] { ++pumps; }};
    std::unique_ptr<kit::devtools::Session> session;

    void SetUp() override {
        ASSERT_NE(Port(), 0) << "run through tests/e2e/devtools_win_run.py";
        auto t = connector.Open(Port(), BrowserPath(), 5000);
        ASSERT_NE(t, nullptr);
        kit::devtools::SessionOptions o;
        o.now = [] { return static_cast<std::uint32_t>(GetTickCount64()); };
        o.pump = [this] { ++pumps; };
        o.time_limit_ms = 10000;
        session = std::make_unique<kit::devtools::Session>(std::move(t), o);
    }

    // A new blank page, attached in flat mode; returns its session id.
    std::string NewPage() {
        const Json created = session->Call("Target.createTarget", {{"url", "about:blank"}});
        const Json attached =
            session->Call("Target.attachToTarget", {{"targetId", created["targetId"]}, {"flatten", true}});
        return attached["sessionId"];
    }
};

TEST_F(Browser, TheBrowserAnswersOverItsWebSocket) {
    const Json version = session->Call("Browser.getVersion");
    EXPECT_NE(version["product"].get<std::string>().find("Chrome"), std::string::npos) << version.dump();
    const Json targets = session->Call("Target.getTargets");
    EXPECT_TRUE(targets["targetInfos"].is_array());
}

TEST_F(Browser, ACommandThatTakesAWhileKeepsTheCallersPumpRunning) {
    const std::string page = NewPage();
    pumps = 0;
    const Json r = session->Call(
        "Runtime.evaluate",
        {{"expression", "new Promise(r => setTimeout(() => r(7), 300))"}, {"awaitPromise", true}, {"returnByValue", true}},
        page);
    EXPECT_EQ(r["result"]["value"], 7);
    // The window was pumped while the reply was awaited (how often depends on the machine's load).
    EXPECT_GE(pumps, 2);
}

TEST_F(Browser, AHungPageIsCutOffAtTheTimeLimitAndCanBeFreedAfterwards) {
    const std::string page = NewPage();
    try {
        session->Call("Runtime.evaluate", {{"expression", "while (true) {}"}}, page, 500);
        ADD_FAILURE() << "the loop returned";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::TimeLimit);
    }
    // The browser itself still answers, and the page runs again once its script is ended.
    EXPECT_TRUE(session->Call("Target.getTargets")["targetInfos"].is_array());
    session->Post("Runtime.terminateExecution", Json::object(), page);
    Json r;
    for (int i = 0; i < 20 && r.is_null(); ++i)
        kit::Attempt([&] { r = session->Call("Runtime.evaluate", {{"expression", "6*7"}, {"returnByValue", true}}, page, 1000); });
    ASSERT_FALSE(r.is_null());
    EXPECT_EQ(r["result"]["value"], 42);
}

TEST_F(Browser, AMessageOfTwentyMegabytesArrivesWhole) {
    const std::string page = NewPage();
    const Json r = session->Call(
        "Runtime.evaluate", {{"expression", "'0123456789abcdef'.repeat(20 * 65536) + '.'"}, {"returnByValue", true}}, page);
    const std::string& v = r["result"]["value"].get_ref<const std::string&>();
    ASSERT_EQ(v.size(), 20u * 1024 * 1024 + 1);
    EXPECT_EQ(v.substr(v.size() - 17), "0123456789abcdef.");
}

TEST_F(Browser, ErrorRepliesComeBackAsErrorsAndTheSessionGoesOn) {
    try {
        session->Call("Target.attachToTarget", {{"targetId", "no-such-target"}, {"flatten", true}});
        ADD_FAILURE() << "attached to nothing";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Reply);
    }
    EXPECT_TRUE(session->IsOpen());
    EXPECT_TRUE(session->Call("Target.getTargets").contains("targetInfos"));
}

TEST_F(Browser, ClosingTheSocketEndsTheSession) {
    session->Close();
    EXPECT_FALSE(session->IsOpen());
    EXPECT_FALSE(kit::Attempt([&] { session->Call("Target.getTargets"); }));
}

TEST_F(Browser, TheVersionPageNamesTheSameSocketPath) {
    const auto body = connector.Get(Port(), "/json/version", 5000);
    ASSERT_TRUE(body.has_value());
    const Json v = Json::parse(*body);
    const std::string url = v["webSocketDebuggerUrl"];
    EXPECT_EQ(url.substr(url.find("/devtools/")), BrowserPath());
}

// A loopback socket that listens and never answers: the connection is taken by the system's
// backlog, the upgrade request goes out, and no reply ever comes.
struct SilentServer {
    SOCKET s = INVALID_SOCKET;
    std::uint16_t port = 0;
    SilentServer() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
        s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(s, 4);
        int len = sizeof(a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() {
        closesocket(s);
        WSACleanup();
    }
};

TEST(WinHttpConnector, AServerThatNeverAnswersIsCutOffAtTheTimeLimit) {
    SilentServer server;
    ASSERT_NE(server.port, 0);
    int pumps = 0;
    kit::win::WinHttpConnector c([&] { ++pumps; });
    EXPECT_EQ(c.Open(server.port, "/devtools/browser/x", 400), nullptr);
    EXPECT_FALSE(c.Get(server.port, "/json/version", 400).has_value());
    EXPECT_GE(pumps, 2);  // the caller's window went on meanwhile
}

TEST(WinHttpConnector, APortNobodyListensOnGivesNoSocket) {
    SilentServer server;
    const std::uint16_t port = server.port;
    closesocket(server.s);
    server.s = INVALID_SOCKET;
    kit::win::WinHttpConnector c;
    EXPECT_EQ(c.Open(port, "/devtools/browser/x", 3000), nullptr);
}

TEST(WinHttpConnector, PathsThatAreNotPlainAreRefusedBeforeAnyConnection) {
    for (const char* bad : {"", "devtools/browser", "/a b", "/a\r\nHost: evil", "/\xe4\xb8\xad"})
        EXPECT_FALSE(kit::win::IsPlainPath(bad)) << bad;
    EXPECT_TRUE(kit::win::IsPlainPath("/devtools/browser/0b6e4f3a-7b1c-4a0e-9d4e-2f1c3a5b6c7d"));
}

}  // namespace
