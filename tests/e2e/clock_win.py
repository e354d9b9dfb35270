#!/usr/bin/env python3
"""Runs the Windows test of korvix's server clock (tests/win/clock_win_test.cpp) against HTTP
servers on 127.0.0.1 started here, their addresses passed in the environment.

    scripts/wine-harness python3 tests/e2e/clock_win.py build/windows/tests/clock_win_tests.exe
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import winprobe  # noqa: E402
from skewed_http import SkewedServer, closed_port  # noqa: E402

TRUTH = 83.4


def main(exe, rest):
    servers = {
        "KORVIX_CLOCK_SKEWED": SkewedServer(TRUTH),
        "KORVIX_CLOCK_DELAYED": SkewedServer(TRUTH, delay=0.05),
        "KORVIX_CLOCK_404": SkewedServer(TRUTH, mode="404"),
        "KORVIX_CLOCK_NODATE": SkewedServer(TRUTH, mode="nodate"),
        "KORVIX_CLOCK_GARBLED": SkewedServer(TRUTH, mode="garbled"),
        "KORVIX_CLOCK_HANG": SkewedServer(TRUTH, mode="hang"),
    }
    env = dict(os.environ, KORVIX_CLOCK_TRUTH=str(TRUTH),
               KORVIX_CLOCK_CLOSED="http://127.0.0.1:%d/" % closed_port())
    for name, s in servers.items():
        s.__enter__()
        env[name] = s.url
    # A redirect to the skewed server (a second process would do as well; one address is enough).
    servers["KORVIX_CLOCK_REDIRECT"] = SkewedServer(TRUTH, mode="redirect", location=servers["KORVIX_CLOCK_SKEWED"].url)
    env["KORVIX_CLOCK_REDIRECT"] = servers["KORVIX_CLOCK_REDIRECT"].__enter__().url
    try:
        rc, out = winprobe.run(winprobe.wine_command(exe, *rest), env=env, timeout=600)
        print(out)
        return rc
    finally:
        for s in servers.values():
            s.__exit__(None, None, None)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
