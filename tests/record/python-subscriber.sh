#!/usr/bin/env bash
# The Python subscriber of docs/ against linescope-record on the stand-in:
# it reads the messages as the format says, and counts no gap.
#   python-subscriber.sh LINESCOPE-RECORD SUBSCRIBER.PY [EMULATOR]
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
record=$1 subscriber=$2 emulator=${3:-}
# Debian's Python, with its python3-zmq and python3-numpy.
python=/usr/bin/python3
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT

# There before the program's output goes into it, which the shell of the
# job in the background makes in its own time.
: >"$scratch/said"
env -u DISPLAY -u QT_QPA_PLATFORM VX7406SIM_PATTERN=sequence $emulator "$record" \
    --integration 100 --seconds 5 --publish 'tcp://127.0.0.1:*' "$scratch/lines.raw" >"$scratch/said" 2>&1 &
for _ in $(seq 100); do
  endpoint=$(sed -n 's/^publishing on //p' "$scratch/said")
  [ -n "$endpoint" ] && break
  sleep 0.1
done
[ -n "$endpoint" ] || { cat "$scratch/said" >&2; fail "linescope-record said no address"; }

"$python" "$subscriber" "$endpoint" 3 >"$scratch/printed" 2>&1 || { cat "$scratch/printed" >&2; fail "the subscriber failed"; }
cat "$scratch/printed"
grep -Eq '^LC7406-[0-9]+: [0-9]+ lines/s, 0 gaps, line [0-9]+, mean count' "$scratch/printed" || fail "no line rate printed"
! grep -q '^gap' "$scratch/printed" || fail "the subscriber saw gaps"
rate=$(sed -n 's/^LC7406-[0-9]*: \([0-9]*\) lines\/s.*/\1/p' "$scratch/printed" | tail -n1)
[ "$rate" -gt 5000 ] && [ "$rate" -lt 15000 ] || fail "a line rate of $rate, not about 10 000"
wait
echo "the Python subscriber read the stream: 0 gaps, $rate lines/s"
