#!/usr/bin/env python3
"""fakeie.py against the real DLL in a throwaway Wine prefix: registration is what `wine reg
query` sees and is undone afterwards, and a scenario written by fakeie.Scenario comes back through
a real COM client (fakeie_walk.exe) and the log parser exactly as it was written.

    scripts/wine-harness python3 tests/e2e/fakeie_register.py --dll fakeie.dll --walker fakeie_walk.exe
Exits 77 (skipped) outside the harness: it must not touch a real Wine prefix.
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakeie  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def check_registration(dll):
    before = fakeie.registered_server()
    win = fakeie.register(dll)
    fakeie.register(dll)  # a second registration must not lose the server it replaced
    rc, out = fakeie.run(fakeie.wine_command("reg", "query", fakeie.SERVER_KEY))
    check(rc == 0, "wine reg query finds the server key")
    check(win.lower() in out.lower(), "wine reg query lists %s:\n%s" % (win, out))
    check("ThreadingModel" in out and "Apartment" in out, "threading model Apartment:\n" + out)
    check(win.lower().endswith("\\fakeie.dll"), "the Windows path of the DLL: " + win)
    return before


def check_round_trip(walker, work):
    texts = ["立即购买", "立即购买 ", ' "quoted" and \\back\\slashes ', "", "tab\there", "ends in \\", "\\\""]
    sc = fakeie.Scenario()
    page = sc.window("w1")
    for t in texts:
        page.link(t)
    page.link("many", count=3)
    sc.window("w2", program=fakeie.IE_PATH.lower()).link("one", id="x y", name="n")
    sc.window("gone", state="closed").link("never")
    sc.window("f1", program="folder")
    scenario = sc.write(os.path.join(work, "round trip.scenario"))
    log = os.path.join(work, "calls.log")

    signal = os.path.join(work, "walk again")
    out_file = os.path.join(work, "walker.out")
    walk = fakeie.start(fakeie.wine_command(walker, fakeie.to_windows_path(signal)),
                        env=fakeie.environment(scenario, log), output=out_file)
    try:
        records = fakeie.wait_for(log, lambda rs: any(r.member == "Next" and r.detail == "fetched 0" for r in rs))
        # A test clears the log between two presses while the program keeps its collection.
        os.remove(log)
        open(signal, "w").close()
        rc = walk.wait(timeout=120)
    finally:
        if walk.poll() is None:
            walk.kill()
    check(rc == 0, "the walker created the collection (rc %d): %s" % (rc, open(out_file).read()))
    again = fakeie.read_log(log)
    check(not fakeie.creations(again) and fakeie.clicks_per_window(again) == {"w1": 10, "w2": 1},
          "the second walk, after the log was deleted, lands in a new log: %s" % [r.line for r in again[:5]])
    made = fakeie.creations(records)
    check(len(made) == 1 and made[0].ok, "one successful creation: %s" % [r.line for r in made])
    check(made and made[0].args == [fakeie.to_windows_path(scenario)], "creation names the scenario file")

    names = [r.value for r in fakeie.calls(records, member="FullName", kind="get", ok=True)]
    check(names == [fakeie.IE_PATH, fakeie.IE_PATH.lower(), fakeie.FOLDER_PATH],
          "FullName of each living window: %s" % names)
    dead = fakeie.calls(records, window="gone")
    check(dead and all(not r.ok for r in dead) and "RPC_E_DISCONNECTED" in dead[0].detail,
          "the closed window fails: %s" % [r.line for r in dead])

    read = [r.value for r in fakeie.calls(records, member="innerText", window="w1")]
    check(read == texts + ["many"] * 3, "link texts come back exactly: %r" % read)
    check(fakeie.clicks_per_window(records) == {"w1": 10, "w2": 1},
          "clicks per window: %s" % fakeie.clicks_per_window(records))
    w2 = fakeie.clicks(records, window="w2")
    check(w2 and w2[0].object == "a[0]#x y", "an element's label carries its id: %s" % [r.object for r in w2])
    items = fakeie.calls(records, member="item", window="w1")
    check([r.args for r in items] == [[i] for i in range(10)], "positions are passed as numbers")
    folder = fakeie.calls(records, member="document", window="f1")
    check(folder and not folder[0].ok, "the folder window has no document")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--walker", required=True)
    args = parser.parse_args()
    if not os.environ.get("WINEPREFIX"):
        print("skipped: run under scripts/wine-harness, which gives a throwaway WINEPREFIX")
        return 77

    before = check_registration(args.dll)
    try:
        with tempfile.TemporaryDirectory(prefix="fakeie-e2e-") as work:
            check_round_trip(args.walker, work)
    finally:
        fakeie.unregister()
    after = fakeie.registered_server()
    check(after == before, "unregister puts back %r, found %r" % (before, after))

    print("%d failure(s)" % len(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
