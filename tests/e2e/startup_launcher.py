#!/usr/bin/env python3
"""Command2 "启动IE" on the real korvix.exe: it starts a stand-in IEXPLORE.EXE (which logs its
command line and the window state it was asked for) below a stand-in program-files folder whose
name has spaces in it.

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


if __name__ == "__main__":
    rest = sc.parse_args()
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
