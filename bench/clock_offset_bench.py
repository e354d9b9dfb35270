#!/usr/bin/env python3
"""Offset error on loopback, korvix beside Debian's htpdate, in one run against one server whose
Date runs 83.4 s ahead of the real clock (tests/e2e/skewed_http.py). Runs inside
scripts/wine-harness (bench-all does).

    bench/clock_offset_bench.py build/windows/bench/clock_offset_bench.exe [runs]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "tests", "e2e"))
from skewed_http import SkewedServer  # noqa: E402

TRUTH = 83.4


def htpdate(host_port):
    """One htpdate query (no clock change): its offset in seconds. Its highest precision; this
    version has no burst switch of its own, so its precision switch is what sets how many
    requests it makes across the second."""
    out = subprocess.run(["htpdate", "-q", "-d", "-p", "9", host_port], capture_output=True, text=True,
                         timeout=120).stdout
    m = re.search(r"^offset: (-?[0-9.]+)", out, re.M)
    if not m:
        raise RuntimeError("htpdate said: " + out)
    return float(m.group(1))


def main(exe, runs):
    with SkewedServer(TRUTH) as s:
        host_port = "127.0.0.1:%d" % s.port
        # Output through a file: Wine's services inherit the handles and would hold a pipe open.
        with tempfile.TemporaryFile() as out:
            rc = subprocess.run(["wine", exe, s.url, str(TRUTH), str(runs)], stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL).returncode
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
        print(text, end="", flush=True)
        m = re.search(r"KORVIX error median ([0-9.]+) ms worst ([0-9.]+) ms", text)
        if rc != 0 or not m:
            return rc or 1
        k_median, k_worst = float(m.group(1)), float(m.group(2))
        if not shutil.which("htpdate"):
            print("htpdate is missing (scripts/setup-deps --bench): no peer")
            return 1
        errors = []
        for i in range(runs):
            off = htpdate(host_port)
            errors.append(abs(off - TRUTH) * 1e3)
            print("htpdate run %2d: offset %.6f s, error %.3f ms" % (i, off, errors[-1]), flush=True)
        h_median, h_worst = statistics.median(errors), max(errors)
        print("HTPDATE error median %.3f ms worst %.3f ms" % (h_median, h_worst))
    # A peer's median of 0 cannot be divided by; a millisecond is the finest either reports.
    print("RATIO clock-offset-error median korvix/htpdate %.2f (%.3f / %.3f ms) goal<=1.0 peer=htpdate" %
          (k_median / max(h_median, 0.001), k_median, h_median))
    print("RATIO clock-offset-error worst korvix/htpdate %.2f (%.3f / %.3f ms) peer=htpdate" %
          (k_worst / max(h_worst, 0.001), k_worst, h_worst))
    print("clock offset error median %.3f ms (goal <= 5 ms): %s" % (k_median, "met" if k_median <= 5 else "MISSED"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 20))
