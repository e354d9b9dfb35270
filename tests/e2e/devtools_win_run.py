#!/usr/bin/env python3
"""Runs a Windows test program under Wine against Debian's real Chromium, started here headless
with a throwaway profile and stopped by its process id afterwards. The program finds the browser
through KORVIX_CDP_PORT and KORVIX_CDP_PATH (the two lines of DevToolsActivePort).

    devtools_win_run.py program.exe [gtest args...]
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import chromium  # noqa: E402
import winprobe  # noqa: E402

if __name__ == "__main__":
    if not chromium.available():
        print("chromium is not installed (scripts/setup-deps)")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="korvix-cdp-") as tmp:
        with chromium.Chromium(os.path.join(tmp, "profile")) as browser:
            env = dict(os.environ, KORVIX_CDP_PORT=str(browser.port), KORVIX_CDP_PATH=browser.path)
            rc, out = winprobe.run(winprobe.wine_command(*sys.argv[1:]), env=env, timeout=600)
            sys.stdout.write(out)
            sys.exit(rc)
