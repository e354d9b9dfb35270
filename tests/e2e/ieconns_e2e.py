#!/usr/bin/env python3
"""ieconns.exe driven from outside under Wine + Xvfb, against the registry of the throwaway prefix.

Real pointer clicks and key presses go through xdotool; the window's texts are read back with
winprobe (tests/tools/winprobe.cpp, through winprobe.py) and the registry with `wine reg`. Run under
scripts/wine-harness:

    scripts/wine-harness tests/e2e/ieconns_e2e.py --exe ieconns.exe --probe winprobe.exe
"""

import argparse
import os
import re
import subprocess
import sys
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "tools"))
from winprobe import Probe, answer_with_return, click, message_of, run, type_into, until, wine_command  # noqa: E402

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
PER_SERVER = "MaxConnectionsPerServer"
PER_1_0 = "MaxConnectionsPer1_0Server"
DONE = "IE多线程修改完成,请体验一下IE浏览速度,如果无变化可能需要重启电脑才能生效."
NOT_SET = "未设置(默认)"
UNREADABLE = "无法读取"
BAD_NUMBER = "线程数必须是0到4294967295之间的整数,未作任何修改."
# Control ids: the toolkit numbers controls from 1000 in the order the window adds them.
IDS = {"Frame1": 1000, "Label3": 1001, "Label2": 1002, "Label1": 1003, "Text1": 1004,
       "Command1": 1005, "Command2": 1006, "Label4": 1007}

EXE = None
probe = None


def reg_get(name):
    """(type, data) of a value as `wine reg query` prints it, or None when it does not exist."""
    rc, out = run(wine_command("reg", "query", KEY, "/v", name))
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
        run(wine_command("reg", "delete", KEY, "/v", name, "/f"))
        return
    kind, data = ("REG_DWORD", str(value)) if isinstance(value, int) else ("REG_SZ", value)
    rc, out = run(wine_command("reg", "add", KEY, "/v", name, "/t", kind, "/d", data, "/f"))
    if rc != 0:
        raise RuntimeError("reg add failed: " + out)


def control(name):
    return probe.control(IDS[name])


class IeConnsE2e(unittest.TestCase):
    proc = None

    def start(self):
        self.proc = subprocess.Popen(wine_command(EXE), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.STDOUT)
        self.assertTrue(until(lambda: len(probe.window()) > 1), "ieconns did not show its window")

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            probe.close()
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
        w = probe.window()
        self.assertEqual(w[0].text, "ieconns")
        got = {name: next(c for c in w[1:] if c.id == cid) for name, cid in IDS.items()}
        texts = {name: c.text for name, c in got.items()}
        self.assertEqual(texts["Label3"], "当前线程数:")
        self.assertEqual(texts["Label1"], "线程数设置:")
        self.assertEqual(texts["Text1"], "10")
        self.assertEqual(texts["Command1"], "设置线程")
        self.assertEqual(texts["Command2"], "退出程序")
        self.assertEqual(texts["Label2"], NOT_SET)
        self.assertTrue(all(c.visible for c in w))
        # Both pairs on one line inside the frame, left to right; the buttons on one line below.
        line = [got[n].rect for n in ("Label3", "Label2", "Label1", "Text1")]
        frame = got["Frame1"].rect
        for r in line:
            self.assertTrue(frame[0] <= r[0] and r[2] <= frame[2] and frame[1] <= r[1] and r[3] <= frame[3])
            self.assertLess(abs((r[1] + r[3]) - (line[0][1] + line[0][3])), 8)
        self.assertEqual([r[0] for r in line], sorted(r[0] for r in line))
        self.assertEqual(got["Command1"].rect[1], got["Command2"].rect[1])
        self.assertGreaterEqual(got["Command1"].rect[1], frame[3])
        self.assertLess(got["Command1"].rect[2], got["Command2"].rect[0])

    def test_startup_shows_the_stored_per_server_value_never_the_1_0_one(self):
        reg_set(PER_SERVER, 6)
        reg_set(PER_1_0, 77)
        self.start()
        self.assertEqual(self.label2(), "6")

    def test_startup_with_a_value_that_is_no_dword_still_opens(self):
        reg_set(PER_SERVER, "8")
        self.start()
        self.assertEqual(self.label2(), UNREADABLE)

    def test_ten_is_written_to_both_then_shown_after_the_message(self):
        reg_set(PER_SERVER, None)
        reg_set(PER_1_0, 77)
        self.start()
        for press in range(2):  # a second press writes and tells again
            click(control("Command1"))
            box = until(lambda: probe.window(box=True))
            self.assertTrue(box, "no completion message")
            self.assertEqual(box[0].text, "ieconns")
            self.assertEqual(message_of(box), DONE)
            self.assertEqual([c.id for c in box[1:] if c.cls.lower() == "button"], [1])  # OK only
            # Both writes come before the message; the read-back only after it.
            self.assertEqual(reg_get(PER_SERVER), ("REG_DWORD", "0xa"))
            self.assertEqual(reg_get(PER_1_0), ("REG_DWORD", "0xa"))
            self.assertEqual(self.label2(), NOT_SET if press == 0 else "10")
            answer_with_return(probe)
            until(lambda: self.label2() == "10")
            self.assertEqual(self.label2(), "10")
            self.assertIsNone(self.proc.poll())

    def test_text_that_is_no_dword_writes_nothing(self):
        reg_set(PER_SERVER, None)
        reg_set(PER_1_0, 5)
        self.start()
        for text in ["abc", "-1", "4294967296", "", " 8"]:
            with self.subTest(text=text):
                type_into(control("Text1"), text)
                self.assertEqual(control("Text1").text, text, "typing did not land in Text1")
                click(control("Command1"))
                box = until(lambda: probe.window(box=True))
                self.assertTrue(box, "the user was not told")
                self.assertEqual(message_of(box), BAD_NUMBER)
                answer_with_return(probe)
                self.assertIsNone(reg_get(PER_SERVER))
                self.assertEqual(reg_get(PER_1_0), ("REG_DWORD", "0x5"))
                self.assertEqual(self.label2(), NOT_SET)
                self.assertIsNone(self.proc.poll(), "the tool ended")

    def test_command2_ends_the_tool(self):
        self.start()
        click(control("Command2"))
        self.assertEqual(self.proc.wait(timeout=15), 0)
        self.assertTrue(probe.gone())

    def test_close_box_ends_the_tool(self):
        self.start()
        probe.close()
        self.assertEqual(self.proc.wait(timeout=15), 0)


def main():
    global EXE, probe
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    if not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
        print("needs a throwaway Wine prefix and a display: run under scripts/wine-harness")
        return 77
    EXE, probe = args.exe, Probe(args.probe, title="ieconns")
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
