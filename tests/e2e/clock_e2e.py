#!/usr/bin/env python3
"""定时启动 on the real korvix.exe: a python HTTP server on 127.0.0.1 whose clock runs 83.4 s
ahead; korvix measures it ("校时"), is armed for a moment a few seconds ahead on that clock and
starts itself at it; F7 before the moment disarms; a past moment is refused with its message; a
closed port is said and the local clock used. Keys and clicks through xdotool, the window read
back with winprobe.

    scripts/wine-harness tests/e2e/clock_e2e.py --korvix korvix.exe --probe winprobe.exe \
        --iexplore argslog.exe
"""
import datetime
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_common as sc  # noqa: E402
import winprobe  # noqa: E402
from skewed_http import SkewedServer, closed_port  # noqa: E402
from startup_common import until, xdo  # noqa: E402

TRUTH = 83.4
MIXED_TITLE = "Korvix正在运行[混合点击模式] - korvix.app"


def settings_file():
    """The 39 lines of a settings file that selects the mixed mode, whose run shows its title."""
    lines = ["x"] * 39
    for n in (3, 5, 7, 9, 11):
        lines[n] = "False"
    lines[13] = "True"
    lines[36], lines[38] = "2000", "900"
    return "\r\n".join(lines).encode("ascii")


def server_now():
    return time.time() + TRUTH


def time_of_day(t):
    return datetime.datetime.fromtimestamp(t).strftime("%H:%M:%S.%f")[:12]


def seconds_of_day(text):
    h, m, s = text.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


class ClockE2e(unittest.TestCase):
    def setUp(self):
        self.server = SkewedServer(TRUTH).__enter__()
        self.app = sc.Korvix(ini=settings_file())
        try:
            self.app.start()
        except Exception:
            self.app.close()
            self.server.__exit__(None, None, None)
            raise

    def tearDown(self):
        try:
            self.app.close()
        finally:
            self.server.__exit__(None, None, None)

    # ---- helpers

    def set_text(self, name, text):
        rc, out = self.app.probe.run("settext", str(self.app.control(name).id), text)
        self.assertEqual(rc, 0, out)
        self.assertTrue(until(lambda: self.app.control(name).text == text), name)

    def open_page(self):
        """The 定时启动 page, as a user opens it: a click on the first tab gives the tab control
        the keyboard, and the arrow key goes on to the fourth."""
        tab = self.app.control("SSTab1")
        left, top, _, _ = tab.rect
        xdo("mousemove", "--sync", left + 20, top + 10, "click", "1")
        for _ in range(3):
            xdo("key", "Right")
        self.assertTrue(until(lambda: self.app.control("TimedStartCheck").visible), "the page did not open")

    def measure(self):
        self.app.click("SyncClockButton")
        label = until(lambda: re.match(r"服务器时间差: ([+-]\d+\.\d{3})秒 \(±(\d+\.\d{3})\)$",
                                       self.app.control("ClockOffsetLabel").text), timeout=30)
        self.assertTrue(label, self.app.control("ClockOffsetLabel").text)
        return float(label.group(1)), float(label.group(2))

    def running(self):
        c = self.app.control("Command4")
        return c.text == sc.START_RUNNING and not c.enabled

    def moment_ahead(self, seconds):
        """A moment `seconds` ahead on the server's clock, today (waits out a midnight), as
        typed and as a time."""
        until(lambda: seconds_of_day(time_of_day(server_now())) < 86_400 - seconds - 30, timeout=120)
        at = server_now() + seconds
        return time_of_day(at), at

    # ---- tests

    def test_armed_for_a_moment_ahead_on_the_servers_clock_it_starts_then(self):
        self.set_text("Text3", self.server.url)
        self.open_page()
        c = self.app.controls()
        for name, caption in (("TimedStartCheck", "定时启动"), ("StartTimeLabel", "启动时间:"), ("AdvanceLabel", "提前(毫秒):"),
                              ("AdvanceText", "0"), ("SyncClockButton", "校时")):
            self.assertEqual(c[name].text, caption, name)
            self.assertTrue(c[name].visible, name)
        # Each box on the right of its label.
        for label, box in (("StartTimeLabel", "StartTimeText"), ("AdvanceLabel", "AdvanceText")):
            self.assertLessEqual(c[label].rect[2], c[box].rect[0])
            self.assertLess(abs(c[label].rect[1] - c[box].rect[1]), 10)
        offset, uncertainty = self.measure()
        # The label rounds to the millisecond: allow that half millisecond.
        self.assertLessEqual(abs(offset - TRUTH), uncertainty + 0.0005, (offset, uncertainty))
        self.assertLessEqual(uncertainty, 0.020)

        # A few seconds ahead: typing the moment and ticking the box each cost a Wine program's
        # start here, and on a busy machine six seconds were once gone before the box was ticked.
        moment, _ = self.moment_ahead(10)
        self.set_text("StartTimeText", moment)
        self.app.click("TimedStartCheck")
        self.assertTrue(until(lambda: self.app.title().startswith("Korvix定时启动 还有"), timeout=10),
                        self.app.title())
        self.assertFalse(self.running())

        self.assertTrue(until(self.running, timeout=30), "korvix did not start")
        seen = server_now()
        self.assertGreaterEqual(seconds_of_day(time_of_day(seen)), seconds_of_day(moment) - 0.05,
                                "it started before the moment")
        # korvix says when it pressed Start, on the server's clock as it measured it.
        done = self.app.control("CountdownLabel").text
        m = re.match(r"已于 (\d\d:\d\d:\d\d\.\d{3}) 启动 \(目标 (\d\d:\d\d:\d\d\.\d{3})\)$", done)
        self.assertTrue(m, done)
        self.assertEqual(m.group(2), moment)
        print("moment %s, pressed %s (korvix's reading), first seen running %s" % (moment, m.group(1),
                                                                                   time_of_day(seen)))
        self.assertLessEqual(abs(seconds_of_day(m.group(1)) - seconds_of_day(moment)), 0.05)
        self.assertEqual(self.app.control("TimedStartCheck").check, "0")
        # The run goes on as after F6: the mixed mode's title at its first tick.
        self.assertTrue(until(lambda: self.app.title() == MIXED_TITLE, timeout=20), self.app.title())

    def test_f7_before_the_moment_disarms(self):
        self.set_text("Text3", self.server.url)
        self.open_page()
        self.measure()
        # Far enough ahead that F7 lands before the moment even when every Wine program here
        # starts slowly: a CI run on a loaded machine took more than 6 s from typing to F7.
        moment, at = self.moment_ahead(20)
        self.set_text("StartTimeText", moment)
        self.app.click("TimedStartCheck")
        self.assertTrue(until(lambda: self.app.control("TimedStartCheck").check == "1"))
        self.assertTrue(until(lambda: self.app.title().startswith("Korvix定时启动 还有"), timeout=10))
        xdo("keydown", "F7")
        try:
            self.assertTrue(until(lambda: self.app.title() == sc.IDLE_TITLE, timeout=20), self.app.title())
        finally:
            xdo("keyup", "F7")
        self.assertLess(server_now(), at, "F7 came too late for this test")
        self.assertEqual(self.app.control("TimedStartCheck").check, "0")
        self.assertEqual(self.app.control("CountdownLabel").text, "已取消定时")
        # Past the moment and a second more: still idle.
        until(lambda: server_now() > at + 1.0, timeout=30)
        self.assertFalse(self.running())
        self.assertEqual(self.app.control("Command4").text, sc.START_IDLE)

    def test_a_past_moment_is_refused(self):
        self.set_text("Text3", self.server.url)
        self.open_page()
        self.measure()
        self.set_text("StartTimeText", time_of_day(server_now() - 10))
        self.app.click("TimedStartCheck")
        box = until(lambda: self.app.probe.window(box=True), timeout=20)
        self.assertTrue(box, "no message")
        self.assertEqual(winprobe.message_of(box), "时间已过")
        winprobe.answer_with_return(self.app.probe)
        self.assertEqual(self.app.control("TimedStartCheck").check, "0")
        self.assertEqual(self.app.control("CountdownLabel").text, "时间已过")
        self.assertFalse(self.running())

    def test_a_closed_port_is_said_and_the_local_clock_used(self):
        self.set_text("Text3", "http://127.0.0.1:%d/" % closed_port())
        self.open_page()
        self.app.click("SyncClockButton")
        box = until(lambda: self.app.probe.window(box=True), timeout=30)
        self.assertTrue(box, "no message")
        self.assertTrue(winprobe.message_of(box).startswith("校时失败: 服务器无应答"), winprobe.message_of(box))
        winprobe.answer_with_return(self.app.probe)
        self.assertEqual(self.app.control("ClockOffsetLabel").text, "服务器时间差: 服务器无应答, 按本机时间")


if __name__ == "__main__":
    rest = sc.parse_args()
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
