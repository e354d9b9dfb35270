#!/usr/bin/env python3
"""Instant click: korvix.exe watching Debian's real Chromium (headless) and clicking a target the
moment the page reveals it.

    instant_e2e.py ways|follow KORVIX_EXE WINPROBE_EXE FAKEIE_DLL

Runs inside scripts/wine-harness. One browser runs with a profile folder under korvix's own
"profiles" folder. The page reveals its targets when the test tells it to, through the test's own
DevTools connection; every click it sees is posted back to the test's server with isTrusted. The
click speed is set to 600000 ms, so the timer passes never come round during a test: every click
seen is the watcher's.

  ways    keyword mode: inserted, re-inserted, shown again, text changed to the row, and a link
          that does not match; ID mode: enabled again, shown again; image mode: address changed
          to match. Each appearance is clicked once, trusted; an element that stays is not clicked
          again.
  follow  still watched after a reload and after navigating; rows changed while running take
          effect; no click after unticking the box, nor after Stop.
"""
import http.server
import json
import os
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402
import fakeie  # noqa: E402
from cdp import Cdp  # noqa: E402
from korvixapp import IDLE_TITLE, until  # noqa: E402
from pages_e2e import Session  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>reveal</title></head><body>
<a href="#" data-k="disp" style="display:none">立即购买</a>
<a href="#" data-k="txt">稍后再来</a>
<button id="buy" data-k="idbuy" disabled>buy</button>
<img data-k="img" src="/img/other.png" width="40" height="20">
<div id="stage"></div>
<script>
function log(kind, target, trusted) {
  fetch('/log', {method: 'POST', keepalive: true,
                 body: JSON.stringify({kind: kind, target: target, trusted: trusted, page: location.search})});
}
document.addEventListener('click', e => {
  e.preventDefault();
  const t = e.target.closest('[data-k]');
  log('click', t ? t.dataset.k : e.target.tagName, e.isTrusted);
}, true);
addEventListener('pageshow', () => log('show', location.search, true));
const $ = k => document.querySelector('[data-k="' + k + '"]');
window.ways = {
  insert(k, text) {
    const a = document.createElement('a');
    a.href = '#'; a.dataset.k = k; a.textContent = text;
    document.getElementById('stage').appendChild(a);
  },
  reinsert(k) { const e = $(k); e.remove(); document.getElementById('stage').appendChild(e); },
  show(k, on) { $(k).style.display = on ? 'inline' : 'none'; },
  text(k, t) { $(k).textContent = t; },
  enable(k, on) { $(k).disabled = !on; },
  src(k, s) { $(k).src = s; },
  // Posted back after the page has run two more frames and 100 ms: what would have been clicked
  // by then has been.
  mark(k) { setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => log('mark', k, true))), 100); },
};
</script></body></html>
"""


class Shop:
    def __init__(self):
        self.log = []
        self.lock = threading.Lock()
        shop = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = PAGE.encode() if self.path.startswith("/reveal.html") else b""
                self.send_response(200 if body else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                try:
                    record = json.loads(data.decode())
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

    def url(self, query="n=1"):
        return "http://127.0.0.1:%d/reveal.html?%s" % (self.port, query)

    def records(self, kind):
        with self.lock:
            return [r for r in self.log if r["kind"] == kind]

    def clicks(self):
        """{(target, trusted): count}"""
        out = {}
        for r in self.records("click"):
            key = (r["target"], r["trusted"])
            out[key] = out.get(key, 0) + 1
        return out

    def close(self):
        self.server.shutdown()


class World:
    def __init__(self, korvix, winprobe, dll):
        # An empty fake IE: korvix's scan then never waits on a missing ShellWindows class.
        self.session = Session(korvix, winprobe, dll, fakeie.Scenario())
        self.shop = Shop()

    def __enter__(self):
        self.session.__enter__()
        profiles = os.path.join(self.session.app.folder, "profiles")
        self.browser = chromium.Chromium(os.path.join(profiles, "chrome-1"), url=self.shop.url())
        until(lambda: self.shop.records("show"), "the page shown")
        self.cdp = Cdp(self.browser.port, self.browser.path)
        target = [t for t in self.browser.pages() if "reveal.html" in t["url"]][0]["id"]
        self.page = self.cdp.attach(target)
        self.cdp.call("Page.enable", {}, self.page)
        until(lambda: self.app.control("ChromiumStatus").text == "Chrome/Edge页面: 1", "status line with the page")
        # No timer pass during the test: every click seen is the watcher's.
        self.session.set_text("Text5", "600000")
        return self

    def __exit__(self, *exc):
        self.cdp.close()
        self.browser.stop()
        self.shop.close()
        self.session.__exit__(*exc)

    @property
    def app(self):
        return self.session.app

    def js(self, expression):
        return self.cdp.evaluate(expression, self.page)

    def watcher(self):
        """(mode, rows) of the watcher the page carries now, or None."""
        w = self.js("(w => w ? [w.mode, w.rows] : null)(window.__korvixInstantWatch)")
        return tuple([w[0], tuple(w[1])]) if w else None

    def box(self, on):
        self.session.page(0)
        self.session.tick("InstantClickBox", on)

    def start(self, option):
        self.session.page(0)
        self.app.click(option)
        self.app.wait(lambda: self.app.control(option).check == "1", what=option + " selected")
        self.app.click("Command4")
        # The timer passes never come round (see above), so no running title: the run shows in
        # the Start button, the mode in the watcher.
        self.app.wait(lambda: self.app.control("Command4").text == "启动中..", what="the run started")

    def stop(self):
        self.app.click("Command5")
        self.app.wait_title(IDLE_TITLE, timeout=30)

    def wait_watcher(self, mode, rows):
        until(lambda: self.watcher() == (mode, tuple(rows)), "the watcher for %s %s (have %s)"
              % (mode, rows, self.watcher()), timeout=30)

    def appear(self, action, target, count):
        """Runs the page action and waits for the target's click count to reach `count`."""
        self.js("ways." + action)
        until(lambda: self.shop.clicks().get((target, True), 0) >= count,
              "%s clicked %d times after %s (have %s)" % (target, count, action, self.shop.clicks()), timeout=30)

    def quiet(self, action, target):
        """Runs the page action, waits for the page's mark after it, and checks no click came."""
        marks = len(self.shop.records("mark"))
        self.js("ways." + action)
        self.js("ways.mark(%s)" % json.dumps(target))
        until(lambda: len(self.shop.records("mark")) > marks, "the page's mark after " + action)
        assert not any(k[0] == target for k in self.shop.clicks()), "%s clicked: %s" % (target, self.shop.clicks())


def check_exact(world, expected):
    c = world.shop.clicks()
    assert not any(not k[1] for k in c), "untrusted clicks: %s" % c
    got = {k[0]: n for k, n in c.items()}
    assert got == expected, "clicks %s, expected %s" % (got, expected)


def ways(korvix, winprobe, dll):
    with World(korvix, winprobe, dll) as w:
        w.session.rows("立即购买", "不启动按钮", "不启动按钮")
        w.box(True)
        w.start("Option1")
        w.wait_watcher("keyword", ["立即购买", "不启动按钮", "不启动按钮"])
        w.quiet('insert("other", "其他")', "other")
        w.appear('insert("ins", "立即购买")', "ins", 1)
        w.appear('reinsert("ins")', "ins", 2)
        w.appear('show("disp", true)', "disp", 1)
        w.js('ways.show("disp", false)')
        w.appear('show("disp", true)', "disp", 2)
        w.appear('text("txt", "立即购买")', "txt", 1)
        w.js('ways.text("txt", "稍后再来")')
        w.appear('text("txt", "立即购买")', "txt", 2)
        # Whatever stayed is not clicked again: the last appearance's click comes after all.
        w.appear('insert("last", "立即购买")', "last", 1)
        check_exact(w, {"ins": 2, "disp": 2, "txt": 2, "last": 1})
        print("keyword: %s" % sorted(w.shop.clicks().items()))
        w.stop()

        w.session.rows("buy", "不启动按钮", "不启动按钮")
        w.start("Option2")
        w.wait_watcher("id", ["buy", "不启动按钮", "不启动按钮"])
        w.appear('enable("idbuy", true)', "idbuy", 1)
        w.js('ways.enable("idbuy", false)')
        w.appear('enable("idbuy", true)', "idbuy", 2)
        w.js('ways.show("idbuy", false)')
        w.appear('show("idbuy", true)', "idbuy", 3)
        w.stop()

        w.session.rows("buy.png", "不启动按钮", "不启动按钮")
        w.start("Option3")
        w.wait_watcher("image", ["buy.png", "不启动按钮", "不启动按钮"])
        w.appear('src("img", "/img/buy.png")', "img", 1)
        w.js('ways.src("img", "/img/other.png")')
        w.appear('src("img", "/img/buy.png?v=2")', "img", 2)
        w.stop()
        check_exact(w, {"ins": 2, "disp": 2, "txt": 2, "last": 1, "idbuy": 3, "img": 2})
        print("all: %s" % sorted(w.shop.clicks().items()))


def follow(korvix, winprobe, dll):
    with World(korvix, winprobe, dll) as w:
        w.session.rows("立即购买", "不启动按钮", "不启动按钮")
        w.box(True)
        w.start("Option1")
        w.wait_watcher("keyword", ["立即购买", "不启动按钮", "不启动按钮"])

        shows = len(w.shop.records("show"))
        w.cdp.call("Page.reload", {}, w.page)
        until(lambda: len(w.shop.records("show")) > shows, "the page reloaded")
        w.appear('insert("reloaded", "立即购买")', "reloaded", 1)

        shows = len(w.shop.records("show"))
        w.cdp.call("Page.navigate", {"url": w.shop.url("n=2")}, w.page)
        until(lambda: len(w.shop.records("show")) > shows, "the next page shown")
        w.appear('insert("navigated", "立即购买")', "navigated", 1)

        # Rows typed while running: the new row is a target, the old one is not.
        w.session.rows("马上抢")
        w.wait_watcher("keyword", ["马上抢", "不启动按钮", "不启动按钮"])
        w.quiet('insert("oldrow", "立即购买")', "oldrow")
        w.appear('insert("newrow", "马上抢")', "newrow", 1)

        w.box(False)
        until(lambda: w.watcher() is None, "the watcher removed on unticking")
        w.quiet('insert("unticked", "马上抢")', "unticked")

        # Ticked again: the targets the page shows then appear to the new watcher, once each.
        w.box(True)
        w.wait_watcher("keyword", ["马上抢", "不启动按钮", "不启动按钮"])
        until(lambda: w.shop.clicks().get(("unticked", True)) == 1 and w.shop.clicks().get(("newrow", True)) == 2,
              "what the page shows clicked on ticking again (have %s)" % w.shop.clicks())
        w.stop()
        until(lambda: w.watcher() is None, "the watcher removed at Stop")
        w.quiet('insert("stopped", "马上抢")', "stopped")
        # Nor in a new document after Stop.
        shows = len(w.shop.records("show"))
        w.cdp.call("Page.reload", {}, w.page)
        until(lambda: len(w.shop.records("show")) > shows, "the page reloaded after Stop")
        assert w.watcher() is None, w.watcher()
        check_exact(w, {"reloaded": 1, "navigated": 1, "newrow": 2, "unticked": 1})
        print("follow: %s" % sorted(w.shop.clicks().items()))


if __name__ == "__main__":
    if not chromium.available():
        print("chromium is not installed (scripts/setup-deps)")
        sys.exit(77)
    part, korvix_exe, winprobe_exe, dll = sys.argv[1:5]
    {"ways": ways, "follow": follow}[part](korvix_exe, winprobe_exe, dll)
    print("instant e2e %s: ok" % part)
