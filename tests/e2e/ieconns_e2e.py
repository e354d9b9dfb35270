#!/usr/bin/env python3
"""ieconns.exe driven from outside under Wine + Xvfb, against the registry of the throwaway prefix.

Real pointer clicks and key presses go through xdotool; the window's texts are read back with
winprobe (tests/tools/winprobe.cpp) and the registry with `wine reg`. Run under
scripts/wine-harness:

    scripts/wine-harness tests/e2e/ieconns_e2e.py --exe ieconns.exe --probe winprobe.exe
"""

import argparse
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakeie  # noqa: E402  (its run/start keep Wine's services off our pipes)

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
PER_SERVER = "MaxConnectionsPerServer"
PER_1_0 = "MaxConnectionsPer1_0Server"
DONE = "IE多线程修改完成,请体验一下IE浏览速度,如果无变化可能需要重启电脑才能生效."
NOT_SET = "未设置(默认)"
BAD_NUMBER = "线程数必须是0到4294967295之间的整数,未作任何修改."
# Control ids: the toolkit numbers controls from 1000 in the order the window adds them.
IDS = {"Frame1": 1000, "Label3": 1001, "Label2": 1002, "Label1": 1003, "Text1": 1004,
       "Command1": 1005, "Command2": 1006, "Label4": 1007}

EXE = PROBE = None


# ---- registry -------------------------------------------------------------------------------

def reg_get(name):
    """(type, data) of a value as `wine reg query` prints it, or None when it does not exist."""
    rc, out = fakeie.run(fakeie.wine_command("reg", "query", KEY, "/v", name))
    if rc != 0:
        return None
    for line in out.splitlines():
        m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s*(.*)$", line.rstrip("\r"))
        if m and m.group(1).lower() == name.lower():
            return m.group(2), m.group(3).strip()
    return None


def reg_set(name, value):
    """A DWORD (int), a text (str), or None to remove the value."""
    if value is None:
        fakeie.run(fakeie.wine_command("reg", "delete", KEY, "/v", name, "/f"))
        return
    kind, data = ("REG_DWORD", str(value)) if isinstance(value, int) else ("REG_SZ", value)
    rc, out = fakeie.run(fakeie.wine_command("reg", "add", KEY, "/v", name, "/t", kind, "/d", data, "/f"))
    if rc != 0:
        raise RuntimeError("reg add failed: " + out)


# ---- the window from outside ----------------------------------------------------------------

class Control:
    def __init__(self, fields):
        (self.hwnd, self.cls, cid, self.check, enabled, visible,
         left, top, right, bottom, text) = fields
        self.id = int(cid)
        self.enabled, self.visible = enabled == "1", visible == "1"
        self.rect = (int(left), int(top), int(right), int(bottom))
        self.text = re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), text)

    def centre(self):
        l, t, r, b = self.rect
        return (l + r) // 2, (t + b) // 2


def probe(*args, box=False, wait=5000):
    cmd = [PROBE, "--title", "ieconns"] + (["--box"] if box else []) + ["--wait", str(wait)] + list(args)
    return fakeie.run(fakeie.wine_command(*cmd), timeout=60)


def window(box=False, wait=5000):
    """[window, children...] of the tool's window (or of its message box); [] when absent."""
    rc, out = probe("list", box=box, wait=wait)
    if rc != 0:
        return []
    return [Control(l.split("\t")) for l in out.splitlines() if l.count("\t") == 10]


def control(name):
    for c in window()[1:]:
        if c.id == IDS[name]:
            return c
    raise AssertionError("no control " + name)


def box_text(box):
    """The message of a message box: its static text that is no icon."""
    return next((c.text for c in box[1:] if c.cls.lower() == "static" and c.text), None)


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=30)


def click(c):
    x, y = c.centre()
    xdo("mousemove", "--sync", x, y, "click", "1")


def type_into_text1(text):
    """Replaces what Text1 holds by typing, as a user would."""
    click(control("Text1"))
    xdo("key", "--delay", "20", "End", *(["BackSpace"] * 24))
    if text:
        xdo("type", "--delay", "40", "--", text)


def until(predicate, timeout=10.0):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.1)


def answer_box_with_return():
    """Gives the message box the keyboard (a click in its client area) and presses Return."""
    box = window(box=True)
    if not box:
        raise AssertionError("no message box to answer")
    message = next(c for c in box[1:] if c.cls.lower() == "static" and c.text)
    click(message)
    xdo("key", "Return")
    if not until(lambda: probe("gone", box=True, wait=5000)[0] == 0):
        raise AssertionError("the message box did not close on Return")


class IeConnsE2e(unittest.TestCase):
    proc = None

    def start(self):
        self.proc = fakeie.start(fakeie.wine_command(EXE))
        self.assertTrue(until(lambda: len(window()) > 1), "ieconns did not show its window")

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            probe("close", wait=1000)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        reg_set(PER_SERVER, None)
        reg_set(PER_1_0, None)

    def label2(self):
        return control("Label2").text

    def test_window_opens_with_captions_and_defaults_when_never_set(self):
        reg_set(PER_SERVER, None)
        reg_set(PER_1_0, None)
        self.start()
        w = window()
        self.assertEqual(w[0].text, "ieconns")
        texts = {name: next(c.text for c in w[1:] if c.id == cid) for name, cid in IDS.items()}
        self.assertEqual(texts["Label3"], "当前线程数:")
        self.assertEqual(texts["Label1"], "线程数设置:")
        self.assertEqual(texts["Text1"], "10")
        self.assertEqual(texts["Command1"], "设置线程")
        self.assertEqual(texts["Command2"], "退出程序")
        self.assertEqual(texts["Label2"], NOT_SET)
        self.assertTrue(all(c.visible for c in w))

    def test_startup_shows_the_stored_per_server_value_never_the_1_0_one(self):
        reg_set(PER_SERVER, 6)
        reg_set(PER_1_0, 77)
        self.start()
        self.assertEqual(self.label2(), "6")

    def test_startup_with_a_value_that_is_no_dword_still_opens(self):
        reg_set(PER_SERVER, "8")
        self.start()
        self.assertEqual(self.label2(), "无法读取")

    def test_ten_is_written_to_both_then_shown_after_the_message(self):
        reg_set(PER_SERVER, None)
        reg_set(PER_1_0, 77)
        self.start()
        for press in range(2):  # a second press writes and tells again
            click(control("Command1"))
            box = until(lambda: window(box=True))
            self.assertTrue(box, "no completion message")
            self.assertEqual(box[0].text, "ieconns")
            self.assertEqual(box_text(box), DONE)
            self.assertEqual([c.id for c in box[1:] if c.cls.lower() == "button"], [1])  # OK only
            # Both writes come before the message; the read-back only after it.
            self.assertEqual(reg_get(PER_SERVER), ("REG_DWORD", "0xa"))
            self.assertEqual(reg_get(PER_1_0), ("REG_DWORD", "0xa"))
            self.assertEqual(self.label2(), NOT_SET if press == 0 else "10")
            answer_box_with_return()
            until(lambda: self.label2() == "10")
            self.assertEqual(self.label2(), "10")
            self.assertIsNone(self.proc.poll())

    def test_text_that_is_no_dword_writes_nothing(self):
        reg_set(PER_SERVER, None)
        reg_set(PER_1_0, 5)
        self.start()
        for text in ["abc", "-1", "4294967296", "", " 8"]:
            with self.subTest(text=text):
                type_into_text1(text)
                self.assertEqual(control("Text1").text, text, "typing did not land in Text1")
                click(control("Command1"))
                box = until(lambda: window(box=True))
                self.assertTrue(box, "the user was not told")
                self.assertEqual(box_text(box), BAD_NUMBER)
                answer_box_with_return()
                self.assertIsNone(reg_get(PER_SERVER))
                self.assertEqual(reg_get(PER_1_0), ("REG_DWORD", "0x5"))
                self.assertEqual(self.label2(), NOT_SET)
                self.assertIsNone(self.proc.poll(), "the tool ended")

    def test_command2_ends_the_tool(self):
        self.start()
        click(control("Command2"))
        self.assertEqual(self.proc.wait(timeout=15), 0)
        self.assertEqual(probe("gone", wait=5000)[0], 0)

    def test_close_box_ends_the_tool(self):
        self.start()
        probe("close")
        self.assertEqual(self.proc.wait(timeout=15), 0)


def main():
    global EXE, PROBE
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    if not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
        print("needs a throwaway Wine prefix and a display: run under scripts/wine-harness")
        return 77
    EXE, PROBE = args.exe, args.probe
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
