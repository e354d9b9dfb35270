#!/usr/bin/env python3
"""The whole road of one template in the real korvix.exe, under Wine + Xvfb with xdotool.

The program's folder holds five known templates. On the page "关键字/ID/图片/JS" the user opens
the capture from slot 1 (its notice has the doubled comma) and from slot 2, closing it each time
with a right click; then clicks the preview of slot 3: the notice (without slot 1's doubled comma) is answered, Label19 names
vexoimg\\qg3.bmp, the capture window opens over a frozen screen. A rectangle is dragged over the
picture that preview 1 shows and double-clicked; the replace prompt is answered with OK. Then
vexoimg\\qg3.bmp holds exactly those screen pixels (read by ImageMagick), the other four files
are untouched, the capture window is gone and preview 3 shows the new picture.

Usage: capture_korvix_e2e.py <korvix.exe> <winprobe.exe>   (inside scripts/wine-harness)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

from korvixapp import (KorvixApp, drag, keys_reach, point_to, screen_rgb, until, wine_services_up,  # noqa: E402
                       windows_named, xdo)
from winprobe import Probe, answer_with_return, message_of  # noqa: E402

SKIP = 77
REPLACE_TITLE = "Korvix通用版截图工具"
SLOT1_NOTICE = ("请注意,想用什么浏览器抢购就在什么浏览器上截图,这样才能确保正确点击,,截完图之后,请将软件界面切换到点击模式在选择"
                "查图点击模式,然后选择启动按钮,请不要先启动在截图,这样容易点击截图区域,造成混乱!!")
SLOT_NOTICE = ("请注意,想用什么浏览器抢购就在什么浏览器上截图,这样才能确保正确点击,截完图之后,请将软件界面切换到点击模式在选择"
               "查图点击模式,然后选择启动按钮,请不要先启动在截图,这样容易点击截图区域,造成混乱!!")


def pattern(x, y):
    return ((3 * x + 5 * y) & 255, (7 * x + 2 * y + 40) & 255, (x * y + 11) & 255)


def bmp(w, h, pixel):
    """A plain 24-bit bitmap, as any screenshot tool saves one (rows padded, nothing after them)."""
    stride = (3 * w + 3) // 4 * 4
    rows = b"".join(bytes(c for x in range(w) for c in reversed(pixel(x, y))) + bytes(stride - 3 * w)
                    for y in reversed(range(h)))
    return (struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0) + rows)


def find_pattern_origin(left, top):
    """Where pixel (0, 0) of qg1.bmp falls on the screen in preview 1 (a border may hide the
    outermost pixels), found by matching a block well inside the picture; None while preview 1
    does not show it."""
    grab = screen_rgb(left, top, 20, 20)
    for dy in range(-4, 8):
        for dx in range(-4, 8):
            if all(grab[j * 20 + i] == pattern(i - dx, j - dy) for j in range(10, 14) for i in range(10, 14)):
                return left + dx, top + dy
    return None


def main(korvix_exe, winprobe_exe):
    for tool in ("xdotool", "convert", "import"):
        if not shutil.which(tool):
            print(f"capture korvix e2e: {tool} is not installed; skipped")
            return SKIP
    solid = {2: (200, 30, 30), 3: (30, 200, 30), 4: (30, 30, 200), 5: (120, 120, 20)}
    files = {"vexoimg/qg1.bmp": bmp(60, 60, pattern)}
    for k, colour in solid.items():
        files[f"vexoimg/qg{k}.bmp"] = bmp(20, 20, lambda x, y, c=colour: c)
    # Wine's background services start with the first program of an idle prefix and inherit its
    # output. Keep one quiet program running throughout, so that they never start under a probe
    # whose output is a pipe (the probe's caller would then wait on that pipe for ever).
    keeper = subprocess.Popen(["wine", winprobe_exe, "--title", "capture e2e keeps wine awake", "--wait", "600000",
                               "list"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        until(wine_services_up, "Wine's services")
        return run(korvix_exe, winprobe_exe, files)
    finally:
        keeper.kill()
        keeper.wait()


def open_slot(app, winprobe_exe, k):
    """Preview click for slot k: its notice answered, Label19 set, the capture window open."""
    app.click(f"Picture{k}")
    probe = Probe(winprobe_exe, title=app.title)
    box = probe.window(box=True, wait=30000)
    assert box, f"no notice after the click on preview {k}"
    assert message_of(box) == (SLOT1_NOTICE if k == 1 else SLOT_NOTICE), (k, message_of(box))
    answer_with_return(probe)
    until(lambda: windows_named("Form3"), "the capture window")
    assert app.control("Label19").text == f"vexoimg\\qg{k}.bmp", app.control("Label19").text


def run(korvix_exe, winprobe_exe, files):
    with KorvixApp(korvix_exe, winprobe_exe, files=files) as app:
        # Page 1 holds the template slots: focus the first tab, then one to the right.
        tab = app.control("SSTab1")
        point_to(tab.left + 20, tab.top + 10)
        xdo("click", 1)
        app.wait(lambda: app.focused("SSTab1"), what="the keyboard on the tab strip")
        app.key("Right")
        app.wait(lambda: app.control("Picture3").visible, what="the page with the template slots")
        p1 = app.control("Picture1")
        ox, oy = until(lambda: find_pattern_origin(p1.left, p1.top), f"preview 1 at ({p1.left}, {p1.top}) to show qg1.bmp")

        # Slot 1's notice (the doubled comma), then slot 2; each capture closed with one right
        # click, as nothing is selected. Label19 stays on the slot clicked last.
        for k in (1, 2):
            open_slot(app, winprobe_exe, k)
            point_to(600, 600)
            xdo("click", 3)
            until(lambda: not windows_named("Form3"), "a right click to close the capture window")
            assert app.control("Label19").text == f"vexoimg\\qg{k}.bmp"

        open_slot(app, winprobe_exe, 3)
        x1, y1, x2, y2 = ox + 5, oy + 7, ox + 45, oy + 37
        drag(x1, y1, x2, y2)
        point_to(x2 + 200, y2 + 100)
        xdo("click", "--repeat", 2, "--delay", 80, 1)
        until(lambda: windows_named(REPLACE_TITLE), "the replace prompt (qg3.bmp exists)")
        keys_reach(winprobe_exe, "--title", REPLACE_TITLE, "--class", "#32770")
        xdo("key", "Return")
        until(lambda: not windows_named("Form3"), "the capture window to close")

        folder = os.path.join(app.folder, "vexoimg")
        for k in (1, 2, 4, 5):
            assert open(os.path.join(folder, f"qg{k}.bmp"), "rb").read() == files[f"vexoimg/qg{k}.bmp"], k
        saved = os.path.join(folder, "qg3.bmp")
        w, h = x2 - x1, y2 - y1
        data = open(saved, "rb").read()
        assert len(data) == 54 + 4 * w * h and struct.unpack_from("<ii", data, 18) == (w, h), len(data)
        rgb = subprocess.run(["convert", saved, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        expected = bytes(c for y in range(h) for x in range(w) for c in pattern(x1 - ox + x, y1 - oy + y))
        assert rgb == expected, "qg3.bmp does not hold the dragged pixels"
        assert not [n for n in os.listdir(folder) if not n.startswith("qg")], os.listdir(folder)

        # Preview 3 now shows the new picture (all five were reloaded from disk).
        p3 = app.control("Picture3")
        dx, dy = ox - p1.left, oy - p1.top
        until(lambda: screen_rgb(p3.left + dx + 8, p3.top + dy + 8, 8, 8) ==
              [pattern(x1 - ox + 8 + i, y1 - oy + 8 + j) for j in range(8) for i in range(8)],
              "preview 3 to show qg3.bmp", 10)
    print(f"capture korvix e2e: slot 3 saved {w}x{h} from the screen, other templates untouched; 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
