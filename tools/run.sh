#!/usr/bin/env bash
# Starts the built linescope. Without a display it runs the program on a
# virtual X server instead, writes a screenshot of its window and says where.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
program=$build/linescope

# The loader's own message for a missing camera library names a file but
# not what to do; say it in words before the program is even tried.
missing=$(ldd "$program" 2>/dev/null | awk '/not found/ { print $1 }')
if [ -n "$missing" ]; then
  echo "linescope cannot start: the camera library $missing is missing." >&2
  echo "Put the camera maker's $missing (or the stand-in built here) beside the program, in $build." >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

shot=$build/linescope-screenshot.png
echo "No display: starting linescope on a virtual X server (Xvfb) to take a screenshot."
# The server is no job of this shell: its pid is kept to end it at the end.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xserver=$!
trap 'kill $xserver 2>/dev/null || true' EXIT
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display
"$program" &
app=$!
trap 'kill $app $xserver 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Veltrix Line Camera 7406' 2>/dev/null | head -n1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "${window:-}" ] || { echo "linescope showed no window" >&2; exit 1; }
sleep 1
import -window root -crop 781x628+242+134 "$shot"
echo "linescope started; its window is in $shot"
