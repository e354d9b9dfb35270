#!/usr/bin/env python3
"""iesizer.exe driven from outside under Wine + Xvfb, in front of the fake shell-window list.

The fake ShellWindows (tests/fixtures/fakeie) is registered over the real class id in the
throwaway prefix, so the unmodified program walks the windows of a scenario and every put lands
in the fake's log. Real pointer clicks and key presses go through xdotool; the window is read back
with winprobe. Run under scripts/wine-harness:

    scripts/wine-harness tests/e2e/iesizer_e2e.py --exe iesizer.exe --probe winprobe.exe --dll fakeie.dll
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)
sys.path.insert(0, os.path.join(os.path.dirname(_HERE), "tools"))
import chromium  # noqa: E402
import fakeie  # noqa: E402
from cdp import Cdp  # noqa: E402
from winprobe import Probe, click, type_into, until  # noqa: E402

# Control ids: the toolkit numbers controls from 1000 in the order the window adds them.
IDS = {"Frame1": 1000, "Label1": 1001, "Text1": 1002, "Label2": 1003, "Text2": 1004, "Check1": 1005,
       "Command1": 1006, "Command2": 1007}
SIZED = ["ToolBar", "Top", "Width", "Height"]

EXE = DLL = None
probe = None


class IeSizerE2e(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fakeie.register(DLL)

    @classmethod
    def tearDownClass(cls):
        fakeie.unregister()

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="iesizer-e2e-")
        self.log = os.path.join(self.work.name, "calls.log")
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            probe.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.work.cleanup()

    def start(self, scenario):
        path = scenario.write(os.path.join(self.work.name, "windows.scenario"))
        self.proc = fakeie.start(fakeie.wine_command(EXE), env=fakeie.environment(path, self.log))
        self.assertTrue(until(lambda: len(probe.window()) > 1), "iesizer did not show its window")

    def control(self, name):
        return probe.control(IDS[name])

    def records(self):
        return fakeie.read_log(self.log) if os.path.exists(self.log) else []

    def press(self, windows):
        """Clicks Command1 and waits until the pass has reached the Height of the last window."""
        before = len(self.records())
        click(self.control("Command1"))
        last = windows[-1] if windows else None

        def done():
            new = self.records()[before:]
            if last is None:
                return new and any(r.kind != "new" for r in new)
            return any(r.window == last and r.member == "Height" and r.kind == "put" for r in new)

        self.assertTrue(fakeie.wait_for(self.log, lambda _: done(), timeout=30), "the pass did not end")
        time.sleep(0.3)  # nothing more may follow; give a stray call the chance to show
        return self.records()[before:]

    def puts(self, records):
        """{window: [(member, args, ok)]} of the puts, in order."""
        out = {}
        for r in records:
            if r.kind == "put":
                out.setdefault(r.window, []).append((r.member, r.args, r.ok))
        return out

    def assertNoMessageBox(self):
        self.assertTrue(probe.gone(box=True, wait=500), "a message box appeared")

    def test_window_opens_with_its_controls_and_defaults(self):
        self.start(fakeie.Scenario())
        w = probe.window()
        self.assertEqual(w[0].text, "iesizer")
        got = {name: next(c for c in w[1:] if c.id == cid) for name, cid in IDS.items()}
        want = {"Frame1": "参数设置", "Label1": "高:", "Text1": "722", "Label2": "宽:", "Text2": "404",
                "Check1": "去工具栏", "Command1": "设置", "Command2": "退出"}
        self.assertEqual({k: c.text for k, c in got.items()}, want)
        self.assertEqual(got["Check1"].check, "0")
        self.assertTrue(all(c.visible for c in w))
        # Left to right inside the frame; the buttons below it.
        order = [got[n].rect[0] for n in ("Label1", "Text1", "Label2", "Text2", "Check1")]
        self.assertEqual(order, sorted(order))
        self.assertGreater(got["Command1"].rect[1], got["Frame1"].rect[3] - 1)
        self.assertLess(got["Command1"].rect[0], got["Command2"].rect[0])

    def test_defaults_size_every_window_folder_windows_too(self):
        sc = fakeie.Scenario()
        sc.window("w1")
        sc.window("f1", program="folder")
        sc.window("w2", program="C:\\Other\\browser.exe")
        self.start(sc)
        records = self.press(["w1", "f1", "w2"])
        want = [("ToolBar", [1], True), ("Top", [0], True), ("Width", ["404"], True), ("Height", ["722"], True)]
        self.assertEqual(self.puts(records), {"w1": want, "f1": want, "w2": want})
        # No question about which program a window belongs to, and Left is never touched.
        self.assertEqual(fakeie.calls(records, member="FullName"), [])
        self.assertEqual(fakeie.calls(records, member="Left"), [])
        self.assertNoMessageBox()
        self.assertIsNone(self.proc.poll())

    def test_ticking_hides_toolbars_and_the_collection_is_made_once(self):
        sc = fakeie.Scenario()
        sc.window("w1")
        sc.window("f1", program="folder")
        self.start(sc)
        for ticked in (True, False, True):
            click(self.control("Check1"))
            self.assertEqual(self.control("Check1").check, "1" if ticked else "0")
            records = self.press(["w1", "f1"])
            toolbar = [r.args for r in fakeie.calls(records, member="ToolBar", kind="put", ok=True)]
            self.assertEqual(toolbar, [[0 if ticked else 1]] * 2, "ticked=%s" % ticked)
        self.assertEqual(len(fakeie.creations(self.records())), 1)

    def test_a_width_that_is_no_number_leaves_widths_alone_the_rest_applies(self):
        sc = fakeie.Scenario()
        sc.window("w1")
        sc.window("gone", state="closed")  # closed during the pass: costs only itself
        sc.window("w2")
        self.start(sc)
        type_into(self.control("Text2"), "abc")
        type_into(self.control("Text1"), "600")
        self.assertEqual((self.control("Text1").text, self.control("Text2").text), ("600", "abc"))
        records = self.press(["w1", "gone", "w2"])
        puts = self.puts(records)
        for w in ("w1", "w2"):
            self.assertEqual(puts[w], [("ToolBar", [1], True), ("Top", [0], True), ("Width", ["abc"], False),
                                       ("Height", ["600"], True)], w)
        # Every setting was still tried on the closed window, and each failed on its own. (The
        # fake logs a call on a disconnected object without telling a put from a call.)
        self.assertEqual([(r.member, r.ok) for r in records if r.window == "gone"], [(m, False) for m in SIZED])
        self.assertNoMessageBox()
        self.assertIsNone(self.proc.poll())

    def test_no_window_no_effect(self):
        self.start(fakeie.Scenario())
        records = self.press([])
        self.assertEqual(len(fakeie.creations(records)), 1)
        self.assertEqual(self.puts(records), {})
        self.assertNoMessageBox()
        self.assertIsNone(self.proc.poll())

    def test_chromium_windows_beside_it_are_sized_too(self):
        """Browsers korvix started keep their profiles in "profiles" beside the program: iesizer
        run from that folder gives each of their windows top 0 and the typed size, beside the IE
        windows of the same press; a stale port file there costs nothing."""
        if not chromium.available():
            self.skipTest("chromium is not installed")
        exe = os.path.join(self.work.name, "iesizer.exe")
        shutil.copy(EXE, exe)
        stale = os.path.join(self.work.name, "profiles", "chrome-9")
        os.makedirs(stale)
        with open(os.path.join(stale, "DevToolsActivePort"), "w") as f:
            f.write("1\n/devtools/browser/gone\n")
        profile = os.path.join(self.work.name, "profiles", "chrome-1")
        with chromium.Chromium(profile, window_size=(800, 600), position=(30, 60)) as browser:
            cdp = Cdp(browser.port, browser.path)
            try:
                cdp.call("Target.createTarget", {"url": "about:blank", "newWindow": True})

                def windows():
                    found = {}
                    for t in cdp.call("Target.getTargets")["targetInfos"]:
                        if t["type"] == "page":
                            w = cdp.call("Browser.getWindowForTarget", {"targetId": t["targetId"]})
                            found[w["windowId"]] = w["bounds"]
                    return found

                self.assertTrue(until(lambda: len(windows()) == 2), "the second window did not open")
                self.assertTrue(all(b["top"] == 60 and b["width"] == 800 for b in windows().values()), windows())
                sc = fakeie.Scenario()
                sc.window("w1")
                path = sc.write(os.path.join(self.work.name, "windows.scenario"))
                self.proc = fakeie.start(fakeie.wine_command(exe), env=fakeie.environment(path, self.log))
                self.assertTrue(until(lambda: len(probe.window()) > 1), "iesizer did not show its window")
                # Chromium keeps a window at least 500 wide: the test types a width above that.
                type_into(self.control("Text2"), "640")
                type_into(self.control("Text1"), "700")
                records = self.press(["w1"])
                self.assertEqual(self.puts(records)["w1"], [("ToolBar", [1], True), ("Top", [0], True),
                                                            ("Width", ["640"], True), ("Height", ["700"], True)])
                sized = lambda: all((b["top"], b["width"], b["height"]) == (0, 640, 700)  # noqa: E731
                                    for b in windows().values())
                self.assertTrue(until(sized, timeout=30), windows())
                self.assertNoMessageBox()
                self.assertIsNone(self.proc.poll())
            finally:
                cdp.close()

    def test_command2_ends_the_tool(self):
        self.start(fakeie.Scenario())
        click(self.control("Command2"))
        self.assertEqual(self.proc.wait(timeout=15), 0)


def main():
    global EXE, DLL, probe
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--dll", required=True)
    args, rest = parser.parse_known_args()
    if not os.environ.get("WINEPREFIX") or not os.environ.get("DISPLAY"):
        print("needs a throwaway Wine prefix and a display: run under scripts/wine-harness")
        return 77
    EXE, DLL = args.exe, args.dll
    probe = Probe(args.probe, title="iesizer")
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
