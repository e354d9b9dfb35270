#!/usr/bin/env python3
"""korvix.exe against the fake Internet Explorer, as a user drives it.

    pages_e2e.py keyword|modes|browser KORVIX_EXE WINPROBE_EXE FAKEIE_DLL

Runs inside scripts/wine-harness. The fake IE DLL is registered over the shell's ShellWindows
class in the throwaway prefix, so the unmodified korvix.exe walks the scenario's windows; every
call it makes lands in the fake's log, which is what these tests check. Mode options, Start, Stop,
the navigation and sizing buttons, the tick boxes and the tab pages are clicked with the real
pointer (xdotool); row texts are typed in with WM_SETTEXT through winprobe.

  keyword  the keyword mode over IE windows, a folder window and a page still loading
  modes    the ID-element, image and JS modes one after the other; the row-pick hint
  browser  refresh, back, forward, auto refresh and window sizing
  stop     F7 in the middle of a keyword pass: no click after Stop
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakeie  # noqa: E402
from korvixapp import DESIGN_TITLE, IDLE_TITLE, KorvixApp, point_to, xdo  # noqa: E402

CREDIT = " - korvix.app"
PAGE_SHOWS = {0: "Option1", 1: "Combo1", 2: "Check1"}  # a control only that tab page shows


def running_title(mode):
    return "Korvix正在运行[" + mode + "]" + CREDIT


class Session:
    """One korvix.exe over one scenario, with its log."""

    def __init__(self, korvix, winprobe, dll, scenario):
        self.dir = tempfile.mkdtemp(prefix="korvix-pages-")
        self.log = os.path.join(self.dir, "fakeie.log")
        scenario.write(os.path.join(self.dir, "world.scenario"))
        fakeie.register(dll)
        env = fakeie.environment(os.path.join(self.dir, "world.scenario"), self.log)
        self.app = KorvixApp(korvix, winprobe, env=env)

    def __enter__(self):
        try:
            self.app.start(wait_title=None)
            # The first Windows program started beside korvix.exe may be the one that starts a
            # Wine service, which then holds its standard handles: read it through a file, never
            # a pipe, until the window is there.
            deadline = time.monotonic() + 120
            while True:
                rc, _ = fakeie.run(fakeie.wine_command(self.app.winprobe, "--title", DESIGN_TITLE, "--wait", "1000",
                                                       "list"), env=self.app.env, timeout=120)
                if rc == 0:
                    break
                if time.monotonic() > deadline:
                    raise AssertionError("korvix window never appeared")
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.app.__exit__(None, None, None)
        finally:
            fakeie.unregister()
            shutil.rmtree(self.dir, ignore_errors=True)

    # ---- driving
    def set_text(self, name, text):
        self.app.probe("settext", self.app.control(name).id, text)
        self.app.wait(lambda: self.app.control(name).text == text, what=name + " text")

    def rows(self, *texts):
        for k, text in enumerate(texts, start=1):
            if text is not None:
                self.set_text("Combo%d" % k, text)

    def page(self, n):
        """Shows tab page n the way a user does: a click on the tab strip, then arrow keys."""
        tab = self.app.control("SSTab1")
        point_to(tab.left + 20, tab.top + 10)
        xdo("click", 1)  # the first tab
        self.app.wait(lambda: self.app.control(PAGE_SHOWS[0]).visible, what="page 0")
        if n:  # the arrow keys go where the keyboard is
            self.app.wait(lambda: self.app.focused("SSTab1"), what="the keyboard on the tab strip")
        for k in range(1, n + 1):
            xdo("key", "Right")
            self.app.wait(lambda: self.app.control(PAGE_SHOWS[k]).visible, what="page %d" % k)

    def tick(self, name, on=True):
        """Ticks or unticks a visible tick box with the pointer."""
        if (self.app.control(name).check == "1") != on:
            self.app.click(name)
        self.app.wait(lambda: (self.app.control(name).check == "1") == on, what=name + " state")

    def run(self, option, passes, last_window, mode_title):
        """Selects the mode, presses Start, waits for `passes` complete passes (the last IE window
        served), presses Stop and waits until korvix is idle again. Returns the run's log."""
        start_at = len(fakeie.read_log(self.log))
        self.page(0)
        self.app.click(option)
        self.app.wait(lambda: self.app.control(option).check == "1", what=option + " selected")
        self.app.click("Command4")
        fakeie.wait_for(self.log, lambda rs: sum(1 for r in rs[start_at:] if r.window == last_window
                                                 and r.member == "FullName") >= passes + 1, timeout=60)
        assert self.app.find_title(mode_title), "running title " + mode_title
        self.app.click("Command5")
        self.app.wait_title(IDLE_TITLE, timeout=30)
        # Stop shows the idle title before its two-second wait; a tick that Stop interrupted
        # finishes its pass only after Stop returns.
        time.sleep(3.0)
        settled = len(fakeie.read_log(self.log))
        time.sleep(2.5)  # more than two click periods: no tick may follow Stop
        records = fakeie.read_log(self.log)
        assert len(records) == settled, "calls after Stop:\n" + "\n".join(r.line for r in records[settled:])
        return records[start_at:]


def passes(records):
    """The records split into scans: each scan opens with the collection's enumeration."""
    out = []
    for r in records:
        if r.object == "ShellWindows" and r.member == "_NewEnum":
            out.append([])
        elif out:
            out[-1].append(r)
    return out


def acted(records, member="Click"):
    """(window, object[, argument]) of each successful call of `member`, in order."""
    out = []
    for r in fakeie.calls(records, member=member, kind="call", ok=True):
        out.append((r.window, r.object) + tuple(r.args))
    return out


def only_fullname(records, window):
    return [r.member for r in records if r.window == window] == ["FullName"] * sum(
        1 for r in records if r.window == window)


def period_ms(scans):
    starts = [s[0].ms for s in scans if s]
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    return statistics.median(gaps) if gaps else None


# ---------------------------------------------------------------------------------------------


def keyword(korvix, winprobe, dll):
    sc = fakeie.Scenario()
    sc.window("w1").link("立即购买").link("立即购买 ").link("其他").link("提交订单")
    sc.window("f1", program="folder")
    sc.window("w2", state="loading").link("立即购买")
    sc.window("w3", program=fakeie.IE_PATH.lower()).link("BUY").link("立即购买")
    with Session(korvix, winprobe, dll, sc) as s:
        s.rows("立即购买", None, None, "提交订单", "buy")
        s.page(1)
        s.tick("Check4")
        records = s.run("Option1", 3, "w3", running_title("关键字点击模式"))
    scans = passes(records)
    assert len(scans) >= 3, "%d scans" % len(scans)
    for scan in scans:
        assert acted(scan) == [("w1", "a[0]"), ("w1", "a[3]"), ("w3", "a[1]")], acted(scan)
        # The folder window is only asked what it is; the loading page has no body to search.
        assert only_fullname(scan, "f1"), [r.line for r in scan if r.window == "f1"]
        assert [r.member for r in scan if r.window == "w2"] == ["FullName", "document", "body"], \
            [r.line for r in scan if r.window == "w2"]
    assert len(fakeie.creations(records)) == 1
    print("keyword: %d passes, each clicking w1 a[0], w1 a[3], w3 a[1]; median period %s ms at click speed 900"
          % (len(scans), period_ms(scans)))


def modes(korvix, winprobe, dll):
    sc = fakeie.Scenario()
    sc.window("w1").element("input", id="buy").element("span", name="dup", count=2) \
        .img("http://shop/img/buy.png").img("http://shop/img/BUY.PNG").script("Util.showBox('phone');")
    sc.window("f1", program="folder")
    sc.window("w2", state="loading").element("input", id="buy").img("http://shop/img/buy.png")
    sc.window("w3").img("/x/buy.png?v=1").element("button", id="buy").script("Util.showBox('phone');")
    with Session(korvix, winprobe, dll, sc) as s:
        # ID-element mode: the key finding one element is clicked; several, or none, are not.
        s.rows("buy", "dup", "不启动按钮")
        records = s.run("Option2", 2, "w3", running_title("ID元素点击模式"))
        for scan in passes(records):
            assert acted(scan) == [("w1", "input[0]#buy"), ("w3", "button[0]#buy")], acted(scan)
            assert only_fullname(scan, "f1")
            assert not fakeie.clicks(scan, window="w2"), "loading page clicked"
        print("ID mode: %d passes" % len(passes(records)))

        # Image mode: a piece of the address, letter case counting.
        s.rows("buy.png")
        records = s.run("Option3", 2, "w3", running_title("图片点击模式"))
        for scan in passes(records):
            assert acted(scan) == [("w1", "img[0]"), ("w3", "img[0]")], acted(scan)
            assert only_fullname(scan, "f1")
        print("image mode: %d passes" % len(passes(records)))

        # JS mode: the start text of row 1 runs in every page; the off text fails silently.
        s.rows("Util.showBox('phone');", "不启动按钮", "不启动按钮")
        records = s.run("Option4", 2, "w3", running_title("JS点击模式"))
        for scan in passes(records):
            runs = [(r.window, r.args[0], r.ok) for r in fakeie.script_runs(scan)]
            assert runs == [("w1", "Util.showBox('phone');", True), ("w1", "不启动按钮", False),
                            ("w1", "不启动按钮", False),
                            ("w2", "Util.showBox('phone');", False), ("w2", "不启动按钮", False),
                            ("w2", "不启动按钮", False),
                            ("w3", "Util.showBox('phone');", True), ("w3", "不启动按钮", False),
                            ("w3", "不启动按钮", False)], runs
            assert only_fullname(scan, "f1")
        print("JS mode: %d passes" % len(passes(records)))

        # Picking a script preset from a row's list shows its hint; typing shows nothing.
        s.page(1)
        s.app.click("Combo3")  # into its edit field, the list closed
        s.app.wait(lambda: s.app.focused("Combo3"), what="the keyboard in Combo3")
        xdo("key", "Down", "Down")  # the off text, then "Util.showBox('phone');"
        s.app.wait(lambda: box_text(s) is not None, what="hint box")
        assert s.app.control("Combo3").text == "Util.showBox('phone');", s.app.control("Combo3").text
        assert box_text(s) == "你选择的是小米抢购活动的购买手机JS代码,请用JS点击模式来点击来抢购手机!", box_text(s)
        xdo("key", "Return")
        s.app.wait(lambda: box_text(s) is None, what="hint box closed")
        s.app.click("Combo5")
        xdo("key", "ctrl+a")
        xdo("type", "--delay", "30", "Util.showBox('tv');")
        s.app.wait(lambda: s.app.control("Combo5").text == "Util.showBox('tv');", what="typed text")
        # Two keys more, each seen in the field: the window has handled everything the typing
        # brought before them, a hint it would have shown included.
        for key, text in (("x", "Util.showBox('tv');x"), ("BackSpace", "Util.showBox('tv');")):
            xdo("key", key)
            s.app.wait(lambda: s.app.control("Combo5").text == text or box_text(s) is not None, what=key + " seen")
            assert box_text(s) is None, "a hint for typed text"
        print("row-pick hint: shown for a picked script preset, not for typing")


def box_text(s):
    """The text of korvix's message box, or None while there is none."""
    import subprocess
    r = subprocess.run(["wine", s.app.winprobe, "--title", s.app.title, "--box", "--wait", "300", "list"],
                       capture_output=True, timeout=60, env=s.app.env)
    if r.returncode != 0:
        return None
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        f = line.rstrip("\r").split("\t")
        if len(f) >= 11 and f[1] == "Static" and f[10]:
            return f[10]
    return ""


def browser(korvix, winprobe, dll):
    sc = fakeie.Scenario()
    sc.window("w1").link("x")
    sc.window("f1", program="folder")
    sc.window("w2").refuse("Goback")  # no earlier page
    sc.window("w3", state="loading")
    with Session(korvix, winprobe, dll, sc) as s:
        start = 0
        navigation = (("Command6", "Refresh"), ("Command7", "Goback"), ("Command8", "GoForward"))
        for button, member in navigation:
            s.app.click(button)
            records = fakeie.wait_for(s.log, lambda rs: len([r for r in rs[start:] if r.window == "w3"
                                                             and r.member == member]) == 1)[start:]
            calls = [(r.window, r.ok) for r in fakeie.calls(records, member=member)]
            assert calls == [("w1", True), ("w2", member != "Goback"), ("w3", True)], (member, calls)
            assert only_fullname(records, "f1")
            start += len(records)
        # A second call of a button's member would come after its pass, in the next button's
        # records: the sizing's calls below come later still, and then every member has
        # been called just once on each window.
        nav_end = start

        # Auto refresh every 400 ms while Check1 is ticked.
        s.set_text("Text4", "400")
        s.page(2)
        s.tick("Check1")
        t0 = time.monotonic()
        fakeie.wait_for(s.log, lambda rs: len(fakeie.calls(rs[start:], member="Refresh", window="w3")) >= 3)
        s.tick("Check1", on=False)
        elapsed = time.monotonic() - t0
        # The pass under way when the box was unticked finishes on its last window, w3.
        fakeie.wait_for(s.log, lambda rs: len(fakeie.calls(rs[start:], member="Refresh")) % 3 == 0)
        settled = len(fakeie.read_log(s.log))
        time.sleep(1.5)  # more than three refresh periods: none may come
        records = fakeie.read_log(s.log)
        assert len(records) == settled, "refresh after unticking"
        refreshes = fakeie.calls(records[start:], member="Refresh")
        assert {r.window for r in refreshes} == {"w1", "w2", "w3"}
        print("auto refresh: %d passes in %.1f s at 400 ms, none after unticking" %
              (len(fakeie.calls(records[start:], member="Refresh", window="w3")), elapsed))
        start = len(records)

        # Sizing: the defaults, then toolbars off and a height that is no number.
        s.app.click("Command1")
        records = fakeie.wait_for(s.log, lambda rs: len(fakeie.puts(rs[start:], window="w3")) == 4)
        puts = [(r.window, r.member, r.args[0], r.ok) for r in fakeie.puts(records[start:])]
        want = []
        for w in ("w1", "w2", "w3"):
            want += [(w, "ToolBar", 1, True), (w, "Top", 0, True), (w, "Width", "405", True),
                     (w, "Height", "722", True)]
        assert puts == want, puts
        start = len(records)
        s.tick("Check2")
        s.set_text("Text2", "abc")
        s.app.click("Command1")
        records = fakeie.wait_for(s.log, lambda rs: len(fakeie.puts(rs[start:], window="w3")) == 4)
        puts = [(r.window, r.member, r.args[0], r.ok) for r in fakeie.puts(records[start:])]
        want = []
        for w in ("w1", "w2", "w3"):
            want += [(w, "ToolBar", 0, True), (w, "Top", 0, True), (w, "Width", "405", True),
                     (w, "Height", "abc", False)]
        assert puts == want, puts
        print("sizing: ToolBar, Top, Width, Height on every IE window; a height that is no number fails alone")
        records = fakeie.read_log(s.log)
        for _, member in navigation:
            calls = [(r.window, r.ok) for r in fakeie.calls(records, member=member)]
            if member == "Refresh":  # the auto refresh's passes came after nav_end
                calls = [(r.window, r.ok) for r in fakeie.calls(records[:nav_end], member=member)]
            assert calls == [("w1", True), ("w2", member != "Goback"), ("w3", True)], (member, calls)
        print("navigation: Refresh, Goback, GoForward once on each IE window, none on the folder window")


def stop(korvix, winprobe, dll):
    """F7 in the middle of a keyword pass: from Stop's first step on, not one more click, and the
    rest of the pass (the rest of w1, all of w2) is left alone."""
    links = 300
    sc = fakeie.Scenario(log="actions")
    w1 = sc.window("w1")
    for _ in range(links):
        w1.link("立即购买")
    sc.window("w2").link("立即购买")
    with Session(korvix, winprobe, dll, sc) as s:
        s.rows("立即购买")
        s.page(0)
        s.app.click("Option1")
        s.app.wait(lambda: s.app.control("Option1").check == "1", what="Option1 selected")
        for attempt in range(1, 6):
            start_at = len(fakeie.read_log(s.log))
            s.app.key("F6")
            # A pass is under way: some of w1's links clicked since the run began.
            fakeie.wait_for(s.log, lambda rs: len(fakeie.clicks(rs[start_at:], window="w1")) >= 20, timeout=60)
            s.app.key("F7")
            s.app.wait_title(IDLE_TITLE, timeout=30)
            # Stop has begun: the interrupted tick is paused under it, so everything it clicked
            # before Stop is in the log now.
            at_stop = len(fakeie.read_log(s.log))
            s.app.wait(lambda: s.app.control("Command4").enabled, what="Start enabled again")
            # Stop's own wait is two seconds; the interrupted tick unwinds after it. Any click it
            # still made would show within a few seconds more.
            try:
                late = fakeie.wait_for(s.log, lambda rs: len(rs) > at_stop, timeout=6)
            except TimeoutError:
                late = None
            assert late is None, "calls after Stop:\n" + "\n".join(r.line for r in late[at_stop:])
            assert s.app.find_title(IDLE_TITLE), "the idle title stays"
            run = fakeie.read_log(s.log)[start_at:]
            last_scan_w1 = len(fakeie.clicks(run, window="w1")) % links
            if 0 < last_scan_w1 and not fakeie.clicks(run[-last_scan_w1:], window="w2"):
                print("stop: F7 landed after %d of %d links (try %d); no call after Stop's first step"
                      % (last_scan_w1, links, attempt))
                return
            print("try %d: F7 landed between passes, again" % attempt)
        raise AssertionError("F7 never landed in the middle of a pass")


if __name__ == "__main__":
    part, korvix_exe, winprobe_exe, dll = sys.argv[1:5]
    {"keyword": keyword, "modes": modes, "browser": browser, "stop": stop}[part](korvix_exe, winprobe_exe, dll)
    print("pages e2e %s: ok" % part)
