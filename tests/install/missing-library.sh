#!/usr/bin/env bash
# "make run" on a program whose camera library is not beside it says so in
# words, with where the library goes, instead of leaving the operator the
# dynamic loader's message alone.
#
#   missing-library.sh RUN-SCRIPT PROGRAM
set -euo pipefail
run=$1 program=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/"

status=0
"$run" "$folder" >"$folder/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, not 1"; cat "$folder/out"; exit 1; }
grep -q "the camera library libusbvx7406pi.so.1 is missing" "$folder/out" ||
  { echo "FAIL: no word of the missing library:"; cat "$folder/out"; exit 1; }
grep -q "beside the program, in $folder" "$folder/out" ||
  { echo "FAIL: no word of where it goes:"; cat "$folder/out"; exit 1; }
echo "the missing camera library is named, with where it goes"
