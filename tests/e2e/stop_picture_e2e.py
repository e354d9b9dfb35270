#!/usr/bin/env python3
"""F7 while the picture-search tick waits for the plugin's registration: nothing after Stop.

A user runs the picture-search mode against another program's window (a stand-in that logs the
presses it gets) and presses F7. When Stop lands in the registration's delay, the tick must not
create the plugin, retitle the window, move the pointer or click once Stop has begun.

    stop_picture_e2e.py KORVIX_EXE WINPROBE_EXE DM_DLL CLICK_TARGET_EXE ARGSLOG_EXE

Runs inside scripts/wine-harness. The plugin is registered once with the real regsvr32; then the
prefix's regsvr32.exe is swapped for a stand-in that only logs its command line (restored at the
end), so the plugin stays registered through every Stop and the log shows when each tick's
registration and each Stop's unregistration started. korvix polls F6/F7 every 800 ms and the tick
comes every 900 ms, so F7 held from a random moment lands in the delay about one time in four:
the test repeats until it has, checking every Stop on the way.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvixapp import IDLE_TITLE, KorvixApp, click_target_shown, run_wine, until, xdo  # noqa: E402
from plugin_e2e import capture_tool_bmp  # noqa: E402

CUT_W, CUT_H = 60, 40
DELAY_S = 0.25          # the registration's delay lasts at least 251 sleeps of 1 ms
RUNNING = "Korvix正在运行[查图点击模式] - korvix.app"


def lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [l.rstrip("\n") for l in f if l.strip()]
    except FileNotFoundError:
        return []


class RegLog:
    """The stand-in regsvr32's log, with the moment each line was first seen."""

    def __init__(self, path):
        self.path, self.seen = path, []

    def poll(self):
        now = time.monotonic()
        for line in lines(self.path)[len(self.seen):]:
            self.seen.append((now, " /u " in line))
        return self.seen

    def next_line(self, unregister, after, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for i, (t, u) in enumerate(self.poll()):
                if i >= after and u == unregister:
                    return i, t
            time.sleep(0.003)
        raise AssertionError("no %s start seen" % ("unregister" if unregister else "register"))


def grab(x, y, w, h, path):
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                    "rgb:" + path], check=True, timeout=60)
    data = open(path, "rb").read()
    return [[tuple(data[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def main(korvix, winprobe, dm, click_target, argslog):
    work = tempfile.mkdtemp(prefix="korvix-stop-picture-")
    system32 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
    regsvr32 = os.path.join(system32, "regsvr32.exe")
    saved = os.path.join(work, "regsvr32.exe.real")
    target = None
    # Wine runs its own regsvr32 whatever lies in system32, unless told to take the file there.
    app = KorvixApp(korvix, winprobe,
                    env={"WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "") + ";regsvr32.exe=n"})
    try:
        # Another program's window, well away from korvix's.
        tlog = os.path.join(work, "target.log")
        target = subprocess.Popen(["wine", click_target, tlog, "700", "500"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until(lambda: any(l.startswith("ready") for l in lines(tlog)), "the stand-in window")
        # The template is cut from the screen: the picture has to be on it first.
        until(lambda: click_target_shown(700, 500), "the stand-in's picture on the screen")
        cut = (700 + 60, 500 + 40)
        pixels = grab(cut[0], cut[1], CUT_W, CUT_H, os.path.join(work, "cut.rgb"))
        os.makedirs(os.path.join(app.folder, "vexoimg"))
        with open(os.path.join(app.folder, "vexoimg", "qg1.bmp"), "wb") as f:
            f.write(capture_tool_bmp(pixels, CUT_W, CUT_H))
        shutil.copy(dm, os.path.join(app.folder, "dm.dll"))

        rc, out, err = run_wine(["regsvr32", "/s", "Z:" + os.path.join(app.folder, "dm.dll").replace("/", "\\")])
        assert rc == 0, (rc, out, err)
        shutil.copy(regsvr32, saved)
        shutil.copy(argslog, regsvr32)
        reg = RegLog(regsvr32 + ".log")

        def clicks():
            return [l for l in lines(tlog) if l.startswith("click")]

        app.start()
        app.click("Option5")
        until(lambda: run_wine([winprobe, "--title", app.title, "--box", "--wait", "0", "list"])[0] == 0,
              "the picture-search notice")
        assert run_wine([winprobe, "--title", app.title, "--box", "click", "1"])[0] == 0
        app.click("Command4")
        until(lambda: clicks(), "the first click on the stand-in", timeout=90)

        rnd = random.Random(7)
        for attempt in range(1, 31):
            # F7 held down from a moment of its own: Stop comes at the next poll, wherever in the
            # tick that falls. It is let go once Stop has begun, or Stop would run again.
            time.sleep(rnd.uniform(0, 0.9))
            after = len(reg.poll())
            xdo("keydown", "F7")
            try:
                i_u, t_u = reg.next_line(True, after)
            finally:
                xdo("keyup", "F7")
            registrations = [t for t, u in reg.seen[:i_u] if not u]
            t_reg = registrations[-1]
            at_stop = len(clicks())
            landed = t_u - t_reg < DELAY_S * 0.8
            app.wait_title(IDLE_TITLE, timeout=30)
            app.wait(lambda: app.control("Command4").enabled, what="Start enabled again")
            # Stop waits two seconds, then the interrupted tick unwinds: a click or a running
            # title from it would show within a few seconds more.
            end = time.monotonic() + 6
            while time.monotonic() < end:
                assert len(clicks()) == at_stop, "a click after Stop: %s" % clicks()[at_stop:]
                assert not app.find_title(RUNNING), "the running title came back after Stop"
                time.sleep(0.1)
            assert app.find_title(IDLE_TITLE)
            if landed:
                print("stop: F7 landed %.0f ms into the registration's delay (try %d); no click, idle title"
                      % ((t_u - t_reg) * 1000, attempt))
                return 0
            print("try %d: Stop came %.0f ms after the registration, again" % (attempt, (t_u - t_reg) * 1000))
            app.key("F6")
            until(lambda: app.find_title(RUNNING), "running again", timeout=30)
        raise AssertionError("Stop never landed in the registration's delay")
    finally:
        app.stop()
        if os.path.exists(saved):
            shutil.copy(saved, regsvr32)
        if target:
            target.kill()
            run_wine(["taskkill", "/f", "/im", os.path.basename(click_target)])
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(app.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
