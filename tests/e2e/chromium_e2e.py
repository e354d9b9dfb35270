#!/usr/bin/env python3
"""korvix.exe driving Debian's real Chromium, headless, beside the fake Internet Explorer.

    chromium_e2e.py modes|browser|killed KORVIX_EXE WINPROBE_EXE FAKEIE_DLL

Runs inside scripts/wine-harness. Two browsers run with profile folders under korvix's own
"profiles" folder (chrome-1 with two tabs, edge-1 with one), so korvix finds them through their
DevToolsActivePort files; a fake IE window is registered too, and one pass serves both kinds.
The test page comes from a small HTTP server on 127.0.0.1 started here; every click, script call,
page show and window resize in it is posted back to that server with the event's isTrusted.

  modes    keyword, ID, image and JS mode in every tab; clicks are trusted; the status line
  browser  refresh, back, forward (the buttons), auto refresh and the sizing pass
  killed   a browser killed in the middle of a run: korvix stays responsive, the other is served
  hung     a JS row that never ends: each page's step is cut off at the command time limit, the
           rows before it still run in every tab, and korvix answers and stops throughout
"""
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402
import fakeie  # noqa: E402
from korvixapp import IDLE_TITLE, until  # noqa: E402
from pages_e2e import Session, running_title  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>shop</title><script>
const Q = new URLSearchParams(location.search);
const TAB = Q.get('tab');
function log(kind, target, trusted) {
  fetch('/log', {method: 'POST', keepalive: true,
                 body: JSON.stringify({tab: TAB, kind: kind, target: target, trusted: trusted,
                                       page: location.search, top: screenY})});
}
document.addEventListener('click', e => {
  e.preventDefault();
  const t = e.target.closest('[data-k]');
  log('click', t ? t.dataset.k : e.target.tagName, e.isTrusted);
}, true);
window.Util = {showBox: x => log('showBox', x, false)};
addEventListener('pageshow', () => log('show', location.search, true));
addEventListener('resize', () => log('size', outerWidth + 'x' + outerHeight, true));
if (Q.get('hop') && !sessionStorage.hopped) {
  sessionStorage.hopped = '1';
  addEventListener('load', () => setTimeout(() => { location.href = '/shop.html?tab=' + TAB; }, 50));
}
</script></head><body>
<a href="#" data-k="buy1">立即购买</a> <a href="#" data-k="other">其他</a> <a href="#" data-k="buy-space">立即购买 </a>
<button id="buy" data-k="idbuy">buy</button> <span name="dup" data-k="dup1">a</span> <span name="dup" data-k="dup2">b</span>
<img src="/img/buy.png" data-k="img1" width="40" height="20"> <img src="/img/BUY.PNG" data-k="img2" width="40" height="20">
%LINKS%
<div style="height: 2000px"></div>
<a href="#" data-k="buy2">立即购买</a>
</body></html>
"""


class Shop:
    """The test page's server; what the pages post back is kept in `log`."""

    def __init__(self, extra_links=0):
        self.log = []
        self.lock = threading.Lock()
        shop = self
        page = PAGE.replace("%LINKS%", "\n".join('<a href="#" data-k="many%d">立即购买</a>' % i
                                                 for i in range(extra_links)))

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path.startswith("/shop.html"):
                    body = page.encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Cache-Control", "no-store")
                else:
                    body = b""
                    self.send_response(404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                try:
                    record = json.loads(data.decode())
                    record["at"] = time.time()
                    with shop.lock:
                        shop.log.append(record)
                except ValueError:
                    pass
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, tab, hop=False):
        return "http://127.0.0.1:%d/shop.html?tab=%s%s" % (self.port, tab, "&hop=1" if hop else "")

    def records(self, kind=None, since=0.0):
        with self.lock:
            return [r for r in self.log if (kind is None or r["kind"] == kind) and r["at"] >= since]

    def clicks(self, since=0.0):
        """{(tab, target, trusted): count}"""
        out = {}
        for r in self.records("click", since):
            key = (r["tab"], r["target"], r["trusted"])
            out[key] = out.get(key, 0) + 1
        return out

    def close(self):
        self.server.shutdown()


class World:
    """korvix.exe with a fake IE window, two Chromium browsers in its profiles folder, the shop."""

    def __init__(self, korvix, winprobe, dll, extra_links=0):
        sc = fakeie.Scenario(log="actions")
        sc.window("w1").link("立即购买").element("input", id="buy").img("http://shop/img/buy.png") \
            .script("Util.showBox('phone');")
        self.session = Session(korvix, winprobe, dll, sc)
        self.shop = Shop(extra_links)
        self.browsers = []

    def __enter__(self):
        self.session.__enter__()
        profiles = os.path.join(self.session.app.folder, "profiles")
        a = chromium.Chromium(os.path.join(profiles, "chrome-1"), url=self.shop.url("A", hop=True), position=(30, 60))
        self.browsers.append(a)
        a.new_tab(self.shop.url("B"))
        self.browsers.append(chromium.Chromium(os.path.join(profiles, "edge-1"), url=self.shop.url("C"),
                                               position=(30, 60)))
        until(lambda: {r["tab"] for r in self.shop.records("show")} >= {"A", "B", "C"}, "the three tabs shown")
        return self

    def __exit__(self, *exc):
        for b in self.browsers:
            b.stop()
        self.shop.close()
        self.session.__exit__(*exc)

    @property
    def app(self):
        return self.session.app

    def status(self):
        return self.app.control("ChromiumStatus").text

    def start(self, option, mode):
        self.session.page(0)
        self.app.click(option)
        self.app.wait(lambda: self.app.control(option).check == "1", what=option + " selected")
        self.app.click("Command4")
        self.app.wait_title(running_title(mode))

    def stop(self):
        self.app.click("Command5")
        self.app.wait_title(IDLE_TITLE, timeout=30)


def trusted_clicks(world, since, tabs, targets, at_least=2):
    """Waits until every tab has had every target clicked at least `at_least` times, trusted."""
    def done():
        c = world.shop.clicks(since)
        return all(c.get((t, k, True), 0) >= at_least for t in tabs for k in targets)
    until(done, "clicks on %s in %s (have %s)" % (targets, tabs, world.shop.clicks(since)), timeout=90)
    return world.shop.clicks(since)


def modes(korvix, winprobe, dll):
    with World(korvix, winprobe, dll) as w:
        until(lambda: w.status() == "Chrome/Edge页面: 3", "status line with three pages", timeout=20)
        print("status line: %s" % w.status())
        tabs = ("A", "B", "C")

        # Keyword: exact text only; the second link lies far below and is scrolled to.
        w.session.rows("立即购买", "不启动按钮", "不启动按钮")
        t0 = time.time()
        w.start("Option1", "关键字点击模式")
        c = trusted_clicks(w, t0, tabs, ("buy1", "buy2"))
        w.stop()
        fake = fakeie.clicks(fakeie.read_log(w.session.log), window="w1")
        assert fake, "the fake IE window was not served in the same run"
        assert not any(k[1] in ("other", "buy-space") for k in c), c
        assert not any(not k[2] for k in c), "untrusted clicks: %s" % c
        print("keyword: %s; fake IE clicks %d" % (sorted(c.items()), len(fake)))

        # ID: one element by id; a name two elements share presses nothing.
        w.session.rows("buy", "dup", "不启动按钮")
        t0 = time.time()
        w.start("Option2", "ID元素点击模式")
        c = trusted_clicks(w, t0, tabs, ("idbuy",))
        w.stop()
        assert not any(k[1].startswith("dup") for k in c), c
        print("ID: %s" % sorted(c.items()))

        # Image: a piece of the address, letter case counting.
        w.session.rows("buy.png", "不启动按钮", "不启动按钮")
        t0 = time.time()
        w.start("Option3", "图片点击模式")
        c = trusted_clicks(w, t0, tabs, ("img1",))
        w.stop()
        assert not any(k[1] == "img2" for k in c), c
        print("image: %s" % sorted(c.items()))

        # JS: the page's own function in its main world; the off text fails silently.
        w.session.rows("Util.showBox('phone');", "不启动按钮", "Util.showBox('tv');")
        t0 = time.time()
        w.start("Option4", "JS点击模式")
        until(lambda: all(sum(1 for r in w.shop.records("showBox", t0) if r["tab"] == t and r["target"] == x) >= 2
                          for t in tabs for x in ("phone", "tv")), "showBox in every tab", timeout=90)
        w.stop()
        print("JS: showBox('phone') and ('tv') ran in every tab")


def browser(korvix, winprobe, dll):
    with World(korvix, winprobe, dll) as w:
        until(lambda: w.status() == "Chrome/Edge页面: 3", "status line with three pages", timeout=20)
        # Tab A went from its hop page to the shop page: one step back, then forward again.
        until(lambda: any(r["tab"] == "A" and "hop" not in r["page"] for r in w.shop.records("show")), "tab A hopped")
        shows = lambda since, tab: [r["page"] for r in w.shop.records("show", since) if r["tab"] == tab]  # noqa: E731

        t0 = time.time()
        w.app.click("Command6")  # refresh
        until(lambda: all(shows(t0, t) for t in "ABC"), "every tab reloaded")
        print("refresh: every tab shown again")

        t0 = time.time()
        w.app.click("Command7")  # back
        until(lambda: any("hop" in p for p in shows(t0, "A")), "tab A back on its hop page")
        w.app.click("Command8")  # forward
        until(lambda: any("hop" not in p for p in shows(t0, "A")), "tab A forward again")
        assert not shows(t0, "C") or all("hop" not in p for p in shows(t0, "C")), shows(t0, "C")
        print("back and forward: tab A %s" % shows(t0, "A"))

        # Auto refresh: every tab is shown again at the refresh speed until the box is unticked.
        w.session.page(2)
        t0 = time.time()
        w.session.tick("Check1")
        until(lambda: all(len(shows(t0, t)) >= 2 for t in "ABC"), "every tab refreshed twice", timeout=60)
        w.session.tick("Check1", False)
        print("auto refresh: %s" % {t: len(shows(t0, t)) for t in "ABC"})

        # Sizing: each window once, top 0, the typed width and height. Chromium keeps a window at
        # least 500 wide, so the default 405 would come out as 500: the test types 640. Only the
        # tab in front of a window hears of its new size.
        w.session.set_text("Text1", "640")
        t0 = time.time()
        w.app.click("Command1")
        sized = lambda: {r["tab"] for r in w.shop.records("size", t0) if r["target"] == "640x722"}  # noqa: E731
        until(lambda: sized() & {"A", "B"} and "C" in sized(),
              "each window 640x722 (have %s)" % w.shop.records("size", t0), timeout=30)
        # The page in front reads its window's top edge as screenY: 60 as the browsers were
        # started, 0 once sized (a tab behind another reads 0 all along). Which of A and B is in
        # front when a page of theirs is shown again is the browser's affair: either one showing
        # 60 tells where that window was.
        before = {}
        for r in w.shop.records("show"):
            if r["at"] < t0:
                before.setdefault("AB" if r["tab"] in "AB" else r["tab"], set()).add(r["top"])
        assert 60 in before.get("AB", ()) and 60 in before.get("C", ()), before
        tops = {r["tab"]: r["top"] for r in w.shop.records("size", t0) if r["target"] == "640x722"}
        assert all(top == 0 for top in tops.values()), tops
        print("sizing: %s, top edges %s" % (sorted({(r["tab"], r["target"]) for r in w.shop.records("size", t0)}), tops))


def killed(korvix, winprobe, dll):
    with World(korvix, winprobe, dll, extra_links=300) as w:
        until(lambda: w.status() == "Chrome/Edge页面: 3", "status line with three pages", timeout=20)
        w.session.rows("立即购买", "不启动按钮", "不启动按钮")
        t0 = time.time()
        w.start("Option1", "关键字点击模式")
        until(lambda: len(w.shop.records("click", t0)) >= 20, "the run under way")
        w.browsers[0].kill()
        t_kill = time.time()
        # korvix answers at once, and the other browser is still served.
        until(lambda: w.status() == "Chrome/Edge页面: 1", "status line down to one page", timeout=20)
        until(lambda: sum(1 for r in w.shop.records("click", t_kill + 1) if r["tab"] == "C") >= 20,
              "edge-1 served after the kill", timeout=90)
        w.stop()
        print("killed: status %s; tab C clicks after the kill: %d" %
              (w.status(), sum(1 for r in w.shop.records("click", t_kill) if r["tab"] == "C")))


def hung(korvix, winprobe, dll):
    with World(korvix, winprobe, dll) as w:
        until(lambda: w.status() == "Chrome/Edge页面: 3", "status line with three pages", timeout=20)
        w.session.rows("Util.showBox('phone');", "while (true) {}", "Util.showBox('tv');")
        t0 = time.time()
        w.start("Option4", "JS点击模式")
        phone = lambda t: sum(1 for r in w.shop.records("showBox", t0) if r["tab"] == t and r["target"] == "phone")  # noqa: E731
        # The window is read from outside all along: korvix never stops answering.
        reads = 0
        end = time.time() + 120
        while not all(phone(t) >= 2 for t in "ABC"):
            assert time.time() < end, "showBox('phone') in every tab: %s" % {t: phone(t) for t in "ABC"}
            assert w.status().startswith("Chrome/Edge页面: ")
            reads += 1
        w.stop()
        tv = [r for r in w.shop.records("showBox", t0) if r["target"] == "tv"]
        # A page that let a step run out of time is passed over for the rest of that pass.
        assert not tv, tv
        print("hung: showBox('phone') %s, no row after the endless one ran; %d reads of the window meanwhile"
              % ({t: phone(t) for t in "ABC"}, reads))


if __name__ == "__main__":
    if not chromium.available():
        print("chromium is not installed (scripts/setup-deps)")
        sys.exit(77)
    part, korvix_exe, winprobe_exe, dll = sys.argv[1:5]
    {"modes": modes, "browser": browser, "killed": killed, "hung": hung}[part](korvix_exe, winprobe_exe, dll)
    print("chromium e2e %s: ok" % part)
