"""Drives the real korvix.exe under Wine from outside, as a user would.

Runs inside scripts/wine-harness (WINEPREFIX and DISPLAY set). Typical use:

    with KorvixApp(korvix_exe, winprobe_exe, files={"配置.ini": b"..."}) as app:
        app.click("Command4")                 # a real pointer click (xdotool) on the control
        app.wait(lambda: app.control("Command4").text == "启动中..")
        app.key("F7")                         # a real key press
        app.wait_title("活动Korvix通用版v1.43 - korvix.app")

Controls are found by their own names (korvix puts each name in the window property
"KorvixName"; `winprobe names` lists them with their state and screen rectangle).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from collections import namedtuple

DESIGN_TITLE = "Korvixv1.43-korvix.app"
CREDIT = " - korvix.app"
IDLE_TITLE = "活动Korvix通用版v1.43" + CREDIT

Control = namedtuple("Control", "name hwnd cls id check enabled visible left top right bottom text")


def _unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append({"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def run_wine(args, env=None, timeout=60):
    """Runs a Windows program to its end; returns (exit code, stdout text). Output goes through a
    file: Wine services started on the way inherit the handles and would hold a pipe open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        rc = subprocess.run(["wine", *args], stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env,
                            timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        return rc, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def xdo(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30).stdout


def point_to(x, y):
    """Moves the X pointer to (x, y); returns once the X server has it there. (xdotool's --sync
    waits for the pointer to move, and waits long for a move that is no move at all.)"""
    here = dict(l.split("=", 1) for l in xdo("getmouselocation", "--shell").split())
    if (int(here["X"]), int(here["Y"])) != (x, y):
        xdo("mousemove", "--sync", x, y)


def windows_named(name):
    """The visible X windows whose title is exactly `name`. xdotool's search dies of an X error
    when some window (any, even a closing message box) goes away while it walks the tree, and
    then answers like "none found"; such a search is made again rather than taken for an answer."""
    for _ in range(50):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"],
                           capture_output=True, text=True, timeout=30)
        if "X Error" not in r.stderr:
            return r.stdout.split()
    raise AssertionError("xdotool's window search kept failing: " + r.stderr.strip())


def wine_services_up():
    """Whether Wine's background services run in this prefix (services.exe of our WINEPREFIX)."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine")).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if not f.read().split(b"\0")[0].lower().endswith(b"\\services.exe"):
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if b"WINEPREFIX=" + prefix in f.read().split(b"\0"):
                    return True
        except OSError:
            continue
    return False


def until(pred, what, timeout=60, interval=0.2):
    """Polls pred until it gives something true and returns that; fails after timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        value = pred()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


FRAME = (0, 0, 255)  # the capture window's selection outline


def screen_rgb(x, y, w, h):
    """The real screen, as the X server has it: w * h (r, g, b) tuples, row by row."""
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True, timeout=60).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def outline_at(ax, ay, bx, by):
    """Whether the capture window shows its selection outline with corners (ax, ay) and (bx, by).
    The two-pixel pen is centred on the rectangle's edges, which end one pixel short of the
    right and bottom corner; the pixels checked are the ones it covers whichever way it rounds,
    so a rectangle of other corners, or the picture under it, cannot pass for it."""
    left, right = sorted((ax, bx))
    top, bottom = sorted((ay, by))
    w, h = right - left, bottom - top
    grab = screen_rgb(left, top, w, h)
    edges = [(x, y) for y in (0, h - 1) for x in range(w)] + [(x, y) for x in (0, w - 1) for y in range(h)]
    return all(grab[y * w + x] == FRAME for x, y in edges)


def click_target_shown(left, top, width=200, height=120):
    """Whether the picture of tests/fixtures/click_target.cpp (its noise, from the same
    generator) is on the screen with its top-left pixel at (left, top)."""
    want, s = [], 2463534242
    for _ in range(width * height):
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        want.append(((s >> 16) & 255, (s >> 8) & 255, s & 255))
    return screen_rgb(left, top, width, height) == want


def drag(x1, y1, x2, y2, steps=5, timeout=60):
    """A left-button drag over the capture window from (x1, y1) to (x2, y2) in a few pointer
    moves, as a hand makes it. After each move the drag waits until the window has drawn the
    outline to that point: the button must not come up before the program has seen the last
    move, or the selection would end where the program last saw the pointer."""
    point_to(x1, y1)
    xdo("mousedown", 1)
    for i in range(1, steps + 1):
        x, y = x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps
        point_to(x, y)
        if abs(x - x1) >= 2 and abs(y - y1) >= 2:  # thinner has no inside to tell the outline by
            until(lambda: outline_at(x1, y1, x, y), "the selection outline from (%d, %d) to (%d, %d)" % (x1, y1, x, y),
                  timeout, 0.05)
    xdo("mouseup", 1)


def keys_reach(winprobe_exe, *select, env=None, timeout=30):
    """Waits until a key pressed now would go to the window winprobe selects with `select` (for
    instance "--title", T, "--class", "#32770": a message box): the focus is on it or one of
    its controls. Returns the focused window's line."""
    rc, out, err = run_wine([winprobe_exe, *select, "--wait", str(timeout * 1000), "focus"], env=env,
                            timeout=timeout * 2 + 60)
    if rc != 0:
        raise AssertionError("the keyboard never came to %s: %s" % (" ".join(select), err.strip()))
    return out


class KorvixApp:
    def __init__(self, korvix_exe, winprobe_exe, files=None, env=None, folder=None):
        self.winprobe = winprobe_exe
        self.folder = folder or tempfile.mkdtemp(prefix="korvix-e2e-")
        shutil.copy(korvix_exe, os.path.join(self.folder, "korvix.exe"))
        for name, data in (files or {}).items():
            path = os.path.join(self.folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        self.env = dict(os.environ, **(env or {}))
        self.proc = None
        self.title = DESIGN_TITLE

    # ---- life
    def start(self, wait_title=DESIGN_TITLE, timeout=60):
        # Output to a file, never a pipe: Wine's helper processes would keep a pipe open.
        self.out = open(os.path.join(self.folder, "wine.out"), "wb")
        self.proc = subprocess.Popen(["wine", "korvix.exe"], cwd=self.folder, env=self.env,
                                     stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        if wait_title:
            self.wait(lambda: self.find_title(wait_title), timeout, "korvix window " + wait_title)
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        run_wine(["taskkill", "/f", "/im", "korvix.exe"])
        if getattr(self, "out", None):
            self.out.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    # ---- reading
    def probe(self, *args, title=None, check=True):
        title = title or self.title
        for _ in range(3):
            rc, out, err = run_wine([self.winprobe, "--title", title, "--wait", "3000", *args], env=self.env)
            # winprobe says why whenever it fails. A failure with nothing said came from before
            # it could answer (seen once in CI: exit 1, no output, while the window was there), so
            # a question that changes nothing is asked again rather than taken for an answer.
            if rc == 0 or "winprobe:" in err or args[0] not in ("names", "list", "exstyle", "focus"):
                break
            sys.stderr.write("winprobe %s ended with exit %d and said nothing; asked again\n" % (args, rc))
        if check and rc != 0:
            raise RuntimeError("winprobe %s: exit %d %s" % (args, rc, err))
        return out

    def find_title(self, title):
        rc, _, _ = run_wine([self.winprobe, "--title", title, "--wait", "0", "list"], env=self.env)
        if rc == 0:
            self.title = title
            return True
        return False

    def controls(self):
        out = {}
        for line in self.probe("names").splitlines():
            parts = line.rstrip("\r").split("\t")
            if len(parts) < 12:
                continue
            name = parts[0]
            f = parts[1:12]
            out[name] = Control(name, f[0], f[1], f[2], f[3], f[4] == "1", f[5] == "1", int(f[6]), int(f[7]),
                                int(f[8]), int(f[9]), _unescape("\t".join(parts[11:])))
        return out

    def control(self, name):
        return self.controls()[name]

    # ---- acting
    def click(self, name, button=1):
        c = self.control(name)
        x, y = (c.left + c.right) // 2, (c.top + c.bottom) // 2
        point_to(x, y)
        xdo("click", button)

    def focused(self, name):
        """Whether the keyboard focus is on the named control or inside it (an edit field of
        a combo box)."""
        c = self.control(name)
        rc, out, _ = run_wine([self.winprobe, "--title", self.title, "--wait", "0", "focus"], env=self.env)
        if rc != 0:
            return False
        f = out.rstrip("\r\n").split("\t")
        left, top, right, bottom = map(int, f[6:10])
        return f[0] == c.hwnd or (c.left <= left and right <= c.right and c.top <= top and bottom <= c.bottom)

    def key(self, *keys):
        xdo("key", *keys)

    def wait(self, pred, timeout=20, what="condition"):
        end = time.time() + timeout
        while time.time() < end:
            try:
                if pred():
                    return
            except (KeyError, RuntimeError):
                pass
            time.sleep(0.2)
        raise AssertionError("timed out waiting for " + what)

    def wait_title(self, title, timeout=20):
        self.wait(lambda: self.find_title(title), timeout, "title " + title)
