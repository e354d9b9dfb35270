#!/usr/bin/env python3
"""The capture tool as a user meets it, under Wine + Xvfb, with the real pointer and keys.

A stand-in main window (capture_testhost.exe) shows a known picture and a preview button for
template slot 3. xdotool clicks the button, answers the notice, drags a rectangle over the
picture and double-clicks; the file vexoimg\\qg3.bmp beside the program must then hold exactly
those pixels, as ImageMagick reads them. Saving again asks before replacing (Cancel keeps the old
file and the open window, OK replaces it); a right click cancels a selection and a second one
closes the tool. The host is started from another working folder: the file must still land
beside the program.

Usage: capture_e2e.py <capture_testhost.exe> <winprobe.exe>   (inside scripts/wine-harness)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvixapp import drag, keys_reach, outline_at, point_to, until, windows_named, xdo  # noqa: E402

SKIP = 77
REPLACE_TITLE = "Korvix通用版截图工具"


def pattern(x, y):
    """Colour of the host's picture at (x, y) of its client area: tests/win/capture_pattern.h."""
    return ((3 * x + 5 * y) & 255, (7 * x + 2 * y + 40) & 255, (x * y + 11) & 255)


class Host:
    def __init__(self, exe, winprobe, place=()):
        self.winprobe = winprobe
        self.tmp = tempfile.mkdtemp(prefix="capture-e2e-")
        self.prog = os.path.join(self.tmp, "prog")
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(self.prog)
        os.makedirs(elsewhere)
        self.exe = os.path.join(self.prog, "capture_testhost.exe")
        shutil.copy(exe, self.exe)
        self.log = os.path.join(self.tmp, "host.log")
        open(self.log, "w").close()
        winlog = "Z:" + self.log.replace("/", "\\")
        self.proc = subprocess.Popen(["wine", self.exe, winlog, *map(str, place)], cwd=elsewhere,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ready = until(lambda: [l for l in self.lines() if l.startswith("ready ")], "the host window")[0]
        self.ox, self.oy, self.bx, self.by = map(int, ready.split()[1:])
        self.target = os.path.join(self.prog, "vexoimg", "qg3.bmp")

    def lines(self):
        with open(self.log, encoding="utf-8") as f:
            return [l.rstrip("\n") for l in f]

    def events_since(self, n):
        return self.lines()[n:]

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


def click_at(x, y, button=1):
    point_to(x, y)
    xdo("click", button)


def answer_box(host, title, key):
    box = until(lambda: windows_named(title), "the box titled " + title)[0]
    geometry = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", box).splitlines())
    keys_reach(host.winprobe, "--title", title, "--class", "#32770")
    xdo("key", key)
    until(lambda: not windows_named(title), "the box to close", 10)
    return {k: int(v) for k, v in geometry.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


def open_capture(host):
    """Preview click for slot 3: notice, Label19, capture window. Returns the notice's place."""
    n = len(host.lines())
    click_at(host.bx, host.by)
    notice = answer_box(host, "capture_testhost", "Return")
    until(lambda: "returned" in host.events_since(n), "the capture window to open")
    assert "Label19 vexoimg\\qg3.bmp" in host.events_since(n), host.events_since(n)
    # What follows is pointer input, which goes to the window under the pointer: the capture
    # window has to be on the screen. That it takes the input, the drag itself sees.
    until(lambda: windows_named("Form3"), "the capture window on the screen")
    return notice


def double_click(x, y):
    point_to(x, y)
    xdo("click", "--repeat", 2, "--delay", 80, 1)


def check_file(path, host, x1, y1, x2, y2):
    """The file is a bottom-up 24-bit bitmap of the screen rectangle, header by header."""
    x1, x2 = sorted((x1, x2))
    y1, y2 = sorted((y1, y2))
    w, h = x2 - x1, y2 - y1
    data = open(path, "rb").read()
    assert data[:2] == b"BM"
    size, r1, r2, offset, info, fw, fh, planes, bpp, comp, image = struct.unpack_from("<IHHIIiiHHII", data, 2)
    assert (size, r1, r2, offset, info, fw, fh, planes, bpp, comp, image) == \
        (54 + 4 * w * h, 0, 0, 54, 40, w, h, 1, 24, 0, 4 * w * h), (size, fw, fh, image)
    assert len(data) == size, (len(data), size)
    assert data[54 + ((3 * w + 3) // 4 * 4) * h:] == bytes(len(data) - 54 - ((3 * w + 3) // 4 * 4) * h)
    # Read by a reader we did not write.
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    expected = bytes(c for y in range(h) for x in range(w)
                     for c in pattern(x1 - host.ox + x, y1 - host.oy + y))
    wrong = sum(1 for i in range(0, len(expected), 3) if rgb[i:i + 3] != expected[i:i + 3])
    assert len(rgb) == len(expected) and wrong == 0, f"{wrong} of {w * h} pixels differ from the screen"
    return data


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    for tool in ("xdotool", "convert", "wine"):
        if not shutil.which(tool):
            print(f"capture e2e: {tool} is not installed; skipped")
            return SKIP
    if not os.environ.get("DISPLAY"):
        print("capture e2e: no display; run it inside scripts/wine-harness; skipped")
        return SKIP
    host = Host(sys.argv[1], sys.argv[2])
    try:
        # 1. First template: the rectangle lies where the notice was, so a snapshot taken
        #    before the screen had repainted would show the notice instead of the picture.
        notice = open_capture(host)
        cx, cy = notice["X"] + notice["WIDTH"] // 2, notice["Y"] + notice["HEIGHT"] // 2
        x1, y1, x2, y2 = cx - 60, cy - 30, cx + 50, cy + 25
        assert host.ox + 120 <= x1 and x2 <= host.ox + 790 and host.oy + 50 <= y1 and y2 <= host.oy + 590
        n = len(host.lines())
        drag(x1, y1, x2, y2)
        double_click(x2 + 100, y2 + 100)
        until(lambda: "closed" in host.events_since(n), "the capture window to close after saving")
        events = host.events_since(n)
        assert events[0].startswith("reload ") and events[1] == "closed", events
        assert f"qg3={x2 - x1}x{y2 - y1}" in events[0], events[0]
        first = check_file(host.target, host, x1, y1, x2, y2)
        print("saved", x2 - x1, "x", y2 - y1, "template matches the screen")

        # 2. Saving over it asks; Cancel keeps the old file and the open window.
        open_capture(host)
        n = len(host.lines())
        x1, y1, x2, y2 = host.ox + 700, host.oy + 500, host.ox + 400, host.oy + 300  # reversed drag
        drag(x1, y1, x2, y2)
        double_click(host.ox + 100, host.oy + 100)
        answer_box(host, REPLACE_TITLE, "Escape")
        # ... and OK replaces it. The second double-click asks again only once the window has
        # finished with the Cancel: whatever the Cancel did is done when the prompt is back.
        double_click(host.ox + 100, host.oy + 100)
        until(lambda: windows_named(REPLACE_TITLE) or "closed" in host.events_since(n), "the replace prompt again")
        assert open(host.target, "rb").read() == first, "Cancel must keep the old file"
        assert "closed" not in host.events_since(n), "Cancel must keep the capture window open"
        assert windows_named("Form3"), "the capture window is still on the screen"
        answer_box(host, REPLACE_TITLE, "Return")
        until(lambda: "closed" in host.events_since(n), "the capture window to close after replacing")
        check_file(host.target, host, x1, y1, x2, y2)
        print("replace prompt: Cancel kept the old file, OK replaced it")

        # 3. A right click cancels the selection, the next one closes the tool.
        before = open(host.target, "rb").read()
        open_capture(host)
        n = len(host.lines())
        drag(host.ox + 300, host.oy + 200, host.ox + 350, host.oy + 260)
        click_at(host.ox + 320, host.oy + 220, 3)
        # The cancel wipes the outline off the frozen screen.
        until(lambda: not outline_at(host.ox + 300, host.oy + 200, host.ox + 350, host.oy + 260),
              "the right click to wipe the outline")
        assert "closed" not in host.events_since(n), "the first right click only cancels"
        assert windows_named("Form3"), "the capture window is still on the screen"
        double_click(host.ox + 320, host.oy + 220)  # nothing selected: nothing saved
        # The window handles the double-click before the right click after it: by the time that
        # closes the tool, a save or a prompt from the double-click would have shown.
        click_at(host.ox + 320, host.oy + 220, 3)
        until(lambda: "closed" in host.events_since(n) or windows_named(REPLACE_TITLE),
              "the second right click to close the tool")
        assert not windows_named(REPLACE_TITLE), "a double-click with nothing selected asked to replace"
        assert host.events_since(n) == ["closed"], host.events_since(n)
        assert not any(e.startswith("reload") for e in host.events_since(n))
        assert open(host.target, "rb").read() == before
        print("right click: cancel, then close")
        print("capture e2e: 3 passed, 0 failed")
        return 0
    finally:
        host.close()


if __name__ == "__main__":
    sys.exit(main())
