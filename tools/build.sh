#!/usr/bin/env bash
# Configures (once) and builds linescope into the folder given, with any
# further CMake settings given after it.
set -euo pipefail
folder=$1; shift
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$folder/CMakeCache.txt" ]; then
  mkdir -p "$folder"
  cmake -S "$here" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$folder/configure.log" 2>&1 ||
    { cat "$folder/configure.log"; rm -f "$folder/CMakeCache.txt"; exit 1; }
fi
cmake --build "$folder" -j"$(nproc)"
