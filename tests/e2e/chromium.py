"""Debian's real Chromium for tests: started headless with a profile folder of the test's own,
its debugging port read from the DevToolsActivePort file it writes, stopped by its process id.

    with Chromium(profile_dir) as c:       # profile_dir: where the browser keeps its profile
        c.port, c.path                       # line 1 and line 2 of DevToolsActivePort
        c.new_tab("http://127.0.0.1:8000/")  # a new page target; returns its id
        c.targets()                          # /json/list

The browser runs as a Linux program beside Wine; Windows programs under Wine reach it through
127.0.0.1 like any other local server.
"""
import json
import os
import shutil
import signal
import subprocess
import time
import urllib.request

FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0", "--no-first-run",
         "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--disable-quic", "--disable-extensions", "--password-store=basic",
         "--use-mock-keychain"]


def available():
    return shutil.which("chromium") is not None


def read_port_file(profile_dir):
    try:
        with open(os.path.join(profile_dir, "DevToolsActivePort")) as f:
            lines = f.read().split("\n")
        return int(lines[0]), lines[1].strip()
    except (OSError, ValueError, IndexError):
        return None


class Chromium:
    def __init__(self, profile_dir, url="about:blank", window_size=None, position=None):
        self.profile_dir = profile_dir
        os.makedirs(profile_dir, exist_ok=True)
        stale = os.path.join(profile_dir, "DevToolsActivePort")
        if os.path.exists(stale):
            os.remove(stale)
        args = ["chromium", *FLAGS, "--user-data-dir=" + profile_dir]
        if window_size:
            args.append("--window-size=%d,%d" % window_size)
        if position:
            args.append("--window-position=%d,%d" % position)
        self.log = open(os.path.join(os.path.dirname(profile_dir.rstrip("/")) or ".",
                                     os.path.basename(profile_dir.rstrip("/")) + ".log"), "wb")
        # A session of its own: the browser's helpers (zygote, renderers) share its process group,
        # which stop() ends by the group id of the process started here.
        self.proc = subprocess.Popen(args + [url], stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        end = time.time() + 60
        found = None
        while time.time() < end and found is None:
            if self.proc.poll() is not None:
                raise RuntimeError("chromium ended at start (see %s)" % self.log.name)
            found = read_port_file(profile_dir)
            if found is None:
                time.sleep(0.1)
        if found is None:
            self.stop()
            raise RuntimeError("chromium wrote no DevToolsActivePort")
        self.port, self.path = found

    def http(self, path, method="GET"):
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), method=method)
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.loads(r.read().decode())

    def targets(self):
        return self.http("/json/list")

    def pages(self):
        return [t for t in self.targets() if t.get("type") == "page"]

    def new_tab(self, url):
        return self.http("/json/new?" + url, method="PUT")["id"]

    def alive(self):
        return self.proc.poll() is None

    def kill(self):
        """Ends the browser at once, as a crash or the task manager would."""
        self._signal(signal.SIGKILL)
        self.proc.wait(timeout=30)

    def _signal(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except ProcessLookupError:
            pass

    def stop(self):
        if self.proc.poll() is None:
            self._signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self._signal(signal.SIGKILL)
                self.proc.wait(timeout=15)
        else:
            self._signal(signal.SIGKILL)  # helpers left behind by a browser that died
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
