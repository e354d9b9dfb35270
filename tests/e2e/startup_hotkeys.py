#!/usr/bin/env python3
"""F6 to F10 and always-on-top on the real korvix.exe: keys pressed with xdotool while another
program (Wine's Notepad, standing in for the watched browser) has the keyboard, the window's
state read back from outside.

    scripts/wine-harness tests/e2e/startup_hotkeys.py --korvix korvix.exe --probe winprobe.exe \
        --iexplore argslog.exe
"""

import sys
import time
import unittest

import startup_common as sc
from startup_common import until, xdo

NOTEPAD = ("--class", "Notepad", "--title-has", "Notepad")
KEYS = ("F6", "F7", "F8", "F9", "F10", "alt")


class HotkeysE2e(unittest.TestCase):
    def setUp(self):
        self.notepad = None
        self.notepad_probe = sc.probe(*NOTEPAD)
        self.app = sc.Korvix()
        try:
            self.app.start()
        except Exception:
            self.app.close()
            raise

    def tearDown(self):
        try:
            xdo("keyup", *KEYS)
        finally:
            try:
                sc.stop(self.notepad, self.notepad_probe)
            finally:
                self.app.close()

    # ---- helpers

    def notepad_text(self):
        w = self.notepad_probe.window()
        return next((c.text for c in w[1:] if c.cls.lower() == "edit"), None)

    def focus_notepad(self):
        """Starts Notepad and gives it the keyboard with a click in its client area, outside
        korvix's window; proves it by typing into it."""
        self.notepad = sc.start_windows_program("notepad")
        note = until(lambda: self.notepad_probe.window(wait=1000), timeout=60)
        self.assertTrue(note, "Notepad did not open")
        edit = next(c for c in note[1:] if c.cls.lower() == "edit")
        k_left, k_top, k_right, k_bottom = self.app.rect()
        e_left, e_top, e_right, e_bottom = edit.rect
        x, y = max(k_right + 40, (e_left + e_right) // 2), max(k_bottom + 40, (e_top + e_bottom) // 2)
        self.assertTrue(e_left < x < e_right and e_top < y < e_bottom, "no free spot in Notepad to click")
        xdo("mousemove", "--sync", x, y, "click", "1")
        xdo("type", "--delay", "40", "abc")
        self.assertTrue(until(lambda: self.notepad_text() == "abc"), "Notepad did not get the keyboard")

    def running(self):
        c = self.app.control("Command4")
        return c.text == sc.START_RUNNING and not c.enabled

    def idle(self):
        c = self.app.control("Command4")
        return c.text == sc.START_IDLE and c.enabled and self.app.title() == sc.IDLE_TITLE

    def hold(self, *keys, until_state, timeout=20):
        """Holds the keys down until the window reaches the state; returns whether it did."""
        xdo("keydown", *keys)
        try:
            return until(until_state, timeout=timeout)
        finally:
            xdo("keyup", *keys)

    # ---- tests

    def test_f6_starts_and_f7_stops_while_notepad_has_the_keyboard(self):
        self.focus_notepad()
        self.assertEqual(self.app.control("Command4").text, sc.START_IDLE)
        self.assertEqual(self.app.title(), sc.DESIGN_TITLE)

        self.assertTrue(self.hold("F6", until_state=self.running), "F6 did not start a run")
        self.assertEqual(self.app.title(), sc.DESIGN_TITLE)  # Start changes no title
        self.assertTrue(self.app.control("Command5").enabled)

        self.assertTrue(self.hold("F7", until_state=self.idle), "F7 did not stop the run")
        self.assertFalse(self.app.control("Command5").enabled)

        # With Alt held the keys work the same.
        self.assertTrue(self.hold("alt+F6", until_state=self.running), "Alt+F6 did not start a run")
        self.assertTrue(self.hold("alt+F7", until_state=self.idle), "Alt+F7 did not stop the run")

        # The keyboard stayed with Notepad all along, and korvix is still there.
        xdo("type", "--delay", "40", "d")
        self.assertTrue(until(lambda: self.notepad_text() == "abcd"), self.notepad_text())
        self.assertTrue(self.app.alive())

    def test_f6_and_f7_held_together_only_start(self):
        self.focus_notepad()
        xdo("keydown", "F6", "F7")
        try:
            self.assertTrue(until(self.running, timeout=20), "F6 with F7 did not start a run")
            # Several polls with both keys down. A Stop at any of them would have set the idle
            # title, which no Start takes back.
            polls_seen = time.monotonic() + 3 * 0.8
            while time.monotonic() < polls_seen:
                self.assertEqual(self.app.title(), sc.DESIGN_TITLE, "Stop ran while F6 was down")
                self.assertTrue(self.running())
            xdo("keyup", "F6")
            # F7 still down, F6 let go: now the next poll stops.
            self.assertTrue(until(self.idle, timeout=20), "F7 alone did not stop")
        finally:
            xdo("keyup", "F6", "F7")

    def test_check6_sets_and_clears_topmost_without_moving_it(self):
        # What the style does to the stacking is Wine's and the window manager's business (under
        # a bare Xvfb nothing restacks X windows); what korvix owns is the style it asks for, and
        # that the window stays where it is.
        before = self.app.rect()
        self.assertFalse(self.app.exstyle() & sc.WS_EX_TOPMOST)
        for round_ in range(2):
            self.app.click("Check6")
            self.assertTrue(until(lambda: self.app.exstyle() & sc.WS_EX_TOPMOST), "ticking did not make it topmost")
            self.assertEqual(self.app.control("Check6").check, "1")
            self.assertEqual(self.app.rect(), before)
            self.app.click("Check6")
            self.assertTrue(until(lambda: not self.app.exstyle() & sc.WS_EX_TOPMOST), "unticking left it topmost")
            self.assertEqual(self.app.control("Check6").check, "0")
            self.assertEqual(self.app.rect(), before)


if __name__ == "__main__":
    rest = sc.parse_args()
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
