#!/usr/bin/env bash
# The installed linescope, checked from outside.
#
#   install.sh install CMAKE BUILD-DIR PREFIX     installs afresh into PREFIX
#   install.sh layout READELF PREFIX [EMULATOR]   files, RUNPATH, the program starts
#   install.sh decoy DECOY-LIB PREFIX [EMULATOR]  a camera library in the working
#                                                 folder is not the one loaded
#
# "Starts" means: still running after some seconds on the offscreen platform,
# with the camera library beside it initialised by the loader. A loader error
# ends the program at once.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

mode=$1; shift
case $mode in install)
  cmake=$1 build=$2 prefix=$3
  rm -rf "$prefix"
  "$cmake" --install "$build" --prefix "$prefix"
  exit 0 ;;
esac

tool=$1 prefix=$(realpath "$2") emulator=${3:-}
folder=$prefix/lib/linescope
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the installed program through its link in bin from the current
# folder for a few seconds; the loader's account goes to $scratch/loader.
# Prints the exit status: 124 is the time-out's, i.e. it was still running.
run_installed() {
  local status=0
  env -u LD_LIBRARY_PATH -u LD_PRELOAD HOME="$scratch" XDG_RUNTIME_DIR="$scratch" \
      QT_QPA_PLATFORM=offscreen LD_DEBUG=libs LD_DEBUG_OUTPUT="$scratch/loader" "$@" \
      timeout 5 $emulator "$prefix/bin/linescope" >"$scratch/output" 2>&1 || status=$?
  echo "$status"
}
# The camera library file the loader initialised, from its account.
camera_loaded() {
  cat "$scratch"/loader.* 2>/dev/null | sed -n 's/.*calling init: \(.*libusbvx7406pi\.so\.1\)$/\1/p' | sort -u
}
expect_started() {
  local status=$1
  [ "$status" -eq 124 ] || { cat "$scratch/output" >&2; fail "the installed program ended by itself, status $status"; }
  local loaded; loaded=$(camera_loaded)
  [ "$loaded" = "$folder/libusbvx7406pi.so.1" ] || fail "camera library loaded: '${loaded:-none}', not the one in $folder"
}

case $mode in
layout)
  readelf=$tool
  [ -L "$prefix/bin/linescope" ] || fail "bin/linescope is not a link"
  [ "$(realpath "$prefix/bin/linescope")" = "$folder/linescope" ] ||
    fail "bin/linescope leads to $(realpath "$prefix/bin/linescope")"
  [ "$(readlink "$prefix/bin/linescope")" = ../lib/linescope/linescope ] ||
    fail "bin/linescope is not relative: $(readlink "$prefix/bin/linescope")"
  [ -f "$folder/linescope" ] && [ -x "$folder/linescope" ] || fail "no program in $folder"
  [ -f "$folder/libusbvx7406pi.so.1" ] && [ ! -L "$folder/libusbvx7406pi.so.1" ] ||
    fail "no camera library file in $folder"
  extra=$(cd "$folder" && ls | grep -vx -e linescope -e linescope-record -e libusbvx7406pi.so.1 || true)
  [ -z "$extra" ] || fail "more than the programs and camera library in $folder: $extra"
  [ "$(readlink "$prefix/bin/linescope-record")" = ../lib/linescope/linescope-record ] ||
    fail "bin/linescope-record does not lead to the recorder beside the program"

  dynamic=$("$readelf" -d "$folder/linescope")
  grep -q 'Library runpath: \[\$ORIGIN\]$' <<<"$dynamic" || fail "RUNPATH after install: $(grep -i path <<<"$dynamic")"
  ! grep -q 'Library rpath:' <<<"$dynamic" || fail "an RPATH, which LD_LIBRARY_PATH cannot override"
  grep -q 'Shared library: \[libusbvx7406pi\.so\.1\]' <<<"$dynamic" || fail "libusbvx7406pi.so.1 is not NEEDED"
  grep -q 'Shared library: \[libQCustomPlotQt6\.so\.2\.1\]' <<<"$dynamic" || fail "libQCustomPlotQt6.so.2.1 is not NEEDED"
  grep -q 'Shared library: \[libtiff\.so\.6\]' <<<"$dynamic" || fail "libtiff.so.6 is not NEEDED"
  # The plotting library's package also holds a build for Qt 5, which must not come in.
  ! grep -q 'Shared library: \[libQt5' <<<"$dynamic" || fail "a Qt 5 library is NEEDED: $(grep libQt5 <<<"$dynamic")"
  recorder=$("$readelf" -d "$folder/linescope-record")
  grep -q 'Library runpath: \[\$ORIGIN\]$' <<<"$recorder" || fail "the recorder's RUNPATH: $(grep -i path <<<"$recorder")"
  grep -q 'Shared library: \[libusbvx7406pi\.so\.1\]' <<<"$recorder" || fail "the recorder does not link libusbvx7406pi.so.1"
  ! grep -Eq 'Shared library: \[lib(Qt6Widgets|QCustomPlot)' <<<"$recorder" || fail "the recorder links widgets"
  grep -q 'Library soname: \[libusbvx7406pi\.so\.1\]' <<<"$("$readelf" -d "$folder/libusbvx7406pi.so.1")" ||
    fail "the installed camera library has another SONAME"

  entry=$prefix/share/applications/linescope.desktop
  icon=$prefix/share/icons/hicolor/128x128/apps/linescope.png
  [ -f "$entry" ] || fail "no desktop entry"
  head -n1 "$entry" | grep -qx '\[Desktop Entry\]' || fail "desktop entry without its group"
  # The menu starts what Exec names from PATH and finds the icon by its name.
  [ "$(sed -n 's/^Exec=//p' "$entry")" = "$(basename "$prefix/bin/linescope")" ] || fail "Exec= names another program"
  [ "$(sed -n 's/^Icon=//p' "$entry")" = "$(basename "$icon" .png)" ] || fail "Icon= names another icon"
  file "$icon" | grep -q 'PNG image data, 128 x 128' || fail "icon: $(file "$icon")"

  cd /
  expect_started "$(run_installed)"
  # The recorder, with no display at all, lists the stand-in's camera.
  listed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH $emulator "$prefix/bin/linescope-record" --list) ||
    fail "the installed linescope-record --list failed"
  grep -q $'^0\tLine Camera 7406\t' <<<"$listed" || fail "the installed linescope-record listed: $listed"
  echo "installed into $prefix: links, programs and camera library, RUNPATH \$ORIGIN, QCustomPlot for Qt 6, desktop entry and icon; the program starts, the recorder lists its camera with no display" ;;
decoy)
  decoy=$tool
  cp "$decoy" "$scratch/libusbvx7406pi.so.1"
  cd "$scratch"
  # The decoy does give itself away once it is loaded ...
  status=$(run_installed LD_LIBRARY_PATH="$scratch" DECOY_MARK="$scratch/mark")
  [ "$status" -eq 42 ] && [ -e "$scratch/mark" ] || fail "the decoy was not noticed when loaded (status $status)"
  rm -f "$scratch/mark" "$scratch"/loader.*
  # ... and started from its folder, the program does not load it.
  status=$(run_installed DECOY_MARK="$scratch/mark")
  [ ! -e "$scratch/mark" ] || fail "the program loaded the camera library of its working folder"
  expect_started "$status"
  echo "started from a folder with another libusbvx7406pi.so.1, the program loaded its own" ;;
*) fail "unknown mode $mode" ;;
esac
