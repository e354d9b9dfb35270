"""Shared pieces of the start-up room's end-to-end tests: the real korvix.exe under Wine + Xvfb,
started from a temporary copy of its folder, read back from outside through winprobe and driven
with xdotool. Run the tests under scripts/wine-harness (it provides WINEPREFIX and DISPLAY).

    app = Korvix(ini=b"...")            # a folder of its own: korvix.exe, 配置.ini, vexoimg\\
    app.start()                         # waits for the window
    app.controls()["Combo1"].text       # every control by its own name (winprobe names)
    app.title(), app.exstyle(), app.rect()
    app.click("Check6")                 # a real pointer click through xdotool
    app.close()                         # always: in a finally or tearDown
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import winprobe  # noqa: E402  tests/tools/winprobe.py
from winprobe import Control, run, until, xdo  # noqa: E402,F401

KORVIX = ("--class", "KorvixForm1", "--title-has", "Korvix")
DESIGN_TITLE = "Korvixv1.43-korvix.app"
IDLE_TITLE = "活动Korvix通用版v1.43 - korvix.app"
START_IDLE = "启动[alt+F6]"
START_RUNNING = "启动中.."
WS_EX_TOPMOST = 0x8

ARGS = None


def parse_args():
    """--korvix, --probe, --iexplore; the rest goes to unittest. Exits 77 outside the harness."""
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvix", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--iexplore", required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
        print("needs a throwaway Wine prefix and a display: run under scripts/wine-harness")
        sys.exit(77)
    return rest


def start_windows_program(*args, env=None, cwd=None, log=None):
    """A Windows program left running under `wine` itself (the harness set Wine's environment),
    so that the process we hold is the program and killing it ends the program."""
    return start(["wine"] + [str(a) for a in args], env=env, cwd=cwd, log=log)


def start(args, env=None, cwd=None, log=None):
    """A program left running; its output goes to the file `log` (or nowhere), never to a pipe."""
    out = open(log, "ab") if log else subprocess.DEVNULL
    try:
        return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=env, cwd=cwd)
    finally:
        if log:
            out.close()


def stop(proc, probe=None):
    """Ends a Windows program we started: WM_CLOSE through its window when we know it, else (or
    when that does not end it) the process itself."""
    if proc is None or proc.poll() is not None:
        return
    if probe is not None:
        probe.close()
        try:
            proc.wait(timeout=15)
            return
        except subprocess.TimeoutExpired:
            pass
    proc.kill()
    proc.wait(timeout=15)


def probe(*select):
    return winprobe.Probe(os.path.abspath(ARGS.probe), **_select(select))


def _select(select):
    out = {}
    for flag, value in zip(select[::2], select[1::2]):
        out[{"--title": "title", "--title-has": "title_has", "--class": "window_class"}[flag]] = value
    return out


def wine_reg(*args):
    return run(winprobe.wine_command("reg", *args))


class Korvix:
    """korvix.exe copied alone into a fresh folder, with the files a test gives it."""

    def __init__(self, ini=None, files=None, env=None, cwd=None):
        self.folder = tempfile.mkdtemp(prefix="korvix-startup-")
        self.exe = os.path.join(self.folder, "korvix.exe")
        shutil.copy(ARGS.korvix, self.exe)
        if ini is not None:
            with open(os.path.join(self.folder, "配置.ini"), "wb") as f:
                f.write(ini)
        for relative, data in (files or {}).items():
            path = os.path.join(self.folder, *relative.split("\\"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        self.env = env
        self.cwd = cwd or self.folder
        self.proc = None
        self.probe = probe(*KORVIX)

    def start(self):
        self.proc = start_windows_program(self.exe, env=self.env, cwd=self.cwd,
                                          log=os.path.join(self.folder, "wine.log"))
        if not until(lambda: self.proc.poll() is not None or len(self.controls(wait=2000)) > 60, timeout=60):
            raise AssertionError("korvix.exe did not show its window")
        if self.proc.poll() is not None:
            raise AssertionError("korvix.exe ended at start with code %s" % self.proc.returncode)
        return self

    def controls(self, wait=5000):
        """Every named control of the window, by name; {} while there is no window."""
        rc, out = self.probe.run("names", wait=wait)
        if rc != 0:
            return {}
        found = {}
        for line in out.splitlines():
            name, _, rest = line.partition("\t")
            if rest.count("\t") == 10:
                found[name] = Control(rest)
        return found

    def control(self, name):
        c = self.controls().get(name)
        if c is None:
            raise AssertionError("no control " + name)
        return c

    def window(self):
        w = self.probe.window()
        return w[0] if w else None

    def title(self):
        w = self.window()
        return w.text if w else None

    def rect(self):
        w = self.window()
        return w.rect if w else None

    def exstyle(self):
        rc, out = self.probe.run("exstyle")
        if rc != 0:
            raise AssertionError("winprobe exstyle failed: " + out)
        return int(out.strip().splitlines()[-1], 16)

    def click(self, name):
        """A real left click in the middle of a control."""
        winprobe.click(self.control(name))

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def close(self):
        """Ends korvix.exe (closing its window ends it at once) and removes its folder."""
        try:
            stop(self.proc, self.probe)
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
