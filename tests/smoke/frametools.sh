#!/usr/bin/env bash
# The chart's tools in the real program on the stand-in camera, in a real X
# server: the mouse over the streaming chart shows the readout, the menu's
# key turns on the figures, a right click opens the menu, "Save frame…"
# asks for a name and writes the CSV, which is read back here. Screenshots
# go to OUT-DIR; the one with readout and figures is OUT-DIR/tools.png.
#
# usage: frametools.sh LINESCOPE CLOSEWINDOW OUT-DIR [EMULATOR]
set -euo pipefail
program=$1 closewindow=$2 out=$3 emulator=${4:-}
name=$(basename "$out")
timeout_s=${SMOKE_TIMEOUT:-30}
mkdir -p "$out"
saved=$out/frame.csv
rm -f "$saved"

. "$(dirname "$0")/xsession.sh"
start_x_server

start_streaming

# Over pixel 60 or so; a click gives the chart the focus, S shows the figures.
xdotool mousemove --window "$main" 600 300
sleep 0.3
xdotool mousemove --window "$main" 640 330 click 1
sleep 0.3
xdotool key s
sleep 1
import -window "$main" "$out/tools.png"

# From the menu's end, upwards: "Show trend", "Grab image", "Publish
# lines…", "Record lines…" and "Show scan" (the disabled "Stop publishing"
# and "Stop recording" are passed over), "Save picture…", "Save frame…".
xdotool click 3
sleep 0.5
shot menu
xdotool key Up Up Up Up Up Up Up Return
dialog=$(window_named 'Save frame')
has_focus "$dialog"
xdotool type --delay 20 "$saved"
xdotool key Return
window_gone 'Save frame'
deadline=$((SECONDS + timeout_s))
while [ ! -s "$saved" ]; do
  [ $SECONDS -lt $deadline ] || fail "no frame saved at $saved"
  sleep 0.1
done

grep -qx 'pixel,count' "$saved" || fail "no 'pixel,count' line in $saved"
grep -q '^# taken: [0-9-]*T[0-9:.]*[+-][0-9][0-9]:[0-9][0-9]$' "$saved" || fail "no time with its offset in $saved"
grep -q '^# camera: .' "$saved" && ! grep -q '^# camera: unknown' "$saved" || fail "no camera named in $saved"
grep -qx '# mode: Free Running' "$saved" || fail "the mode is missing from $saved"
grep -qx '# integration time: [0-9]* us' "$saved" || fail "the integration time is missing from $saved"
rows=$(sed -n '/^pixel,count$/,$p' "$saved" | tail -n +2)
[ "$(wc -l <<<"$rows")" -eq 102 ] || fail "$(wc -l <<<"$rows") rows in $saved, not 102"
awk -F, 'NR-1 != $1 || $2 !~ /^[0-9]+$/ || $2 > 255 { exit 1 }' <<<"$rows" || fail "rows of $saved are not pixel,count"
awk -F, '$2 > 0 { lit = 1 } END { exit !lit }' <<<"$rows" || fail "the saved frame is all dark"

close_and_expect_exit "$main"
echo "$name: readout and figures shown, frame saved through the menu and read back ($saved), exit code 0; screenshots in $out"
