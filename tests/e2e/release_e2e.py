#!/usr/bin/env python3
"""The road a user walks, end to end, on the real korvix.exe with its packaged settings file:

  start korvix from its folder with the sample CP936 配置.ini (keyword mode, row 1 "立即购买")
  → Start: the links click in two IE windows → switch to the ID mode mid-run → then to the JS
  mode → F7 stops: idle title, and no call after it.

    release_e2e.py KORVIX_EXE WINPROBE_EXE FAKEIE_DLL PACKAGE_DIR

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
from korvixapp import DESIGN_TITLE, IDLE_TITLE, KorvixApp  # noqa: E402


def zh_locale(base):
    loc = os.path.join(base, "locale")
    os.makedirs(loc, exist_ok=True)
    subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(loc, "zh_CN.UTF-8")],
                   capture_output=True)
    return {"LOCPATH": loc, "LC_ALL": "zh_CN.UTF-8"}


def acted(records, member, window):
    return [r for r in fakeie.calls(records, member=member, window=window, kind="call", ok=True)]


def main(korvix, winprobe, dll, package):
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
    finally:
        app.stop()
        fakeie.unregister()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(app.folder, ignore_errors=True)


if __name__ == "__main__":
    main(*sys.argv[1:5])
