"""Helpers for end-to-end tests that put the fake Internet Explorer in front of a real program.

The fake (tests/fixtures/fakeie, built as fakeie.dll) is an in-process COM server. Registered in
the test's Wine prefix over the shell's ShellWindows class id, it makes korvix.exe and
iesizer.exe see the browser windows and pages of a scenario file, and it logs every call they
make. The scenario format and the log format are described in tests/fixtures/fakeie/README.md.
Run tests under scripts/wine-harness: it gives them a throwaway WINEPREFIX.

Scenario (what the program will see):
    sc = Scenario()                       # Scenario(log="actions"): only clicks, puts... logged
    sc.window("w1").link("立即购买").link("立即购买 ", id="buy2").img("http://x/buy.png")
    sc.window("w2", program=IE_PATH.lower()).link("x", count=1000).script("Util.showBox('tv');")
    sc.window("f1", program="folder")     # C:\\windows\\explorer.exe, its document fails
    sc.window("w3", state="loading")      # also "closed", "nopage"
    sc.write(path)                        # UTF-8; sc.text() gives the text
  Page methods (each returns the page, so calls chain): link(text, id=, name=, count=,
  navigates=, closes=), img(src, ...), element(tag, text=None, ...), script(text),
  refuse(*members).

Registration (in the current WINEPREFIX, through scripts/wine-exec):
    register(dll) -> the DLL's Windows path; the server it replaces is kept and
    unregister() puts it back. registered_server() reads what HKCR lists now.

Paths and programs:
    dll_path()            the DLL, from KORVIX_FAKEIE_DLL (ctest passes $<TARGET_FILE:fakeie>)
    to_windows_path(p)    winepath -w
    environment(scenario, log, base=None) -> os.environ plus KORVIX_FAKEIE_SCENARIO/_LOG
    wine_command(*args)   the command line that runs a Windows program
    run(args, env=None, timeout=120) -> (returncode, output)
    start(args, env=None, output=None) -> subprocess.Popen
  Wine starts its services from the first program that needs them and they inherit that
  program's standard handles, so a pipe to a Windows program's output may never reach its end:
  run() and start() send the output to a file, never to a pipe.

Log (one Record per line):
    read_log(path) -> [Record(ms, window, object, kind, member, args, ok, detail, line)]
      kind: "new" (a ShellWindows creation), "get", "put", "call", "name" (a member name that
      did not resolve); args: Python values (404, "404", None for null, EMPTY, OBJECT, True);
      record.value: the returned value of a successful get or call, parsed like args.
    wait_for(path, predicate, timeout=30) -> records once predicate(records) holds
    calls(records, member=None, window=None, kind=None, obj=None, ok=None)
    creations(records); clicks(records, window=None); clicks_per_window(records) -> Counter
    script_runs(records, window=None); puts(records, window=None, member=None)
"""

import collections
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from winprobe import run, wine_command  # noqa: E402,F401  (part of this module's interface)

CLSID = "{9BA05972-F6A8-11CF-A442-00A0C90A8F39}"
SERVER_KEY = "HKCR\\CLSID\\" + CLSID + "\\InprocServer32"
SAVED_VALUE = "KorvixFakeIeSaved"  # the server we replaced, kept beside ours until unregister()
IE_PATH = "C:\\Program Files\\Internet Explorer\\IEXPLORE.EXE"
FOLDER_PATH = "C:\\windows\\explorer.exe"
STATES = ("normal", "loading", "closed", "nopage")


# --------------------------------------------------------------------------------------------
# Scenario


def quote(text):
    """A scenario text in double quotes; only \\ and " need escapes there."""
    if "\n" in text or "\r" in text:
        raise ValueError("a scenario text cannot hold a line break: %r" % text)
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _word(text):
    """An id, name, tag or member: a bare word when it can be one, else quoted."""
    if text and re.fullmatch(r'[^\s"#]+', text):
        return text
    return quote(text)


class Page:
    """The lines of one window: its page's elements, scripts and refused members."""

    def __init__(self, header):
        self.lines = [header]

    def _element(self, head, id=None, name=None, count=1, navigates=False, closes=False):
        parts = [head]
        if id is not None:
            parts += ["id", quote(id)]
        if name is not None:
            parts += ["name", quote(name)]
        if count != 1:
            if not 1 <= int(count) <= 1000000:
                raise ValueError("count must be 1 to 1000000")
            parts += ["count", str(int(count))]
        if navigates:
            parts.append("navigates")
        if closes:
            parts.append("closes")
        self.lines.append(" ".join(parts))
        return self

    def link(self, text, **options):
        """A link whose innerText is `text` exactly (trailing spaces kept)."""
        return self._element("link " + quote(text), **options)

    def img(self, src, **options):
        return self._element("img " + quote(src), **options)

    def element(self, tag, text=None, **options):
        """Any other element, found by All through its id or name (input, button, span ...)."""
        head = "element " + _word(tag) + ("" if text is None else " " + quote(text))
        return self._element(head, **options)

    def script(self, text):
        """A text that execScript runs without error on this page; any other text throws."""
        self.lines.append("script " + quote(text))
        return self

    def refuse(self, *members):
        """Members that fail (E_FAIL) on this window and its page, e.g. "Width", "Goback"."""
        self.lines.append("refuse " + " ".join(_word(m) for m in members))
        return self


class Scenario:
    def __init__(self, log="all"):
        if log not in ("all", "actions"):
            raise ValueError("log is 'all' or 'actions'")
        self.log = log
        self.pages = []

    def window(self, id, program="ie", state=None):
        """A window in collection order. program: "ie", "folder" or a FullName text."""
        if state is not None and state not in STATES:
            raise ValueError("state is one of %s" % (STATES,))
        prog = program if program in ("ie", "folder") else quote(program)
        header = "window %s %s" % (_word(id), prog) + ("" if state is None else " " + state)
        page = Page(header)
        self.pages.append(page)
        return page

    def text(self):
        lines = ["log " + self.log] if self.log != "all" else []
        for page in self.pages:
            lines += page.lines
        return "\n".join(lines) + "\n"

    def write(self, path):
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(self.text())
        return path


# --------------------------------------------------------------------------------------------
# Running Windows programs


def start(args, env=None, output=None):
    """Starts a program in the background; its output goes to the file `output` or nowhere."""
    sink = open(output, "wb") if output else subprocess.DEVNULL
    try:
        return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT, env=env)
    finally:
        if output:
            sink.close()


def to_windows_path(path):
    rc, out = run(["winepath", "-w", os.path.abspath(path)])
    lines = [l for l in out.splitlines() if l.strip()]
    if rc != 0 or not lines:
        raise RuntimeError("winepath failed for %s: %s" % (path, out))
    return lines[-1].strip()


def dll_path():
    path = os.environ.get("KORVIX_FAKEIE_DLL")
    if not path:
        raise RuntimeError("KORVIX_FAKEIE_DLL is not set: pass $<TARGET_FILE:fakeie> from CMake")
    return path


def environment(scenario=None, log=None, base=None):
    """A copy of `base` (default os.environ) pointing the fake at a scenario and a log file."""
    env = dict(os.environ if base is None else base)
    if scenario is not None:
        env["KORVIX_FAKEIE_SCENARIO"] = to_windows_path(scenario)
    if log is not None:
        env["KORVIX_FAKEIE_LOG"] = to_windows_path(log)
    return env


# --------------------------------------------------------------------------------------------
# Registration


def _reg(*args):
    rc, out = run(wine_command("reg", *args))
    return rc, out


def _query(value=None):
    """One REG_SZ value of the server key (None: its default value); None when absent."""
    rc, out = _reg("query", SERVER_KEY, *(["/v", value] if value else ["/ve"]))
    if rc != 0:
        return None
    for line in out.splitlines():
        m = re.match(r"^\s+(.+?)\s{4}(REG_\w+)(?:\s{4}(.*))?$", line.rstrip("\r"))
        if m:
            return m.group(3) or ""
    return None


def registered_server():
    """The DLL that HKCR lists for the ShellWindows class now, or None."""
    return _query()


def register(dll):
    """Registers `dll` over the ShellWindows class; returns its Windows path."""
    win = to_windows_path(dll)
    current = registered_server()
    if current is not None and current.lower() != win.lower() and _query(SAVED_VALUE) is None:
        _check(_reg("add", SERVER_KEY, "/v", SAVED_VALUE, "/t", "REG_SZ", "/d", current, "/f"))
    _check(_reg("add", SERVER_KEY, "/ve", "/t", "REG_SZ", "/d", win, "/f"))
    _check(_reg("add", SERVER_KEY, "/v", "ThreadingModel", "/t", "REG_SZ", "/d", "Apartment", "/f"))
    return win


def unregister():
    """Puts back the server that register() replaced (or removes ours if there was none)."""
    saved = _query(SAVED_VALUE)
    if saved is not None:
        _check(_reg("add", SERVER_KEY, "/ve", "/t", "REG_SZ", "/d", saved, "/f"))
        _check(_reg("delete", SERVER_KEY, "/v", SAVED_VALUE, "/f"))
    else:
        _reg("delete", SERVER_KEY, "/ve", "/f")


def _check(result):
    rc, out = result
    if rc != 0:
        raise RuntimeError("wine reg failed (%d): %s" % (rc, out))


# --------------------------------------------------------------------------------------------
# Log


class _Marker:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


EMPTY = _Marker("EMPTY")    # VT_EMPTY
OBJECT = _Marker("OBJECT")  # an object (VT_DISPATCH or VT_UNKNOWN that is not null)

_ESCAPES = {"\\": "\\", '"': '"', "t": "\t", "n": "\n", "r": "\r"}


def parse_values(field):
    """The values of an args field: 404 "404" null empty object true false, space-separated."""
    values, i = [], 0
    while i < len(field):
        if field[i] == " ":
            i += 1
        elif field[i] == '"':
            i += 1
            text = []
            while i < len(field) and field[i] != '"':
                if field[i] == "\\" and i + 1 < len(field):
                    text.append(_ESCAPES.get(field[i + 1], field[i + 1]))
                    i += 2
                else:
                    text.append(field[i])
                    i += 1
            values.append("".join(text))
            i += 1
        else:
            end = field.find(" ", i)
            end = len(field) if end < 0 else end
            values.append(_bare(field[i:end]))
            i = end
    return values


def _bare(token):
    named = {"null": None, "empty": EMPTY, "object": OBJECT, "true": True, "false": False}
    if token in named:
        return named[token]
    try:
        return int(token)
    except ValueError:
        pass
    try:
        return float(token)
    except ValueError:
        return token


_Fields = collections.namedtuple("_Fields", "ms window object kind member args ok detail line")


class Record(_Fields):
    @property
    def value(self):
        """What a successful get or call returned (None for null; EMPTY when nothing)."""
        if not self.ok or self.kind not in ("get", "call"):
            raise ValueError("no value in %s" % self.line)
        values = parse_values(self.detail)
        return values[0] if values else EMPTY


def parse_line(line):
    fields = line.rstrip("\n").split("\t")
    if len(fields) != 8:
        raise ValueError("not a fakeie log line: %r" % line)
    ms, window, obj, kind, member, args, result, detail = fields
    return Record(int(ms), window, obj, kind, member, parse_values(args), result == "ok", detail, line.rstrip("\n"))


def read_log(path):
    """Every complete line of the log (none if it does not exist yet)."""
    try:
        with open(path, encoding="utf-8", errors="replace", newline="\n") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    # A line being written while we read has no newline yet: leave it for the next read.
    return [parse_line(l) for l in text.split("\n")[:-1] if l]


def wait_for(path, predicate, timeout=30.0, interval=0.05):
    """Reads the log until predicate(records) holds; raises TimeoutError with the last records."""
    deadline = time.monotonic() + timeout
    while True:
        records = read_log(path)
        if predicate(records):
            return records
        if time.monotonic() > deadline:
            raise TimeoutError("log %s never satisfied the wait; last lines:\n%s"
                               % (path, "\n".join(r.line for r in records[-20:])))
        time.sleep(interval)


def calls(records, member=None, window=None, kind=None, obj=None, ok=None):
    """Records filtered by member (any letter case), window id, kind, object label, ok."""
    return [r for r in records
            if (member is None or r.member.lower() == member.lower())
            and (window is None or r.window == window)
            and (kind is None or r.kind == kind)
            and (obj is None or r.object == obj)
            and (ok is None or r.ok == ok)]


def creations(records):
    """ShellWindows creations, successful or not."""
    return calls(records, kind="new")


def clicks(records, window=None):
    return calls(records, member="Click", window=window, kind="call")


def clicks_per_window(records):
    """Successful clicks counted by window id."""
    return collections.Counter(r.window for r in clicks(records) if r.ok)


def script_runs(records, window=None):
    return calls(records, member="execScript", window=window, kind="call")


def puts(records, window=None, member=None):
    return calls(records, member=member, window=window, kind="put")
