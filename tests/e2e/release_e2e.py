#!/usr/bin/env python3
"""The road a user walks, end to end, on the real korvix.exe with its packaged settings file:

  start korvix from its folder with the sample CP936 配置.ini (keyword mode, row 1 "立即购买")
  → Start: the links click in two IE windows → switch to the ID mode mid-run → then to the JS
  mode → F7 stops: idle title, and no call after it → preview 1 opens the capture tool, a
  rectangle of another program's window (a stand-in for some other browser) is cut and saved over
  the packaged qg1.bmp → picture-search mode, Start: the plugin finds that picture on screen and
  clicks its centre, which the stand-in logs → F7 → ieconns sets 12 (both registry values) →
  iesizer sizes every window the shell lists.

    release_e2e.py KORVIX_EXE WINPROBE_EXE FAKEIE_DLL PACKAGE_DIR IECONNS_EXE IESIZER_EXE DM_DLL CLICK_TARGET_EXE

Runs inside scripts/wine-harness; the fake IE stands in for Internet Explorer (its call log is
what is checked) and a private zh_CN locale gives Wine code page 936.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakeie  # noqa: E402
from korvixapp import (DESIGN_TITLE, IDLE_TITLE, KorvixApp, click_target_shown, drag, keys_reach,  # noqa: E402
                       point_to, run_wine, until, windows_named, xdo)

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def probe(winprobe, *args, env=None):
    return run_wine([winprobe, *args], env=env)[0] == 0


def companion(exe, env):
    return subprocess.Popen(["wine", exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)


def reg_dword(name):
    rc, out, _ = run_wine(["reg", "query", KEY, "/v", name])
    return out.split()[-1] if rc == 0 and "REG_DWORD" in out else None


def zh_locale(base):
    loc = os.path.join(base, "locale")
    os.makedirs(loc, exist_ok=True)
    subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(loc, "zh_CN.UTF-8")],
                   capture_output=True)
    return {"LOCPATH": loc, "LC_ALL": "zh_CN.UTF-8"}


def acted(records, member, window):
    return [r for r in fakeie.calls(records, member=member, window=window, kind="call", ok=True)]


CUT_W, CUT_H = 60, 40
REPLACE_TITLE = "Korvix通用版截图工具"


class ClickTarget:
    def __init__(self, proc, log, left, top):
        self.proc, self.log = proc, log
        self.cut = (left + 60, top + 40)  # where the template is cut, well inside the picture

    def lines(self):
        try:
            return [line.split() for line in open(self.log) if line.strip()]
        except FileNotFoundError:
            return []

    def clicks(self):
        return [(int(f[1]), int(f[2])) for f in self.lines() if f[0] == "click"]

    def stop(self):
        self.proc.kill()
        self.proc.wait(10)
        run_wine(["taskkill", "/f", "/im", "click_target.exe"])


def start_click_target(exe, app, work, env):
    """The stand-in window, beside korvix's window so that neither hides the other."""
    main_window = app.probe("list").splitlines()[0].split("\t")
    right, top = int(main_window[8]), max(int(main_window[7]), 0)
    log = os.path.join(work, "target.log")
    proc = subprocess.Popen(["wine", exe, log, str(right + 40), str(top + 40)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    t = ClickTarget(proc, log, right + 40, top + 40)
    until(lambda: any(f[0] == "ready" for f in t.lines()), "the stand-in window")
    ready = next(f for f in t.lines() if f[0] == "ready")
    assert (int(ready[1]), int(ready[2])) == (right + 40, top + 40), ready
    # The template is cut from what the screen shows: the picture has to be there first.
    until(lambda: click_target_shown(right + 40, top + 40), "the stand-in's picture on the screen")
    return t


def select_page(app, index, shows):
    """A tab of SSTab1 by keyboard: a press on the first tab, then Right as often as needed."""
    tab = app.control("SSTab1")
    point_to(tab.left + 20, tab.top + 10)
    xdo("click", 1)
    app.wait(lambda: app.focused("SSTab1"), what="the keyboard on the tab strip")
    for _ in range(index):
        app.key("Right")
    app.wait(lambda: app.control(shows).visible, what="the page with " + shows)


def cut_template(app, winprobe, env, target):
    """Preview 1 → its notice → the capture window → drag over the stand-in's picture →
    double-click → the replace prompt answered with OK."""
    select_page(app, 1, "Picture1")
    app.click("Picture1")
    until(lambda: probe(winprobe, "--title", app.title, "--box", "--wait", "0", "list", env=env), "slot 1's notice")
    assert probe(winprobe, "--title", app.title, "--box", "click", "1", env=env)
    until(lambda: windows_named("Form3"), "the capture window")
    x1, y1 = target.cut
    x2, y2 = x1 + CUT_W, y1 + CUT_H
    drag(x1, y1, x2, y2)
    point_to(40, 40)
    xdo("click", "--repeat", 2, "--delay", 80, 1)
    until(lambda: windows_named(REPLACE_TITLE), "the replace prompt (the packaged qg1.bmp exists)")
    keys_reach(winprobe, "--title", REPLACE_TITLE, "--class", "#32770", env=env)
    app.key("Return")
    until(lambda: not windows_named("Form3"), "the capture window to close")


def main(korvix, winprobe, dll, package, ieconns, iesizer, dm, click_target):
    work = tempfile.mkdtemp(prefix="korvix-release-")
    scenario, log = os.path.join(work, "world.scenario"), os.path.join(work, "fakeie.log")
    sc = fakeie.Scenario()
    for w in ("w1", "w2"):
        # Row 1 is a link text for the keyword mode, row 2 an element id for the ID mode, row 3 a
        # script the page knows for the JS mode: the packaged rows serve all three.
        sc.window(w).link("其他").link("立即购买").element("input", id="立刻购买").script("进入活动")
    sc.window("f1", program="folder")
    sc.write(scenario)
    files = {"配置.ini": open(os.path.join(package, "配置.ini"), "rb").read()}
    for n in range(1, 6):
        files["vexoimg/qg%d.bmp" % n] = open(os.path.join(package, "vexoimg", "qg%d.bmp" % n), "rb").read()
    env = fakeie.environment(scenario, log, base=dict(os.environ, **zh_locale(work)))
    fakeie.register(dll)
    app = KorvixApp(korvix, winprobe, files=files, env=env)
    target = None
    try:
        app.start(wait_title=DESIGN_TITLE, timeout=120)
        c = app.controls()
        assert c["Option1"].check == "1", "keyword mode from the settings file"
        assert c["Combo1"].text == "立即购买" and c["Combo2"].text == "立刻购买", (c["Combo1"].text, c["Combo2"].text)
        assert c["Text5"].text == "900" and c["Text4"].text == "2000"

        app.click("Command4")
        fakeie.wait_for(log, lambda rs: all(any(r.object.startswith("a[1]") for r in acted(rs, "Click", w))
                                             for w in ("w1", "w2")), timeout=60)
        app.wait_title("Korvix正在运行[关键字点击模式] - korvix.app")
        records = fakeie.read_log(log)
        assert not any(r.object.startswith("a[0]") for r in fakeie.calls(records, member="Click")), "其他 clicked"
        assert not [r for r in records if r.window == "f1" and r.member != "FullName"], "folder window served"
        print("keyword mode: 立即购买 clicked in both IE windows")

        mark = len(fakeie.read_log(log))
        app.click("Option2")
        fakeie.wait_for(log, lambda rs: all(any("#立刻购买" in r.object for r in acted(rs[mark:], "Click", w))
                                             for w in ("w1", "w2")), timeout=60)
        app.wait_title("Korvix正在运行[ID元素点击模式] - korvix.app")
        print("ID mode mid-run: element 立刻购买 clicked in both IE windows")

        mark = len(fakeie.read_log(log))
        app.click("Option4")
        fakeie.wait_for(log, lambda rs: all(any(r.args and r.args[0] == "进入活动" and r.ok
                                                for r in fakeie.script_runs(rs[mark:], window=w))
                                            for w in ("w1", "w2")), timeout=60)
        app.wait_title("Korvix正在运行[JS点击模式] - korvix.app")
        print("JS mode: 进入活动 run in both pages")

        # F7 from the keyboard, wherever the focus is.
        app.key("F7")
        app.wait_title(IDLE_TITLE, timeout=30)
        app.wait(lambda: app.control("Command4").enabled and not app.control("Command5").enabled, what="idle")
        time.sleep(3.0)  # Stop's two-second wait, then a tick it interrupted finishes its pass
        settled = len(fakeie.read_log(log))
        time.sleep(2.5)
        assert len(fakeie.read_log(log)) == settled, "calls after Stop"
        print("F7: idle title, buttons idle, nothing clicked after Stop")

        # The picture-search mode, as a user walks it: some other browser shows the shop's
        # button (a stand-in window that logs the presses it gets); the user cuts slot 1's
        # template from it with korvix's own capture tool, chooses the mode and starts.
        shutil.copy(dm, os.path.join(app.folder, "dm.dll"))
        target = start_click_target(click_target, app, work, env)
        cut_template(app, winprobe, env, target)
        qg1 = open(os.path.join(app.folder, "vexoimg", "qg1.bmp"), "rb").read()
        assert len(qg1) == 54 + 4 * CUT_W * CUT_H and struct.unpack_from("<ii", qg1, 18) == (CUT_W, CUT_H), len(qg1)
        print("capture: slot 1's template cut from the screen, %dx%d" % (CUT_W, CUT_H))

        select_page(app, 0, "Option5")
        assert app.control("Option2").check == "0"
        assert app.control("Check8").check == "1" and app.control("Check7").check == "0"  # Stop unticked 4 and 5
        app.click("Option5")
        until(lambda: probe(winprobe, "--title", app.title, "--box", "--wait", "0", "list", env=env), "Option5 notice")
        assert probe(winprobe, "--title", app.title, "--box", "click", "1", env=env)
        app.click("Command4")
        centre = (target.cut[0] + CUT_W // 2, target.cut[1] + CUT_H // 2)
        try:
            until(lambda: centre in target.clicks(), "the plugin's click on the cut picture", timeout=90)
        except AssertionError:
            print("clicks the stand-in got:", target.clicks(), "wanted", centre, "title:", app.title)
            for key in (r"HKCR\dm.dmsoft\CLSID", r"HKCR\CLSID\{151FB3C4-9A0C-42FC-A47E-273FEA6DE62B}\InprocServer32"):
                print(key, "->", " | ".join(" ".join(line.split()) for line in run_wine(["reg", "query", key])[1].splitlines()
                                            if "REG_" in line) or "absent")
            raise
        assert set(target.clicks()) == {centre}, target.clicks()
        app.key("F7")
        app.wait_title(IDLE_TITLE, timeout=30)
        target.stop()
        print("picture mode: the cut picture found on screen and clicked at its centre by the plugin")

        # ieconns sets 12: both values, then shown after the message.
        p = companion(ieconns, env)
        try:
            until(lambda: probe(winprobe, "--title", "ieconns", "--wait", "0", "list"), "ieconns window")
            edit = next(f[2] for f in (line.split("\t") for line in
                                       run_wine([winprobe, "--title", "ieconns", "list"])[1].splitlines())
                        if len(f) >= 11 and f[1] == "Edit")
            assert probe(winprobe, "--title", "ieconns", "settext", edit, "12")
            assert probe(winprobe, "--title", "ieconns", "click", "设置线程")
            until(lambda: probe(winprobe, "--title", "ieconns", "--box", "--wait", "0", "list"), "ieconns message")
            assert reg_dword("MaxConnectionsPerServer") == "0xc" and reg_dword("MaxConnectionsPer1_0Server") == "0xc"
            assert probe(winprobe, "--title", "ieconns", "--box", "click", "1")
            until(lambda: any(f[1] == "Static" and f[-1] == "12" for f in
                              (line.rstrip("\r").split("\t") for line in
                               run_wine([winprobe, "--title", "ieconns", "list"])[1].splitlines()) if len(f) >= 11),
                  "Label2 shows 12")
        finally:
            p.kill()
            run_wine(["taskkill", "/f", "/im", "ieconns.exe"])
            run_wine(["reg", "delete", KEY, "/v", "MaxConnectionsPerServer", "/f"])
            run_wine(["reg", "delete", KEY, "/v", "MaxConnectionsPer1_0Server", "/f"])
        print("ieconns: 12 written to both values and shown")

        # iesizer sizes every window of the shell's list, folder windows too.
        mark = len(fakeie.read_log(log))
        p = companion(iesizer, env)
        try:
            until(lambda: probe(winprobe, "--title", "iesizer", "--wait", "0", "list"), "iesizer window")
            assert probe(winprobe, "--title", "iesizer", "click", "设置")
            fakeie.wait_for(log, lambda rs: all(any(r.member == "Height" and r.ok for r in fakeie.puts(rs[mark:], window=w))
                                                for w in ("w1", "w2", "f1")), timeout=60)
            for w in ("w1", "w2", "f1"):
                puts = {r.member: r.args[0] for r in fakeie.puts(fakeie.read_log(log)[mark:], window=w) if r.ok}
                assert str(puts.get("Width")) == "404" and str(puts.get("Height")) == "722", (w, puts)
        finally:
            p.kill()
            run_wine(["taskkill", "/f", "/im", "iesizer.exe"])
        print("iesizer: every listed window sized 404 x 722")
    finally:
        # The stand-in shows the same picture as the next tests' ones: left on the screen after a
        # failure here, it would be found and clicked in their place.
        if target:
            target.stop()
        app.stop()
        fakeie.unregister()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(app.folder, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:9])
