#!/usr/bin/env python3
"""A template cut and found beyond x = 2000, on a screen larger than 2000 pixels, under Wine + Xvfb.

Run in a Wine world of its own with a 2560 x 1440 screen (tests/capture.cmake starts it through
scripts/wine-harness with KORVIX_SCREEN). The capture host puts its known picture in the
bottom-right corner, from (1900, 1200); xdotool clicks preview 3, drags a rectangle that lies
wholly right of x = 2050 and
double-clicks: the capture window covers the whole desktop, so vexoimg\\qg3.bmp must hold exactly
those screen pixels. Then dm.dll, driven late-bound, looks for that file: over the whole desktop
(as korvix passes it) it is found at the centre of the rectangle and the X pointer goes there;
over the old 0..2000 square it is not found.

Usage: capture_desktop_e2e.py <capture_testhost.exe> <plugin_dmcall.exe> <dm.dll> <winprobe.exe>
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture_e2e import Host, check_file, double_click, open_capture  # noqa: E402
from korvixapp import drag, until, xdo  # noqa: E402

SKIP = 77
SCREEN_W, SCREEN_H = 2560, 1440


def to_windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def find_pic(dmcall, dll, template, report, rect):
    if os.path.exists(report):
        os.remove(report)
    subprocess.run(["wine", dmcall, to_windows(dll), to_windows(template), to_windows(report), *map(str, rect)],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    return list(map(int, open(report).read().split()))


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    for tool in ("xdotool", "convert", "wine"):
        if not shutil.which(tool):
            print(f"capture desktop e2e: {tool} is not installed; skipped")
            return SKIP
    if not os.environ.get("DISPLAY"):
        print("capture desktop e2e: no display; skipped")
        return SKIP
    geometry = xdo("getdisplaygeometry").split()
    if list(map(int, geometry)) != [SCREEN_W, SCREEN_H]:
        print(f"capture desktop e2e: the screen is {geometry}, not {SCREEN_W}x{SCREEN_H}; skipped")
        return SKIP
    host_exe, dmcall, dll, winprobe = sys.argv[1:]
    # The picture repeats every 256 pixels across and down; placed there, the rectangle below
    # has no second copy on the screen.
    host = Host(host_exe, winprobe, place=(1900, 1200))
    try:
        assert host.ox == 1900 and host.oy == 1200, (host.ox, host.oy)
        open_capture(host)
        n = len(host.lines())
        x1, y1, x2, y2 = 2050, 1260, 2400, 1340
        drag(x1, y1, x2, y2)
        double_click(x1 - 100, y1 - 30)
        until(lambda: "closed" in host.events_since(n), "the capture window to close after saving")
        check_file(host.target, host, x1, y1, x2, y2)
        print(f"cut {x2 - x1} x {y2 - y1} at x {x1}: the file holds the screen's pixels")

        report = os.path.join(host.tmp, "dmcall.txt")
        found, x, y, moved, clicked = find_pic(dmcall, dll, host.target, report, (0, 0, SCREEN_W - 1, SCREEN_H - 1))
        assert (found, x, y) == (0, (x1 + x2) // 2, (y1 + y2) // 2), (found, x, y)
        assert (moved, clicked) == (1, 1), (moved, clicked)
        pointer = dict(kv.split(":") for kv in xdo("getmouselocation").split()[:2])
        assert (int(pointer["x"]), int(pointer["y"])) == (x, y), pointer
        print(f"found over the whole desktop at {x}, {y}; the pointer went there")
        found, x, y, _, _ = find_pic(dmcall, dll, host.target, report, (0, 0, 2000, 2000))
        assert (found, x, y) == (-1, -1, -1), (found, x, y)
        print("not found in the old 0..2000 square")
        print("capture desktop e2e: passed")
        return 0
    finally:
        host.close()


if __name__ == "__main__":
    sys.exit(main())
