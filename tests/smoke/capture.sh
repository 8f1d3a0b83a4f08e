#!/usr/bin/env bash
# The scan window and a recording in the real program on the stand-in
# camera, in a real X server: Ctrl+L on the chart opens the "Scan" window,
# which shows the moving scene with its scales and, under the mouse, the
# readout; Ctrl+R records into a raw file named in the file dialog up to the
# 250 lines typed into the limits dialog, and the file holds whole lines, as
# many as the text beside it says; a TIFF recording in pages of 100 lines
# reads back with tifffile, page by page, as many lines as the text beside
# it says; closing the main window closes the scan window and ends the
# program with exit code 0.
# Screenshots go to OUT-DIR.
#
# usage: capture.sh LINESCOPE CLOSEWINDOW OUT-DIR [EMULATOR]
set -euo pipefail
program=$1 closewindow=$2 out=$3 emulator=${4:-}
name=$(basename "$out")
timeout_s=${SMOKE_TIMEOUT:-30}
mkdir -p "$out"
rm -f "$out"/lines.raw "$out"/lines.raw.txt "$out"/lines.tiff "$out"/lines.tiff.txt

. "$(dirname "$0")/xsession.sh"
start_x_server

VX7406SIM_SEED=7 $emulator "$program" &
app=$!

main=$(window_named 'Veltrix Line Camera 7406 \(RPi\) - Lazarus Example')
sleep 0.5
click "$main" 67 19          # Enum. Devices: opens the camera
sleep 1
click "$main" 94 94          # Start
sleep 1
on_chart() { click "$main" 480 300; xdotool key "$1"; }

on_chart ctrl+l
scan=$(window_named Scan)
xdotool windowsize "$scan" 420 700 windowmove "$scan" 850 100
sleep 8                      # 100 lines a second: the window fills
xdotool mousemove --window "$scan" 200 300   # over the rows: the readout names the line there
sleep 0.5
shot scan
import -window "$scan" "$out/scan-window.png"

on_chart ctrl+r
dialog=$(window_named 'Record lines')
has_focus "$dialog"
xdotool type --delay 20 "$out/lines.raw"
xdotool key Return
limits=$(window_named 'Recording limits')
has_focus "$limits"
xdotool key Tab ctrl+a       # to "Stop after [N] lines": typing ticks its box
xdotool type --delay 20 250
shot limits
xdotool key Return           # Record, up to 250 lines
window_gone 'Recording limits'
sleep 1
shot recording
deadline=$((SECONDS + timeout_s))
until grep -q '^lines: [0-9]' "$out/lines.raw.txt" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the recording did not end: $(cat "$out/lines.raw.txt" 2>&1)"
  sleep 0.1
done
size=$(stat -c %s "$out/lines.raw")
lines=$(sed -n 's/^lines: //p' "$out/lines.raw.txt")
[ "$size" -gt 0 ] || fail "nothing was recorded"
[ $((size % 102)) -eq 0 ] || fail "lines.raw holds $size bytes, no whole number of lines"
[ "$lines" -eq $((size / 102)) ] || fail "the text says $lines lines, the file holds $((size / 102))"
# The limit typed, ticked by the typing.
[ "$lines" -eq 250 ] || fail "$lines lines recorded, not the 250 typed as the limit"
sleep 0.5
shot recorded

on_chart ctrl+r
dialog=$(window_named 'Record lines')
has_focus "$dialog"
xdotool key ctrl+a
xdotool type --delay 20 "$out/lines.tiff"
xdotool key Return
limits=$(window_named 'Recording limits')
has_focus "$limits"
xdotool key Tab Tab Tab Tab ctrl+a   # to the pages' length
xdotool type --delay 20 100
shot tiff-limits
xdotool key Return
window_gone 'Recording limits'
sleep 3
on_chart ctrl+shift+r
deadline=$((SECONDS + timeout_s))
until grep -q '^lines: [0-9]' "$out/lines.tiff.txt" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the TIFF recording did not end: $(cat "$out/lines.tiff.txt" 2>&1)"
  sleep 0.1
done
read -r pages rows < <(/usr/bin/python3 "$(dirname "$0")/tiffpages.py" "$out/lines.tiff" 100) ||
  fail "lines.tiff does not read back"
[ "$rows" -ge 200 ] || fail "only $rows lines in lines.tiff in about three seconds"
[ "$pages" -eq $(((rows + 99) / 100)) ] || fail "$rows lines in $pages pages of 100"
told=$(sed -n 's/^lines: //p' "$out/lines.tiff.txt")
[ "$told" -eq "$rows" ] || fail "lines.tiff.txt says $told lines, the pages hold $rows"

close_and_expect_exit "$main"
window_gone Scan
echo "$name: scan window shown, $lines lines recorded into whole lines, $rows into $pages TIFF pages, exit code 0; screenshots in $out"
