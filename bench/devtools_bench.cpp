// Benchmarks of the Chromium road under Wine against Debian's real headless Chromium, each a ratio
// against its peer measured in the same run (start it through tests/e2e/devtools_win_run.py,
// which starts the browser and passes its port and socket path):
//
//  1. One keyword-mode tick of the real korvix logic over a page of 1,000 links, 100 of them
//     reading "立即购买", against the pauses that tick must make (2 per link, 1 more per click on
//     row 1, 1 ms each), and against the same waits and pump passes made with no page work.
//  2. The DevTools call layer (Session::Call with its pump and time limit, over the transport and
//     its receive thread) against a raw synchronous WinHTTP WebSocket round trip. The raw socket
//     cannot share the layer's connection (the layer's thread is always receiving on it), so each
//     has an identical connection to the same browser, and single calls alternate between them
//     (layer, raw, layer, raw...): both see the same moments of the machine's load. The layer is
//     measured over both transports: our loopback client (what korvix runs) and WinHTTP's.
//
//   devtools_bench [ticks]
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/devtools/session.h"
#include "kit/win/ui_win.h"
#include "kit/win/websocket.h"
#include "korvix/browser/chromium.h"
#include "korvix/pagemodes/modes.h"
#include "korvix/window/app.h"
#include "korvix/window/form1.h"
#include "korvix/window/pump.h"
#include "win_timing.h"

namespace {

using kit::devtools::Json;

using bench::Median;
using bench::NowSeconds;

constexpr int kLinks = 1000;
constexpr int kMatching = 100;

std::unique_ptr<kit::devtools::Session> Connect(kit::devtools::Connector& c, std::uint16_t port, const std::string& path) {
    auto t = c.Open(port, path, 5000);
    if (!t) return nullptr;
    kit::devtools::SessionOptions o;
    o.now = [] { return static_cast<std::uint32_t>(GetTickCount64()); };
    o.time_limit_ms = 10000;
    return std::make_unique<kit::devtools::Session>(std::move(t), o);
}

// `layout`: "lines" puts each link on a line of its own (a 100-click pass scrolls before nearly
// every click); "flow" lets them run on as text does (a few screens).
// `transport`: "loopback" (what korvix runs) or "winhttp".
void KeywordTickBench(std::uint16_t port, const std::string& path, int ticks, const std::string& layout,
                      const std::string& transport) {
    kit::win::WinPlatform platform;
    std::unique_ptr<kit::devtools::Connector> own_connector;
    if (transport == "winhttp") own_connector = std::make_unique<kit::win::WinHttpConnector>([&platform] { platform.PumpOnce(); });
    else own_connector = std::make_unique<kit::win::LoopbackConnector>([&platform] { platform.PumpOnce(); });
    kit::devtools::Connector& connector = *own_connector;
    platform.devtools = &connector;

    // The page: the browser's one tab, filled with the links; every click on one is counted.
    auto own = Connect(connector, port, path);
    if (!own) {
        std::printf("no connection to the browser\n");
        return;
    }
    // A page of our own, the only one: any other would add its own reads to each tick.
    const std::string target = own->Call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    // Held in a variable: a range over a member of the call's temporary answer would read freed
    // memory (and found nothing, so earlier runs' pages stayed and were served too).
    const Json targets = own->Call("Target.getTargets")["targetInfos"];
    for (const Json& t : targets)
        if (t["type"] == "page" && t["targetId"] != target) own->Call("Target.closeTarget", {{"targetId", t["targetId"]}});
    const std::string page_session =
        own->Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    const std::string fill =
        "window.clicks = 0; document.body.innerHTML = Array.from({length: " + std::to_string(kLinks) +
        "}, (_, i) => '<a>' + (i % 10 == 0 ? '\u7acb\u5373\u8d2d\u4e70' : 'other ' + i) + '</a>' + '" +
        (layout == "lines" ? std::string("<br>") : std::string(" ")) + "').join('');"
        "document.addEventListener('click', e => { if (e.isTrusted && e.target.tagName == 'A' &&"
        " e.target.textContent == '\u7acb\u5373\u8d2d\u4e70') window.clicks++; });";
    own->Call("Runtime.evaluate", {{"expression", fill}}, page_session);

    kit::win::WinUi ui(platform, L"KorvixDevToolsBench");
    korvix::Form1 form(platform, ui);
    platform.main_window = ui.hwnd();
    korvix::WireAll(form);
    form.Row(1).SetText("立即购买");
    form.Chromium = std::make_shared<korvix::ChromiumPages>(platform, "C:\\korvix-bench-no-profiles");
    // The road takes its extra ports from the settings field each time it is asked for pages.
    form.Text6.SetText(std::to_string(port));

    const int pauses = 2 * kLinks + kMatching;
    const double mandated = pauses * 0.001;
    korvix::KeywordTick(form);  // warm-up: connection, attachment
    std::vector<double> tick, floor;
    for (int t = 0; t < ticks; ++t) {
        double t0 = NowSeconds();
        korvix::KeywordTick(form);
        tick.push_back(NowSeconds() - t0);
        floor.push_back(bench::KeywordPausesAlone(platform, kLinks, kMatching));
    }
    int pages = 0;
    const Json after = own->Call("Target.getTargets")["targetInfos"];
    for (const Json& t : after) pages += t["type"] == "page";
    const int clicks =
        own->Call("Runtime.evaluate", {{"expression", "window.clicks"}, {"returnByValue", true}}, page_session)["result"]["value"];
    const double mt = Median(tick), mf = Median(floor);
    std::printf("keyword tick over a real Chromium page, %d links (%d clicked per tick), laid out in %s, %d ticks, over %s:\n",
                kLinks, kMatching, layout.c_str(), ticks, transport.c_str());
    std::printf("  pages in the browser: %d (expected 1); trusted clicks on the matching links counted by the page: %d (expected %d)\n",
                pages, clicks, kMatching * (ticks + 1));
    std::printf("  keyword tick (%s, over %s) median %.1f ms; mandated pauses %d x 1 ms = %.1f ms: ratio %.3f (goal <= 1.10)\n",
                layout.c_str(), transport.c_str(), mt * 1e3, pauses, mandated * 1e3, mt / mandated);
    std::printf("  the same waits and pump passes without page work: median %.1f ms: ratio of the tick to them %.3f\n",
                mf * 1e3, mt / mf);
}

// A plain WinHTTP WebSocket, synchronous, nothing around it: the peer of the call layer.
struct RawSocket {
    HINTERNET session = nullptr, connect = nullptr, socket = nullptr;
    RawSocket(std::uint16_t port, const std::string& path) {
        session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
        connect = WinHttpConnect(session, L"127.0.0.1", port, 0);
        std::wstring wpath(path.begin(), path.end());
        HINTERNET request = WinHttpOpenRequest(connect, L"GET", wpath.c_str(), nullptr, nullptr, nullptr, 0);
        WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0);
        if (WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) && WinHttpReceiveResponse(request, nullptr))
            socket = WinHttpWebSocketCompleteUpgrade(request, 0);
        WinHttpCloseHandle(request);
    }
    ~RawSocket() {
        if (socket) WinHttpCloseHandle(socket);
        WinHttpCloseHandle(connect);
        WinHttpCloseHandle(session);
    }
    bool RoundTrip(const std::string& message, std::string& reply) {
        if (WinHttpWebSocketSend(socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, const_cast<char*>(message.data()),
                                 static_cast<DWORD>(message.size())) != NO_ERROR)
            return false;
        reply.clear();
        char buf[65536];
        for (;;) {
            DWORD got = 0;
            WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
            if (WinHttpWebSocketReceive(socket, buf, sizeof(buf), &got, &type) != NO_ERROR) return false;
            reply.append(buf, got);
            if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) return true;
        }
    }
};

// The layer over `connector` against the raw socket, one call each in turn; per-call times in us.
void CallLayerBench(const char* name, kit::devtools::Connector& connector, std::uint16_t port, const std::string& path) {
    kit::win::WinPlatform platform;
    auto t = connector.Open(port, path, 5000);
    kit::devtools::SessionOptions o;
    o.now = [] { return static_cast<std::uint32_t>(GetTickCount64()); };
    o.pump = [&platform] { platform.PumpOnce(); };  // as korvix runs it
    kit::devtools::Session session(std::move(t), o);
    RawSocket raw(port, path);
    if (!raw.socket || !session.IsOpen()) {
        std::printf("no connection to the browser\n");
        return;
    }
    constexpr int kCalls = 3000, kWarm = 200;
    std::vector<double> layer_us, raw_us;
    std::string reply;
    int id = 1000000;
    bool ok = true;
    for (int i = 0; i < kWarm + kCalls; ++i) {
        double t0 = NowSeconds();
        ok &= session.Call("Browser.getVersion").contains("product");
        const double layer = (NowSeconds() - t0) * 1e6;
        const std::string m = "{\"id\":" + std::to_string(++id) + ",\"method\":\"Browser.getVersion\"}";
        t0 = NowSeconds();
        ok &= raw.RoundTrip(m, reply) && reply.find("product") != std::string::npos;
        const double r = (NowSeconds() - t0) * 1e6;
        if (i >= kWarm) layer_us.push_back(layer), raw_us.push_back(r);
    }
    const double l = Median(layer_us), w = Median(raw_us);
    std::printf("Browser.getVersion round trip, %d alternating calls: Session::Call over %s %.1f us, raw WinHTTP "
                "send+receive %.1f us: ratio %.3f (goal <= 1.3)%s\n",
                kCalls, name, l, w, l / w, ok ? "" : " (some replies missing)");
}

}  // namespace

int main(int argc, char** argv) {
    const char* p = std::getenv("KORVIX_CDP_PORT");
    const char* path = std::getenv("KORVIX_CDP_PATH");
    if (!p || !path) {
        std::fprintf(stderr, "run through tests/e2e/devtools_win_run.py\n");
        return 2;
    }
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto port = static_cast<std::uint16_t>(std::atoi(p));
    kit::win::LoopbackConnector loopback;
    kit::win::WinHttpConnector winhttp;
    CallLayerBench("our loopback client", loopback, port, path);
    CallLayerBench("WinHTTP", winhttp, port, path);
    for (const char* transport : {"loopback", "winhttp"}) {
        KeywordTickBench(port, path, ticks, "lines", transport);
        KeywordTickBench(port, path, ticks, "flow", transport);
    }
    return 0;
}
