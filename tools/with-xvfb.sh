#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (Xvfb), which ends with it.
# usage: with-xvfb.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
# A display chosen by the server, so that runs side by side never meet. The
# server is no job of this shell: its pid is kept to end it at the end.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xserver=$!
trap 'kill $xserver 2>/dev/null || true' EXIT
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$display "$@"
