#!/usr/bin/env bash
# Runs a test program with LINESCOPE_SMALL_TMPFS naming a small tmpfs of its
# own, mounted in a mount namespace of its own, which nothing else on the
# machine sees and which goes with the program. Mounting needs root: without
# it, the test is skipped (exit 77).
#
# usage: tmpfs.sh SIZE PROGRAM [ARGS...]
set -euo pipefail
size=$1; shift
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting a small file system needs root"
  exit 77
fi
if ! command -v unshare >/dev/null; then
  echo "skipped: unshare (util-linux) is missing"
  exit 77
fi
dir=$(mktemp -d)
trap 'rmdir "$dir"' EXIT
unshare --mount --propagation private -- sh -c \
  'size=$1 dir=$2; shift 2; mount -t tmpfs -o size="$size" linescope-test "$dir" && LINESCOPE_SMALL_TMPFS=$dir "$@"' \
  sh "$size" "$dir" "$@"
