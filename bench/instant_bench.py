#!/usr/bin/env python3
"""Instant click against its peers: how long after a target appears in a Chromium page it is
clicked, in the page's own time (performance.now() in the click handler − at the reveal).

    scripts/wine-harness python3 bench/instant_bench.py KORVIX_EXE WINPROBE_EXE FAKEIE_DLL [REVEALS]

One headless Chromium, one page that inserts the link "立即购买" at random moments and takes it out
again when a trusted click reaches it. In the same run:
  (a) korvix.exe, keyword mode, "即时点击" ticked (click speed 900: the passes go on too)
  (b) korvix.exe, keyword mode, box unticked: the timer pass alone at click speed 900
  (c) Playwright's locator.click() (playwright-core over CDP), issued before the reveal
  (d) the floor: a plain DevTools client in Python (no Wine, no korvix) whose page script reports
      the target through a binding the moment it is inserted, answered at once with the press and
      the release: what Chromium's own binding and input path cost, whoever the client is
and the page's frame rate while it makes 5,000 DOM changes a second, with and without the watcher.
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import chromium  # noqa: E402
import fakeie  # noqa: E402
from cdp import Cdp  # noqa: E402
from korvixapp import IDLE_TITLE, until  # noqa: E402
from pages_e2e import Session, running_title  # noqa: E402
import http.server  # noqa: E402
import socketserver  # noqa: E402
import threading  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head><body>
<div id="stage"></div><div id="churn"></div><script>
window.results = []; window.downs = [];
let revealAt = 0, auto = false, goal = 0, lo = 0, hi = 0;
const rnd = () => lo + Math.random() * (hi - lo);
function reveal() {
  const a = document.createElement('a');
  a.href = '#'; a.className = 'target'; a.textContent = '立即购买';
  document.getElementById('stage').appendChild(a);
  revealAt = performance.now();
}
// The press alone (the click comes with the release): splits the latency between the two.
document.addEventListener('mousedown', e => {
  const a = e.target.closest && e.target.closest('a.target');
  if (e.isTrusted && a) downs.push(performance.now() - revealAt);
}, true);
document.addEventListener('click', e => {
  e.preventDefault();
  const a = e.target.closest && e.target.closest('a.target');
  if (!e.isTrusted || !a) return;
  results.push(performance.now() - revealAt);
  a.remove();
  if (auto && results.length < goal) setTimeout(reveal, rnd());
}, true);
window.runAuto = (n, l, h) => { auto = true; goal = n; lo = l; hi = h; results = []; downs = []; setTimeout(reveal, rnd()); };
window.arm = d => { auto = false; setTimeout(reveal, d); };
// 5,000 DOM changes a second (20 every 4 ms) for `ms`; resolves to the frames per second seen.
window.churn = ms => new Promise(done => {
  const box = document.getElementById('churn');
  for (let i = 0; box.children.length < 200; i++) { const s = document.createElement('span'); s.textContent = i; box.appendChild(s); }
  let frames = 0, n = 0;
  const start = performance.now();
  const tick = setInterval(() => {
    for (let i = 0; i < 20; i++) box.children[(n++) % 200].textContent = n;
  }, 4);
  const frame = () => {
    frames++;
    if (performance.now() - start < ms) requestAnimationFrame(frame);
    else { clearInterval(tick); done({fps: frames * 1000 / (performance.now() - start), changes: n * 1000 / (performance.now() - start)}); }
  };
  requestAnimationFrame(frame);
});
</script></body></html>
"""


def serve():
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = PAGE.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


FLOOR_WATCH = """(() => {
  new MutationObserver(records => {
    for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1 && n.matches('a.target')) {
      const b = n.getBoundingClientRect();
      benchFloor(JSON.stringify([b.left + b.width / 2, b.top + b.height / 2]));
    }
  }).observe(document.getElementById('stage'), {childList: true});
})()"""


def floor_run(browser, target, reveals):
    """(d): reveals answered by a plain client, the press and the release sent together."""
    cdp = Cdp(browser.port, browser.path, timeout=600)
    # The plain client's best case: its frames leave at once.
    cdp.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    page = cdp.attach(target)
    cdp.call("Runtime.enable", {}, page)
    cdp.call("Runtime.addBinding", {"name": "benchFloor"}, page)
    cdp.evaluate(FLOOR_WATCH, page)
    cdp.evaluate("runAuto(%d, 100, 400)" % reveals, page)
    clicked = 0
    deadline = time.time() + reveals * 3 + 60
    while clicked < reveals and time.time() < deadline:
        m = cdp._receive()
        if m.get("method") != "Runtime.bindingCalled" or m["params"].get("name") != "benchFloor":
            continue
        x, y = json.loads(m["params"]["payload"])
        for kind in ("mousePressed", "mouseReleased"):
            cdp.next_id += 1
            cdp._send({"id": cdp.next_id, "method": "Input.dispatchMouseEvent", "sessionId": page,
                       "params": {"type": kind, "x": x, "y": y, "button": "left", "buttons": 1, "clickCount": 1}})
        clicked += 1
    until(lambda: cdp.evaluate("results.length", page) >= reveals, "%d floor clicks" % reveals)
    got, downs = cdp.evaluate("results", page), cdp.evaluate("downs", page)
    cdp.evaluate("location.reload()", page)  # the floor's observer goes with the document
    cdp.close()
    return got, downs


def stats(values):
    v = sorted(values)
    p99 = v[min(len(v) - 1, max(0, int(round(0.99 * len(v))) - 1))]
    return statistics.median(v), p99


def main(korvix, winprobe, dll, reveals=200, instant_only=False):
    server = serve()
    url = "http://127.0.0.1:%d/bench.html" % server.server_address[1]
    with Session(korvix, winprobe, dll, fakeie.Scenario()) as s:
        app = s.app
        browser = chromium.Chromium(os.path.join(app.folder, "profiles", "chrome-1"), url=url)
        try:
            cdp = Cdp(browser.port, browser.path, timeout=600)
            target = [t for t in browser.pages() if "/bench.html" in t["url"]][0]["id"]
            page = cdp.attach(target)
            js = lambda x: cdp.evaluate(x, page)  # noqa: E731
            until(lambda: js("document.readyState") == "complete", "the page loaded")
            until(lambda: app.control("ChromiumStatus").text == "Chrome/Edge页面: 1", "korvix sees the page")
            s.rows("立即购买", "不启动按钮", "不启动按钮")
            s.set_text("Text5", "900")
            fps_idle = js("churn(3000)")

            def korvix_run(ticked, lo, hi):
                s.page(0)
                s.tick("InstantClickBox", ticked)
                app.click("Option1")
                app.wait(lambda: app.control("Option1").check == "1", what="Option1")
                app.click("Command4")
                app.wait_title(running_title("关键字点击模式"))
                if ticked:
                    until(lambda: js("!!window.__korvixInstantWatch"), "the watcher installed", timeout=30)
                js("runAuto(%d, %d, %d)" % (reveals, lo, hi))
                until(lambda: js("results.length") >= reveals, "%d clicks" % reveals, timeout=reveals * 3 + 60,
                      interval=1.0)
                got = js("results")
                downs.extend(js("downs"))
                return got

            downs = []
            a = korvix_run(True, 100, 400)
            a_down = list(downs)
            if instant_only:
                app.click("Command5")
                app.wait_title(IDLE_TITLE, timeout=30)
                m, p = stats(a)
                dm, dp = stats(a_down)
                print("(a) korvix instant click: click median %.2f p99 %.2f, mousedown median %.2f p99 %.2f (n=%d)"
                      % (m, p, dm, dp, len(a)))
                return
            fps_watched = js("churn(3000)")
            app.click("Command5")
            app.wait_title(IDLE_TITLE, timeout=30)
            until(lambda: not js("!!window.__korvixInstantWatch"), "the watcher removed", timeout=30)
            b = korvix_run(False, 100, 1000)
            app.click("Command5")
            app.wait_title(IDLE_TITLE, timeout=30)
            d, d_down = floor_run(browser, target, reveals)
            until(lambda: js("document.readyState") == "complete" and js("typeof runAuto") == "function",
                  "the page loaded again")
            node_dir = os.path.join(HERE, "..", "build", "bench-node")
            env = dict(os.environ, NODE_PATH=os.path.join(node_dir, "node_modules"))
            out = subprocess.run(["node", os.path.join(HERE, "instant", "playwright_click.js"), str(browser.port),
                                  str(reveals)], env=env, capture_output=True, text=True, timeout=reveals * 5 + 120)
            if out.returncode != 0:
                raise RuntimeError("playwright: " + out.stderr[-2000:])
            c = json.loads(out.stdout.strip().splitlines()[-1])
        finally:
            browser.stop()
    server.shutdown()

    print("## instant click: page time of the click − of the reveal, %d reveals each (ms)" % reveals)
    rows = (("(a) korvix instant click", a), ("(b) korvix timer pass at 900", b), ("(c) playwright locator.click()", c),
            ("(d) floor: plain client, no wine", d))
    for name, v in rows:
        m, p = stats(v)
        print("%-34s median %8.2f   p99 %8.2f   (n=%d)" % (name, m, p, len(v)))
    am, ap = stats(a)
    cm, _ = stats(c)
    bm, _ = stats(b)
    print("the press alone (mousedown), median/p99 ms: (a) korvix instant %.2f/%.2f, (d) floor %.2f/%.2f"
          % (stats(a_down) + stats(d_down)))
    print("instant click, median/p99 ms: (a) korvix instant %.2f/%.2f, (b) timer pass at 900 %.2f/%.2f, "
          "(c) playwright %.2f/%.2f, (d) floor %.2f/%.2f; goal (a) <= 2/20"
          % (am, ap, bm, stats(b)[1], cm, stats(c)[1], *stats(d)))
    print("goal (a) median <= 2 ms: %.2f ms %s" % (am, "met" if am <= 2 else "NOT met"))
    print("goal (a) p99 <= 20 ms: %.2f ms %s" % (ap, "met" if ap <= 20 else "NOT met"))
    print("ratio playwright/instant median: %.1fx (goal >= 10x) %s" % (cm / am, "met" if cm / am >= 10 else "NOT met"))
    print("ratio timer-pass/instant median: %.1fx" % (bm / am))
    dm, dp = stats(d)
    print("floor (d) plain client, no wine, no korvix: median %.2f p99 %.2f ms; korvix instant adds %.2f ms "
          "(median); playwright/floor median %.1fx" % (dm, dp, am - dm, cm / dm))
    print("page under 5,000 DOM changes/s: %.1f fps without the watcher (%.0f changes/s), %.1f fps with it "
          "(%.0f changes/s); ratio %.2f (goal: keeps its frame rate)"
          % (fps_idle["fps"], fps_idle["changes"], fps_watched["fps"], fps_watched["changes"],
             fps_watched["fps"] / fps_idle["fps"]))


if __name__ == "__main__":
    if not chromium.available():
        print("chromium is not installed (scripts/setup-deps)")
        sys.exit(77)
    # --instant-only: (a) alone, with the press's latency beside the click's (to look into (a)).
    args = [a for a in sys.argv[1:] if a != "--instant-only"]
    main(*args[0:3], *(int(x) for x in args[3:4]), instant_only="--instant-only" in sys.argv)
