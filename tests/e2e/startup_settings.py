#!/usr/bin/env python3
"""The real korvix.exe reads 配置.ini from its own folder at start and shows its values.

Wine takes the ANSI code page from the Unix locale. A private zh_CN.UTF-8 locale, built into a
temporary folder for this run (nothing is installed), makes korvix's code page 936, as on the
Chinese Windows systems it is made for; the files are written as Notepad writes them there.

    scripts/wine-harness tests/e2e/startup_settings.py --korvix korvix.exe --probe winprobe.exe \
        --iexplore argslog.exe
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import startup_common as sc

PRESET_DEFAULTS = {"Combo1": "Util.showBox('phone');", **{"Combo%d" % k: "不启动按钮" for k in range(2, 10)},
                   "Text4": "2000", "Text5": "900"}
OPTIONS = ["Option%d" % k for k in range(1, 7)]


def settings_lines(modes, rows, refresh, click):
    """39 lines: modes maps line number (3..13) to its text, rows are Combo1..Combo9."""
    lines = ["第%d行说明" % n for n in range(39)]
    for n in (3, 5, 7, 9, 11, 13):
        lines[n] = modes.get(n, "False")
    for k, text in enumerate(rows):
        lines[17 + 2 * k] = text
    lines[36], lines[38] = refresh, click
    return lines


def build_locale(folder):
    """zh_CN.UTF-8 compiled into `folder`; returns the environment that selects it."""
    out = os.path.join(folder, "zh_CN.UTF-8")
    proc = subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", out], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300)
    if not os.path.exists(os.path.join(out, "LC_CTYPE")):
        raise RuntimeError("localedef could not build zh_CN.UTF-8: " + proc.stdout.decode("utf-8", "replace"))
    env = dict(os.environ)
    env.update(LOCPATH=folder, LC_ALL="zh_CN.UTF-8")
    return env


class SettingsE2e(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.locale_dir = tempfile.mkdtemp(prefix="korvix-startup-locale-")
        cls.env = build_locale(cls.locale_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locale_dir, ignore_errors=True)

    def setUp(self):
        self.app = None
        self.elsewhere = tempfile.mkdtemp(prefix="korvix-startup-cwd-")

    def tearDown(self):
        try:
            if self.app:
                self.app.close()
        finally:
            shutil.rmtree(self.elsewhere, ignore_errors=True)

    def start(self, ini, files=None):
        # Started from another folder that holds a settings file of its own: only the one beside
        # the program may count.
        decoy = settings_lines({3: "True"}, ["别的文件"] * 9, "1111", "2222")
        with open(os.path.join(self.elsewhere, "配置.ini"), "wb") as f:
            f.write("\r\n".join(decoy).encode("cp936"))
        self.app = sc.Korvix(ini=ini, files=files, env=self.env, cwd=self.elsewhere)
        self.app.start()
        return self.app.controls()

    def assert_selected(self, controls, wanted):
        self.assertEqual({o: controls[o].check for o in OPTIONS}, {o: "1" if o == wanted else "0" for o in OPTIONS})

    def assert_designed_rest(self, controls):
        """What no settings line covers stays as designed."""
        self.assertEqual(controls["Check3"].check, "1")
        self.assertEqual(controls["Check4"].check, "0")
        self.assertEqual(controls["Check6"].check, "0")
        self.assertEqual(controls["Check9"].check, "1")
        self.assertEqual(controls["Check14"].check, "1")
        self.assertEqual(controls["Text1"].text, "405")
        self.assertFalse(self.app.exstyle() & sc.WS_EX_TOPMOST)
        self.assertEqual(self.app.title(), sc.DESIGN_TITLE)

    def test_a_cp936_file_beside_the_program_fills_the_window(self):
        rows = ["立即购买", "抢购 按钮 ", "不启动按钮", "提交订单", "下一步", "Util.showBox('tv');",
                "进入活动", "重新连接", "提交"]
        # Line 7 is the ID-element mode (after the image mode on line 5).
        lines = settings_lines({3: "false", 5: "0", 7: "TRUE", 13: "False"}, rows, "3000", "500")
        controls = self.start("\r\n".join(lines).encode("cp936"))
        self.assert_selected(controls, "Option2")
        got = {"Combo%d" % k: controls["Combo%d" % k].text for k in range(1, 10)}
        wanted = {"Combo%d" % k: rows[k - 1] for k in range(1, 10)}
        self.assertEqual(got, wanted, "the file was not read as code page 936 (is Wine's code page 936?)")
        self.assertEqual(controls["Text4"].text, "3000")
        self.assertEqual(controls["Text5"].text, "500")
        self.assert_designed_rest(controls)

    def test_a_utf8_file_with_its_mark_is_read_as_utf8(self):
        rows = ["购买手机"] + ["不启动按钮"] * 8
        lines = settings_lines({3: "True", 13: "1"}, rows, "2500", "700")
        controls = self.start(b"\xef\xbb\xbf" + "\r\n".join(lines).encode("utf-8"))
        self.assert_selected(controls, "Option6")  # the mixed mode, which the mouse cannot pick
        self.assertEqual(controls["Combo1"].text, "购买手机")
        self.assertEqual(controls["Text5"].text, "700")

    def test_bad_files_still_open_the_window_with_the_design_values(self):
        good = settings_lines({3: "True"}, ["立即购买"] * 9, "3000", "500")
        cases = {
            "missing file": None,
            "line feeds only": "\n".join(good).encode("cp936"),
            "no boolean": "\r\n".join(settings_lines({3: "是"}, list(PRESET_DEFAULTS.values())[:9], "2000", "900"))
                          .encode("cp936"),
        }
        broken_bitmaps = {"vexoimg\\qg1.bmp": b"BM this is no bitmap", "vexoimg\\qg2.bmp": b""}
        for name, ini in cases.items():
            with self.subTest(name):
                controls = self.start(ini, files=broken_bitmaps)
                self.assertTrue(self.app.alive())
                self.assertEqual({n: controls[n].text for n in PRESET_DEFAULTS}, PRESET_DEFAULTS)
                self.assert_selected(controls, None)
                self.assert_designed_rest(controls)
                self.app.close()
                self.app = None

    def test_a_short_file_sets_what_it_has(self):
        lines = settings_lines({3: "True"}, ["立刻购买", "提交"] + ["x"] * 7, "3000", "500")[:20]
        controls = self.start("\r\n".join(lines).encode("cp936"))
        self.assert_selected(controls, "Option1")
        self.assertEqual(controls["Combo1"].text, "立刻购买")
        self.assertEqual(controls["Combo2"].text, "提交")
        self.assertEqual(controls["Combo3"].text, "不启动按钮")
        self.assertEqual(controls["Text5"].text, "900")


if __name__ == "__main__":
    rest = sc.parse_args()
    result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
