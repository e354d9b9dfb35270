#!/usr/bin/env python3
"""Command2 "启动IE" on the real korvix.exe: it starts a stand-in IEXPLORE.EXE (which logs its
command line and the window state it was asked for) below a stand-in program-files folder whose
name has spaces in it. With Edge or Chrome picked in the browser list (Combo10), it starts a
stand-in chrome.exe / msedge.exe that the prefix's App Paths keys point at.

Wine rebuilds %ProgramFiles% in every process from the prefix's registry, so the stand-in folder
is set there (HKLM\\...\\CurrentVersion, ProgramFilesDir) for the run and put back after.

    scripts/wine-harness tests/e2e/startup_launcher.py --korvix korvix.exe --probe winprobe.exe \
        --iexplore argslog.exe
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

import startup_common as sc
from startup_common import until

KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion"
VALUE = "ProgramFilesDir"
IE_PART = "\\Internet Explorer\\IEXPLORE.EXE"


def read_program_files_dir():
    rc, out = sc.wine_reg("query", KEY, "/v", VALUE)
    for line in out.splitlines():
        m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s*(.*)$", line.rstrip("\r"))
        if rc == 0 and m and m.group(1).lower() == VALUE.lower():
            return m.group(2), m.group(3)
    return None


def write_program_files_dir(kind, data):
    rc, out = sc.wine_reg("add", KEY, "/v", VALUE, "/t", kind, "/d", data, "/f")
    if rc != 0:
        raise RuntimeError("reg add failed: " + out)


class LauncherE2e(unittest.TestCase):
    saved = None

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="korvix-startup-pf-")
        cls.program_files = os.path.join(cls.root, "Program Files Stand In")
        os.makedirs(os.path.join(cls.program_files, "Internet Explorer"))
        cls.ie = os.path.join(cls.program_files, "Internet Explorer", "IEXPLORE.EXE")
        shutil.copy(sc.ARGS.iexplore, cls.ie)
        cls.log = cls.ie + ".log"
        cls.empty = os.path.join(cls.root, "No IE Here")
        os.makedirs(cls.empty)
        cls.saved = read_program_files_dir()
        if cls.saved is None:
            raise RuntimeError("the prefix has no %s\\%s" % (KEY, VALUE))

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.saved:
                write_program_files_dir(*cls.saved)
        finally:
            shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.close()

    def start_korvix_with_program_files(self, folder):
        windows_folder = sc.winprobe.run(["winepath", "-w", folder])[1].strip().splitlines()[-1]
        write_program_files_dir("REG_SZ", windows_folder)
        self.app = sc.Korvix()
        self.app.start()
        return windows_folder

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def set_ticks(self, wanted):
        """Ticks or unticks the launcher's boxes with real clicks until they are as wanted."""
        for name, on in wanted.items():
            if self.app.control(name).check != ("1" if on else "0"):
                self.app.click(name)
                self.assertTrue(until(lambda: self.app.control(name).check == ("1" if on else "0")),
                                "%s did not change" % name)

    def test_each_row_starts_ie_with_its_switches_and_the_page(self):
        folder = self.start_korvix_with_program_files(self.program_files)
        program = folder + IE_PART
        title = self.app.title()
        rows = [
            ({"Check9": True, "Check13": False, "Check14": True}, "http://shop.example/sale?a=1&b=2",
             "-nomerge -private -extoff http://shop.example/sale?a=1&b=2"),
            ({"Check9": False, "Check13": True, "Check14": True}, "http://shop.example/",
             "-nomerge -private -new http://shop.example/"),
            ({"Check9": False, "Check13": False, "Check14": True}, "http://shop.example/",
             "-nomerge -private http://shop.example/"),
            ({"Check9": False, "Check13": False, "Check14": False}, "http://shop.example/", "http://shop.example/"),
            ({"Check9": True, "Check13": False, "Check14": False}, "", "-nomerge -private -extoff "),
            ({"Check9": False, "Check13": False, "Check14": False}, "", ""),
            ({"Check9": False, "Check13": False, "Check14": True}, "  two  spaces ", "-nomerge -private   two  spaces "),
        ]
        for ticks, page, arguments in rows:
            with self.subTest(ticks=ticks, page=page):
                before = len(self.log_lines())
                self.set_ticks(ticks)
                self.app.probe.run("settext", str(self.app.control("Text3").id), page)
                self.assertTrue(until(lambda: self.app.control("Text3").text == page))
                self.app.click("Command2")
                self.assertTrue(until(lambda: len(self.log_lines()) > before, timeout=30), "IE was not started")
                line = self.log_lines()[before]
                expected = '"%s"' % program + (" " + arguments if arguments else "")
                self.assertEqual(line, "show=1\t" + expected)
                self.assertEqual(len(self.log_lines()), before + 1, "one press, one process")
        # The launcher touches nothing in the window.
        self.assertEqual(self.app.title(), title)
        self.assertTrue(self.app.alive())

    def test_a_missing_ie_is_told_with_the_path_and_korvix_goes_on(self):
        folder = self.start_korvix_with_program_files(self.empty)
        self.app.click("Command2")
        box = until(lambda: self.app.probe.window(box=True, wait=1000), timeout=30)
        self.assertTrue(box, "nothing was told")
        message = sc.winprobe.message_of(box)
        self.assertIn(folder + IE_PART, message or "")
        self.assertTrue(self.app.probe.run("close", box=True)[0] == 0)
        self.assertTrue(self.app.probe.gone(box=True))
        self.assertTrue(self.app.alive())
        self.assertEqual(self.app.control("Command2").text, "启动IE")
        self.assertEqual(self.log_lines(), [])


APP_PATHS = r"Software\Microsoft\Windows\CurrentVersion\App Paths"
CHROMIUM_SWITCHES = "--remote-debugging-port=0 --no-first-run --no-default-browser-check"


def windows_path(path):
    return sc.winprobe.run(["winepath", "-w", path])[1].strip().splitlines()[-1]


class ChromiumLauncherE2e(unittest.TestCase):
    """Stand-ins registered the way the browsers register: chrome.exe for the user (HKCU), msedge.exe
    for the machine (HKLM), each in a folder whose name has spaces."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="korvix-startup-chromium-")
        cls.programs = {}
        for name, hive in (("chrome.exe", "HKCU"), ("msedge.exe", "HKLM")):
            folder = os.path.join(cls.root, "Stand In " + name)
            os.makedirs(folder)
            exe = os.path.join(folder, name)
            shutil.copy(sc.ARGS.iexplore, exe)
            key = "%s\\%s\\%s" % (hive, APP_PATHS, name)
            for h in ("HKCU", "HKLM"):
                rc, _ = sc.wine_reg("query", "%s\\%s\\%s" % (h, APP_PATHS, name))
                if rc == 0:
                    raise unittest.SkipTest("the prefix has %s under %s already" % (name, h))
            cls.programs[name] = (exe, key, windows_path(exe))
            cls.register(name)

    @classmethod
    def register(cls, name):
        exe, key, win = cls.programs[name]
        rc, out = sc.wine_reg("add", key, "/ve", "/d", win, "/f")
        if rc != 0:
            raise RuntimeError("reg add failed: " + out)

    @classmethod
    def unregister(cls, name):
        sc.wine_reg("delete", cls.programs[name][1], "/f")

    @classmethod
    def tearDownClass(cls):
        try:
            for name in cls.programs:
                cls.unregister(name)
        finally:
            shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.close()

    def start(self, ini=None):
        self.app = sc.Korvix(ini=ini)
        self.app.start()
        self.folder = windows_path(self.app.folder)

    def log_lines(self, name):
        log = self.programs[name][0] + ".log"
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def pick(self, choice):
        """The user's way: a click into the list, arrow keys to the item, Return."""
        items = ["IE", "Edge", "Chrome"]
        steps = items.index(choice) - items.index(self.app.control("Combo10").text)
        self.app.click("Combo10")
        key = "Down" if steps > 0 else "Up"
        sc.xdo("key", "--delay", "60", *([key] * abs(steps)), "Return")
        self.assertTrue(until(lambda: self.app.control("Combo10").text == choice), "the list did not show " + choice)
        self.assertTrue(until(lambda: self.app.control("Command2").text == "启动" + choice),
                        "the caption did not follow: %r" % self.app.control("Command2").text)

    def set_ticks(self, wanted):
        for name, on in wanted.items():
            if self.app.control(name).check != ("1" if on else "0"):
                self.app.click(name)
                self.assertTrue(until(lambda: self.app.control(name).check == ("1" if on else "0")),
                                "%s did not change" % name)

    def press(self, name, page):
        before = len(self.log_lines(name))
        self.app.probe.run("settext", str(self.app.control("Text3").id), page)
        self.assertTrue(until(lambda: self.app.control("Text3").text == page))
        self.app.click("Command2")
        self.assertTrue(until(lambda: len(self.log_lines(name)) > before, timeout=30), name + " was not started")
        lines = self.log_lines(name)
        self.assertEqual(len(lines), before + 1, "one press, one process")
        return lines[-1]

    def expected(self, name, profile, switches, page_args):
        user_data = "--user-data-dir=%s\\profiles\\%s" % (self.folder, profile)
        if " " in user_data:
            user_data = '"%s"' % user_data
        return 'show=1\t"%s" %s %s%s%s' % (self.programs[name][2], user_data, CHROMIUM_SWITCHES, switches, page_args)

    def test_picked_browser_starts_with_its_profile_and_switches(self):
        self.start()
        self.assertEqual(self.app.control("Combo10").text, "IE")
        self.assertEqual(self.app.control("Command2").text, "启动IE")
        self.pick("Chrome")
        rows = [
            # 多账号启动 ticked: a new profile folder at each press; else the first one again.
            ({"Check9": True, "Check13": False, "Check14": True}, "http://shop.example/sale?a=1&b=2", "chrome-1",
             " --disable-extensions", " -- http://shop.example/sale?a=1&b=2"),
            ({"Check9": True, "Check13": True, "Check14": True}, "http://shop.example/", "chrome-2",
             " --disable-extensions --new-window", " -- http://shop.example/"),
            ({"Check9": False, "Check13": False, "Check14": False}, "--incognito http://x/", "chrome-1", "",
             ' -- "--incognito http://x/"'),
            ({"Check9": False, "Check13": True, "Check14": False}, 'a" --b', "chrome-1", " --new-window",
             ' -- "a\\" --b"'),
        ]
        for ticks, page, profile, switches, page_args in rows:
            with self.subTest(ticks=ticks, page=page):
                self.set_ticks(ticks)
                line = self.press("chrome.exe", page)
                self.assertEqual(line, self.expected("chrome.exe", profile, switches, page_args))
                self.assertTrue(os.path.isdir(os.path.join(self.app.folder, "profiles", profile)))
        self.assertFalse(os.path.exists(os.path.join(self.app.folder, "profiles", "chrome-3")))
        # Edge from the machine's key, with profile folders of its own.
        self.pick("Edge")
        self.set_ticks({"Check9": False, "Check13": False, "Check14": True})
        line = self.press("msedge.exe", "http://shop.example/")
        self.assertEqual(line, self.expected("msedge.exe", "edge-1", "", " -- http://shop.example/"))
        self.assertEqual(self.log_lines("chrome.exe").__len__(), len(rows))
        self.assertTrue(self.app.alive())

    def test_settings_line_picks_the_browser_at_start(self):
        lines = ["x"] * 43
        lines[40] = "chrome"
        lines[42] = "9222,9223"
        self.start(ini="\r\n".join(lines).encode("ascii"))
        self.assertEqual(self.app.control("Combo10").text, "Chrome")
        self.assertEqual(self.app.control("Command2").text, "启动Chrome")
        self.assertEqual(self.app.control("Text6").text, "9222,9223")
        self.assertFalse(self.app.control("Text6").visible)

    def test_a_browser_not_installed_is_told_with_the_keys_looked_for(self):
        self.unregister("chrome.exe")
        try:
            self.start()
            self.pick("Chrome")
            self.app.click("Command2")
            box = until(lambda: self.app.probe.window(box=True, wait=1000), timeout=30)
            self.assertTrue(box, "nothing was told")
            message = sc.winprobe.message_of(box) or ""
            for hive in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"):
                self.assertIn("%s\\%s\\chrome.exe" % (hive, APP_PATHS), message)
            self.assertTrue(self.app.probe.run("close", box=True)[0] == 0)
            self.assertTrue(self.app.probe.gone(box=True))
            self.assertTrue(self.app.alive())
            self.assertEqual(self.log_lines("chrome.exe"), [])
            self.assertFalse(os.path.exists(os.path.join(self.app.folder, "profiles")))
        finally:
            self.register("chrome.exe")


if __name__ == "__main__":
    rest = sc.parse_args()
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
