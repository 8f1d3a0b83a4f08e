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
# Until main has run: at once natively, seconds under emulation.
ignored=""
for _ in $(seq 600); do
  ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$ignored" ] || break
  (( 0x$ignored & (1 << (13 - 1)) )) && break
  sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
[ -n "$ignored" ] || { cat "$scratch/output" >&2; echo "FAIL: the program ended before it could be looked at"; exit 1; }
(( 0x$ignored & (1 << (13 - 1)) )) || { echo "FAIL: SIGPIPE is not ignored after 60 s (SigIgn $ignored)"; exit 1; }
echo "the running program ignores SIGPIPE"
