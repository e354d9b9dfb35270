#!/usr/bin/env bash
# Runs one Windows test program under Wine with its output going through a file, not a pipe.
# Wine's background services (services.exe, winedevice, rpcss...) that the first program of a
# fresh prefix starts inherit that program's output and outlive it; on a pipe they would keep
# CTest waiting for an end of output that never comes.
log=$(mktemp /tmp/capture-wine-run.XXXXXX)
WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=} wine "$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
rm -f "$log"
exit $rc
