#!/usr/bin/env bash
# The program ignores SIGPIPE, so that a write into a pipe whose reader has
# gone fails and is reported instead of ending the program with nothing said.
#
#   ignores-sigpipe.sh PROGRAM
set -euo pipefail
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Started with SIGPIPE at its default, whatever this shell was given.
trap - PIPE
HOME="$scratch" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen "$program" >"$scratch/output" 2>&1 &
pid=$!
# Long enough for main to have run; the window is up well before.
sleep 3
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null || true)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ -n "$ignored" ] || { cat "$scratch/output" >&2; echo "FAIL: the program was not running after 3 s"; exit 1; }
(( 0x$ignored & (1 << (13 - 1)) )) || { echo "FAIL: SIGPIPE is not ignored (SigIgn $ignored)"; exit 1; }
echo "the running program ignores SIGPIPE"
