#!/usr/bin/env bash
# The real program on the stand-in camera, in a real X server: the window
# shows at its stored place and size, the first of two cameras streams into
# the chart, the Info dialog opens and closes, the camera closes (the chart
# stands) and opens again, and closing the window while the camera streams
# ends the program with exit code 0. Screenshots go to OUT-DIR.
#
# usage: smoke.sh LINESCOPE CLOSEWINDOW OUT-DIR [EMULATOR]
set -euo pipefail
program=$1 closewindow=$2 out=$3 emulator=${4:-}
name=$(basename "$out")
timeout_s=${SMOKE_TIMEOUT:-30}
mkdir -p "$out"

. "$(dirname "$0")/xsession.sh"
start_x_server

VX7406SIM_CAMERAS=2 VX7406SIM_SEED=7 $emulator "$program" &
app=$!

# Differing pixels of the chart's area between two screenshots.
chart_change() {
  compare -metric AE -crop 560x420+440+240 "$out/$1.png" "$out/$2.png" null: 2>&1 || true
}

main=$(window_named 'Veltrix Line Camera 7406 \(RPi\) - Lazarus Example')
geometry=$(xdotool getwindowgeometry "$main")
grep -q 'Position: 242,134' <<<"$geometry" || fail "window placed elsewhere: $geometry"
grep -q 'Geometry: 781x628' <<<"$geometry" || fail "window of another size: $geometry"
sleep 0.5
shot main-start

click "$main" 67 19          # Enum. Devices: lists both cameras, opens the first
sleep 1
click "$main" 94 94          # Start: the camera, in Free Running, streams
sleep 1.5
shot main-streaming-1
sleep 0.5
shot main-streaming-2
changed=$(chart_change main-start main-streaming-1)
[ "${changed%%.*}" -gt 500 ] || fail "the chart shows no frame ($changed pixels changed)"
moving=$(chart_change main-streaming-1 main-streaming-2)
[ "${moving%%.*}" -gt 0 ] || fail "the chart stands still while streaming"

click "$main" 732 19         # Info
info=$(window_named Info)
sleep 0.5
shot info
click "$info" 187 284       # Close
window_gone Info

click "$main" 493 19         # Close: the camera stops and the chart stands
sleep 1
shot main-closed-1
sleep 0.5
shot main-closed-2
still=$(chart_change main-closed-1 main-closed-2)
[ "${still%%.*}" -eq 0 ] || fail "the chart still moves with the camera closed ($still pixels changed)"

click "$main" 493 19         # Open again, and Start
sleep 1
click "$main" 94 94
sleep 1.5
shot main-reopened
moving=$(chart_change main-closed-2 main-reopened)
[ "${moving%%.*}" -gt 0 ] || fail "no frames after opening the camera again"

close_and_expect_exit "$main"   # closing the window while the camera streams
echo "$name: window at 242,134 781x628, frames shown, Info opened and closed, camera closed and opened again, exit code 0; screenshots in $out"
