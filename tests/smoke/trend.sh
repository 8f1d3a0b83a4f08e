#!/usr/bin/env bash
# The trend in the real program on the stand-in camera, in a real X
# server: T on the chart opens the "Trend" window, its "Region…" dialog
# turns the position to the dip, and after some seconds "Save trend…"
# writes what the trend holds. The stand-in's scene moves its dark line
# as 51 + 30 sin(2 pi t / 40 s) in pixel centres, t its clock's seconds,
# the monotonic clock the trend's micros are read on: the dip of every
# saved line must sit at the dark line of its moment. Screenshots go to
# OUT-DIR.
#
# usage: trend.sh LINESCOPE CLOSEWINDOW OUT-DIR [EMULATOR]
set -euo pipefail
program=$1 closewindow=$2 out=$3 emulator=${4:-}
name=$(basename "$out")
timeout_s=${SMOKE_TIMEOUT:-30}
mkdir -p "$out"
saved=$out/trend.csv
rm -f "$saved"

. "$(dirname "$0")/xsession.sh"
start_x_server

start_streaming

# A click gives the chart the focus; T shows the trend.
xdotool mousemove --window "$main" 640 330 click 1
sleep 0.3
xdotool key t
trend=$(window_named Trend)
# No window manager hands it the keyboard.
xdotool windowfocus "$trend"
has_focus "$trend"
# From the span's choice: Freeze, then "Region…".
xdotool key Tab Tab space
dialog=$(window_named Measures)
has_focus "$dialog"
# From pixel, to pixel, then the position: the dip.
xdotool key Tab Tab Down Return
window_gone Measures
xdotool windowfocus "$trend"
has_focus "$trend"
sleep 8
shot trend
import -window "$trend" "$out/trend-window.png"

# From "Region…": "Save trend…".
xdotool key Tab space
dialog=$(window_named 'Save trend')
has_focus "$dialog"
xdotool type --delay 20 "$saved"
xdotool key Return
window_gone 'Save trend'
deadline=$((SECONDS + timeout_s))
while [ ! -s "$saved" ]; do
  [ $SECONDS -lt $deadline ] || fail "no trend saved at $saved"
  sleep 0.1
done

grep -qx '# linescope trend' "$saved" || fail "$saved is no trend"
grep -qx '# position: of the lowest pixel' "$saved" || fail "the trend's position is not the dip's: $(grep '^# position' "$saved")"
grep -qx '# corrected: none' "$saved" || fail "the trend says no correction: $(grep '^# corrected' "$saved")"
# line, micros, lines, then each measure's mean, least and greatest: the
# position's mean is column 16. The lines of the last 6 s, all measured
# for the dip: each one's dip against the dark line at its time, and how
# far the dark line moved meanwhile. A line is taken after it was made, by
# its exposure and the library's delivery: its dip may sit where the dark
# line was up to lag seconds before. Under emulation on a busy machine the
# reader falls seconds behind the stand-in (2.7 pixels were seen at 0.3 s).
lag=0.3
[ -z "$emulator" ] || lag=3
newest=$(awk -F, '!/^#/ && $1 != "line" { micros = $2 } END { printf "%.0f\n", micros }' "$saved")
verdict=$(awk -F, -v pi=3.14159265358979 -v lag="$lag" -v steps="$(awk -v l="$lag" 'BEGIN { printf "%d", l / 0.05 + 1 }')" -v from=$((newest - 6000000)) '
  function dark_at(t) { return 51 + 30 * sin(2 * pi * t / 40) - 0.5 }
  /^#/ || $1 == "line" || $2 < from { next }
  $3 != 1 { bins++; next }
  $16 == "" { none++; next }
  {
    # The least and greatest place of the dark line over the lag, in steps of at
    # most 0.05 s, so that a turn of the line within it counts.
    dark = dark_at($2 / 1e6); lo = dark; hi = dark
    for (k = 1; k <= steps; k++) {
      d = dark_at($2 / 1e6 - lag * k / steps)
      if (d < lo) lo = d
      if (d > hi) hi = d
    }
    off = $16 < lo ? lo - $16 : $16 > hi ? $16 - hi : 0
    if (++rows == 1 || off > worst) worst = off
    if (rows == 1 || dark < low) low = dark
    if (rows == 1 || dark > high) high = dark
  }
  END { printf "%d %d %d %.3f %.3f\n", rows, none, bins, worst, high - low }' "$saved")
read -r rows none bins worst moved <<<"$verdict"
# 100 lines a second.
[ "$rows" -ge 500 ] || fail "only $rows lines with a dip in the last 6 s of $saved (none: $none, bins: $bins)"
[ "$none" -eq 0 ] && [ "$bins" -eq 0 ] || fail "$none lines without a dip, $bins 10 ms bins in the last 6 s of $saved"
awk -v w="$worst" 'BEGIN { exit !(w <= 0.5) }' || fail "a dip $worst pixels from the dark line"
awk -v m="$moved" 'BEGIN { exit !(m >= 1) }' || fail "the dark line moved only $moved pixels in the last 6 s"

close_and_expect_exit "$main"
echo "$name: the $rows dips of the last 6 s saved from the trend follow the dark line's drift over $moved pixels (worst $worst), exit code 0; screenshots in $out"
