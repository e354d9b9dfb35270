#!/usr/bin/env python3
"""dm.dll end to end on the real X display: a native (Tk) window shows a picture; the plugin,
registered by regsvr32 and driven late-bound from another Wine process, finds a piece of that
picture on the screen and moves the real X pointer (as xdotool reads it) to the centre of the
match, then clicks.

What this proves beyond tests/win/plugin_com_test.cpp: the GDI grab sees the whole X screen, not
only Wine's windows, and the pointer is the X server's. The click itself is checked there, on a
Wine window: Wine's SendInput feeds Wine's own input queues and does not reach X clients outside
Wine, so the Tk window here cannot see it.

    plugin_e2e.py <plugin_dmcall.exe> <dm.dll>      (inside scripts/wine-harness)

Exit 0 pass, 1 fail, 77 skip (no display or no Tk).
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

TK_WINDOW = r'''
import sys, tkinter
ppm, log, x, y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
root = tkinter.Tk()
root.overrideredirect(True)
root.attributes("-topmost", True)
img = tkinter.PhotoImage(file=ppm)
root.geometry("%dx%d+%d+%d" % (img.width(), img.height(), x, y))
label = tkinter.Label(root, image=img, borderwidth=0, highlightthickness=0)
label.place(x=0, y=0)
def note(line):
    with open(log, "a") as f:
        f.write(line + "\n")
root.after(300, lambda: note("origin %d %d" % (label.winfo_rootx(), label.winfo_rooty())))
root.after(60000, root.destroy)
root.mainloop()
'''


def capture_tool_bmp(pixels, w, h):
    """Our capture tool's layout: 24 bits, bottom-up, pixel block of 4 * w * h bytes."""
    stride = (3 * w + 3) // 4 * 4
    block = bytearray(4 * w * h)
    for row in range(h):
        for x in range(w):
            r, g, b = pixels[h - 1 - row][x]
            block[row * stride + 3 * x: row * stride + 3 * x + 3] = bytes((b, g, r))
    head = b"BM" + struct.pack("<IHHI", 54 + len(block), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(block), 0, 0, 0, 0)
    return head + info + bytes(block)


def to_windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_log(path):
    try:
        with open(path) as f:
            return [line.split() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def screen(x, y, w, h):
    """Rows of (r, g, b) as the X server shows them."""
    raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True, timeout=60).stdout
    return [[tuple(raw[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def wait_for(cond, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.1)
    return cond()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    dmcall, dll = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("skip: no X display (run inside scripts/wine-harness)")
        return 77
    try:
        import tkinter  # noqa: F401
    except ImportError:
        print("skip: python3 has no Tk")
        return 77

    work = tempfile.mkdtemp(prefix="korvix-plugin-e2e-")
    rnd = random.Random(5)
    w, h = 180, 120
    pic = [[(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(w)] for _ in range(h)]
    with open(os.path.join(work, "pic.ppm"), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(c for row in pic for px in row for c in px))
    tx, ty, tw, th = 70, 40, 48, 30
    with open(os.path.join(work, "qg1.bmp"), "wb") as f:
        f.write(capture_tool_bmp([row[tx:tx + tw] for row in pic[ty:ty + th]], tw, th))

    log = os.path.join(work, "window.log")
    tk = subprocess.Popen([sys.executable, "-c", TK_WINDOW, os.path.join(work, "pic.ppm"), log, "333", "222"])
    try:
        if not wait_for(lambda: any(l[0] == "origin" for l in read_log(log)), 20):
            print("FAIL: the Tk window did not come up")
            return 1
        ox, oy = next((int(l[1]), int(l[2])) for l in read_log(log) if l[0] == "origin")
        # The plugin looks at the screen: the picture has to be on it first.
        if not wait_for(lambda: screen(ox, oy, w, h) == pic, 30):
            print("FAIL: the Tk window does not show the picture at %d,%d" % (ox, oy))
            return 1
        report = os.path.join(work, "report.txt")
        # Output to files, never pipes: Wine's helper processes may keep a pipe open.
        with open(os.path.join(work, "dmcall.out"), "w") as out:
            rc = subprocess.run(["wine", dmcall, to_windows(dll), to_windows(os.path.join(work, "qg1.bmp")),
                                 to_windows(report)], stdout=out, stderr=subprocess.STDOUT, timeout=120).returncode
        if rc != 0 or not os.path.exists(report):
            print("FAIL: plugin_dmcall exit %d" % rc)
            return 1
        found, x, y, moved, clicked = (int(v) for v in open(report).read().split())
        want = (ox + tx + tw // 2, oy + ty + th // 2)
        failures = []
        if found != 0 or (x, y) != want:
            failures.append("FindPic gave %d at %d,%d, wanted 0 at %d,%d" % (found, x, y, *want))
        if moved != 1 or clicked != 1:
            failures.append("moveTo gave %d, LeftClick %d" % (moved, clicked))
        loc = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True, timeout=10).stdout
        fields = dict(kv.split(":") for kv in loc.split() if ":" in kv)
        if (int(fields.get("x", -1)), int(fields.get("y", -1))) != want:
            failures.append("the X pointer is at %s, wanted %d,%d" % (loc.strip(), *want))
        for f in failures:
            print("FAIL: " + f)
        if not failures:
            print("ok: found at %d,%d, the X pointer there" % want)
        return 1 if failures else 0
    finally:
        tk.terminate()
        tk.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
