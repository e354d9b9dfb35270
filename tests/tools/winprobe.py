"""The outside view of a real program's window under Wine, for end-to-end tests.

Reads a window with winprobe.exe (tests/tools/winprobe.cpp) and drives it with real pointer
clicks and key presses through xdotool. Needs the WINEPREFIX and DISPLAY of scripts/wine-harness.

    probe = Probe("build/.../winprobe.exe", title="ieconns")
    w = probe.window()                 # [the window, its children...] as Control, [] if absent
    c = probe.control(1004)            # a child by control id (waits for the window)
    click(c); type_into(c, "abc")      # xdotool: pointer to the centre of c, click, keys
    box = probe.window(box=True)       # the message box the window's thread shows, or []
    answer_with_return(probe)          # gives that box the keyboard and presses Return
    probe.gone(box=True)               # True once it has closed
    until(lambda: ..., timeout=10)     # polls a condition

Output of Windows programs goes through a file, never a pipe: Wine's services, started by the
first program that needs them, inherit its standard handles and would hold a pipe open.
"""

import os
import re
import subprocess
import tempfile
import time

_REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_UNESCAPE = {"t": "\t", "n": "\n", "r": "\r"}


def wine_command(*args):
    """The command line that runs a Windows program (or wine tool) with the project's settings."""
    wrapper = os.path.join(_REPO, "scripts", "wine-exec")
    return ([wrapper] if os.access(wrapper, os.X_OK) else ["wine"]) + [str(a) for a in args]


def run(args, env=None, timeout=120):
    """Runs a command to its end; returns (returncode, stdout and stderr as text)."""
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env)
        try:
            rc = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        out.seek(0)
        return rc, out.read().decode("utf-8", errors="replace")


class Control:
    """One line of `winprobe list`."""

    def __init__(self, line):
        (self.hwnd, self.cls, cid, self.check, enabled, visible,
         left, top, right, bottom, text) = line.split("\t")
        self.id = int(cid)
        self.enabled, self.visible = enabled == "1", visible == "1"
        self.rect = (int(left), int(top), int(right), int(bottom))
        self.text = re.sub(r"\\(.)", lambda m: _UNESCAPE.get(m.group(1), m.group(1)), text)

    def centre(self):
        left, top, right, bottom = self.rect
        return (left + right) // 2, (top + bottom) // 2

    def __repr__(self):
        return "<%s %d %r>" % (self.cls, self.id, self.text)


class Probe:
    def __init__(self, exe, title=None, title_has=None, window_class=None):
        self.exe = exe
        self.select = []
        if title is not None:
            self.select += ["--title", title]
        if title_has is not None:
            self.select += ["--title-has", title_has]
        if window_class is not None:
            self.select += ["--class", window_class]

    def run(self, *action, box=False, wait=5000):
        args = [self.exe] + self.select + (["--box"] if box else []) + ["--wait", str(wait)] + list(action)
        return run(wine_command(*args))

    def window(self, box=False, wait=5000):
        rc, out = self.run("list", box=box, wait=wait)
        if rc != 0:
            return []
        return [Control(l) for l in out.splitlines() if l.count("\t") == 10]

    def control(self, cid, wait=5000):
        for c in self.window(wait=wait)[1:]:
            if c.id == cid:
                return c
        raise AssertionError("no control with id %d" % cid)

    def gone(self, box=False, wait=5000):
        return self.run("gone", box=box, wait=wait)[0] == 0

    def close(self, wait=1000):
        return self.run("close", wait=wait)[0] == 0


def message_of(box):
    """The message of a message box (its first static text that is not empty)."""
    return next((c.text for c in box[1:] if c.cls.lower() == "static" and c.text), None)


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=30)


def click(control):
    x, y = control.centre()
    xdo("mousemove", "--sync", x, y, "click", "1")


def type_into(control, text, clear=32):
    """Clicks into a text box, deletes what it holds from the end, and types `text`."""
    click(control)
    xdo("key", "--delay", "20", "End", *(["BackSpace"] * clear))
    if text:
        xdo("type", "--delay", "40", "--", text)


def until(predicate, timeout=10.0, interval=0.1):
    """Polls `predicate` until it gives something true or the time is up; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(interval)


def answer_with_return(probe):
    """A click into the message box's client area gives it Wine's keyboard; then Return."""
    box = probe.window(box=True)
    if not box:
        raise AssertionError("no message box to answer")
    message = next(c for c in box[1:] if c.cls.lower() == "static" and c.text)
    click(message)
    xdo("key", "Return")
    if not probe.gone(box=True):
        raise AssertionError("the message box did not close on Return")
