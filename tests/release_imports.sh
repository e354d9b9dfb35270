#!/usr/bin/env bash
# Every shipped binary stands on its own: it imports only DLLs that every Windows has, never a
# MinGW runtime (libgcc_s, libstdc++, libwinpthread) that would have to travel beside it.
# winhttp.dll carries the DevTools WebSocket to Chromium browsers; it is part of Windows.
set -u
status=0
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|winmm|msvcrt|ucrtbase|uxtheme|version|shlwapi|imm32|rpcrt4|ws2_32|winhttp|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
for bin in "$@"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$bin" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
    [ -n "$dlls" ] || { echo "FAIL $bin: no import table read"; status=1; continue; }
    for d in $dlls; do
        if ! [[ $d =~ $allowed ]]; then echo "FAIL $bin imports $d"; status=1; fi
    done
    echo "$(basename "$bin"): $(echo $dlls | tr '\n' ' ')"
done
exit $status
