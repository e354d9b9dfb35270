#!/usr/bin/env python3
"""The road a user walks, end to end, on the real korvix.exe with its packaged settings file:

  start korvix from its folder with the sample CP936 配置.ini (keyword mode, row 1 "立即购买")
  → Start: the links click in two IE windows → switch to the ID mode mid-run → then to the JS
  mode → F7 stops: idle title, and no call after it → a template cut from the screen (the
  unselected "ID元素按钮点击模式" option) → picture-search mode, Start: the plugin finds it and clicks
  it, which selects that option → F7 → ieconns sets 12 (both registry values) → iesizer sizes
  every window the shell lists.

    release_e2e.py KORVIX_EXE WINPROBE_EXE FAKEIE_DLL PACKAGE_DIR IECONNS_EXE IESIZER_EXE DM_DLL

Runs inside scripts/wine-harness; the fake IE stands in for Internet Explorer (its call log is
what is checked) and a private zh_CN locale gives Wine code page 936.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakeie  # noqa: E402
from korvixapp import DESIGN_TITLE, IDLE_TITLE, KorvixApp, run_wine  # noqa: E402

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def until(pred, what, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return
        time.sleep(0.3)
    raise AssertionError("timed out waiting for " + what)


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


def main(korvix, winprobe, dll, package, ieconns, iesizer, dm):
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

        # The picture-search mode: the plugin beside korvix, slot 1's template cut from the screen.
        shutil.copy(dm, os.path.join(app.folder, "dm.dll"))
        o = app.control("Option2")
        assert o.check == "0"
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (o.right - o.left - 4, o.bottom - o.top - 4,
                        o.left + 2, o.top + 2), "-depth", "8", "-type", "truecolor",
                        "BMP3:" + os.path.join(app.folder, "vexoimg", "qg1.bmp")], check=True)
        assert app.control("Check8").check == "1" and app.control("Check7").check == "0"  # Stop unticked 4 and 5
        app.click("Option5")
        until(lambda: probe(winprobe, "--title", app.title, "--box", "--wait", "0", "list", env=env), "Option5 notice")
        assert probe(winprobe, "--title", app.title, "--box", "click", "1", env=env)
        app.click("Command4")
        app.wait(lambda: app.control("Option2").check == "1", timeout=90, what="the plugin's click on Option2")
        print("picture mode: the template found on screen and clicked by the plugin")
        app.key("F7")
        app.wait_title(IDLE_TITLE, timeout=30)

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
        app.stop()
        fakeie.unregister()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(app.folder, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:8])
