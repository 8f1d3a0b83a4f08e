# What the tests of the real program in a real X server share; sourced, with
# out, timeout_s and emulator set.

fail() { echo "FAIL: $*" >&2; exit 1; }

# The program starts from its defaults, and its settings stay out of the
# home: a folder of settings of this run's own, emptied first.
export XDG_CONFIG_HOME=$out/config
rm -rf "$XDG_CONFIG_HOME"

# A display of its own, chosen by the server, so that runs side by side never meet.
# The server is no job of this shell: its pid is kept to end it at the end.
start_x_server() {
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
  xserver=$!
  trap 'kill $(jobs -p) $xserver 2>/dev/null || true' EXIT
  read -r -t 10 display <&3 || fail "Xvfb did not start"
  export DISPLAY=:$display
}

# Waits for a window whose whole name is NAME; prints its id.
window_named() {
  local deadline=$((SECONDS + timeout_s)) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$app" 2>/dev/null || fail "the program ended before showing '$1'"
    sleep 0.1
  done
  fail "no window '$1' within ${timeout_s}s"
}
# Waits until no window NAME is visible any more.
window_gone() {
  local deadline=$((SECONDS + timeout_s))
  while xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "window '$1' still open"
    sleep 0.1
  done
}
# Waits until WINDOW has the keyboard: with no window manager, a window
# just shown may not have it yet, and keys typed meanwhile go elsewhere.
has_focus() {
  local deadline=$((SECONDS + timeout_s))
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; do
    [ $SECONDS -lt $deadline ] || fail "window $1 never got the keyboard"
    sleep 0.1
  done
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
shot() { import -window root "$out/$1.png"; }

# Starts the program on one stand-in camera, opens it with Enum. Devices
# and streams with Start (Free Running); main is its window, app its PID.
start_streaming() {
  VX7406SIM_CAMERAS=1 VX7406SIM_SEED=7 $emulator "$program" &
  app=$!
  main=$(window_named 'Veltrix Line Camera 7406 \(RPi\) - Lazarus Example')
  sleep 0.5
  click "$main" 67 19   # Enum. Devices: opens the camera
  sleep 1
  click "$main" 94 94   # Start: Free Running streams
  sleep 1
}

# Closes window WINDOW as a window manager would, and expects the program
# to end with exit code 0.
close_and_expect_exit() {
  $emulator "$closewindow" "$1"
  local deadline=$((SECONDS + timeout_s))
  while kill -0 "$app" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the program did not end after its window was closed"
    sleep 0.1
  done
  local status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || fail "exit code $status after closing the window"
}
