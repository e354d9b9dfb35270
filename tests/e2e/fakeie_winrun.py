#!/usr/bin/env python3
"""Runs one Windows test program under Wine and passes on its output and exit code.

CTest reads a test's output until the pipe closes. Wine starts its services (rpcss for COM,
among others) from the first program that needs them, and they keep that program's standard
handles open for the life of the prefix, so a COM test run straight from CTest never seems to
end. Here the program writes into a file instead, and we wait for the program alone.

    fakeie_winrun.py program.exe [args...]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fakeie  # noqa: E402

if __name__ == "__main__":
    rc, out = fakeie.run(fakeie.wine_command(*sys.argv[1:]), timeout=600)
    sys.stdout.write(out)
    sys.exit(rc)
