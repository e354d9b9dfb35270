"""Runs inside scripts/wine-harness: starts each program from the package folder and photographs
its windows. Arguments: <dist folder> <winprobe.exe> <output folder>."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from korvixapp import KorvixApp, xdo  # noqa: E402


def window_id(title, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        ids = xdo("search", "--name", title).split()
        if ids:
            return ids[-1]
        time.sleep(0.3)
    raise RuntimeError("no window " + title)


def shoot_window(title, path):
    time.sleep(0.8)
    subprocess.run(["import", "-window", window_id(title), "-depth", "8", path], check=True)


def shoot_screen(path):
    time.sleep(0.8)
    subprocess.run(["import", "-window", "root", "-depth", "8", path], check=True)


def shoot_browser_choice(app, out):
    """Page 0 with Chrome picked in the list beside the launch button."""
    app.click("Combo10")
    app.key("Down", "Down", "Return")
    app.wait(lambda: app.control("Command2").text == "启动Chrome", what="the caption 启动Chrome")
    shoot_window(app.title, os.path.join(out, "korvix-browser.png"))


def main(dist, probe, out):
    work = tempfile.mkdtemp(prefix="korvix-shots-")
    shutil.copytree(dist, os.path.join(work, "dist"))
    dist = os.path.join(work, "dist")
    files = {}
    for root, _, names in os.walk(dist):
        for n in names:
            if n != "korvix.exe" and not n.endswith(".zip"):
                full = os.path.join(root, n)
                files[os.path.relpath(full, dist)] = open(full, "rb").read()
    with KorvixApp(os.path.join(dist, "korvix.exe"), probe, files=files) as app:
        shoot_window(app.title, os.path.join(out, "korvix-main.png"))
        shoot_browser_choice(app, out)
        tab = app.control("SSTab1")
        # Tab headers: page captions are not readable from outside, so click where they stand.
        headers = {0: 30, 1: 110, 2: 205}
        for page in (1, 2):
            xdo("mousemove", tab.left + headers[page], tab.top + 10)
            xdo("click", 1)
            shoot_window(app.title, os.path.join(out, "korvix-page%d.png" % page))
        xdo("mousemove", tab.left + headers[1], tab.top + 10)
        xdo("click", 1)
        time.sleep(0.5)
        app.click("Picture3")
        time.sleep(1.5)
        app.key("Return")  # the notice
        time.sleep(2.5)
        xdo("mousemove", 300, 200)
        xdo("mousedown", 1)
        for x, y in ((360, 240), (420, 280), (470, 300)):
            xdo("mousemove", x, y)
            time.sleep(0.1)
        xdo("mouseup", 1)
        xdo("mousemove", 380, 250)
        shoot_screen(os.path.join(out, "capture-tool.png"))
        xdo("click", 3)
        xdo("click", 3)
    for exe, title in (("ieconns.exe", "ieconns"), ("iesizer.exe", "iesizer")):
        p = subprocess.Popen(["wine", exe], cwd=dist, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            shoot_window(title, os.path.join(out, title + ".png"))
        finally:
            p.kill()
            subprocess.run(["wine", "taskkill", "/f", "/im", exe], capture_output=True)
    shutil.rmtree(work, ignore_errors=True)
    print("screenshots written to", out)


if __name__ == "__main__":
    main(*sys.argv[1:4])
