#!/usr/bin/env bash
# The Debian packages that tools/package.sh built, checked from outside.
#
#   package.sh build-depends SOURCE-DIR
#       debian/control's Build-Depends and the build group of
#       debian-packages.txt name the same packages
#   package.sh contents PACKAGE-DIR VERSION
#       this machine's packages and the Pi's: fields, dependencies and files
#   package.sh installed PACKAGE-DIR VERSION DECOY-LIB
#       installed into a throwaway view of this machine (root only): the
#       program starts on the stand-in and finds its window, a camera library
#       in /usr/local/lib takes its place, none at all is said in words; and
#       the arm64 launcher's choice on the Pi's library folders
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

mode=$1; shift
library=libusbvx7406pi.so.1
native=$(dpkg --print-architecture)
triplet() { dpkg-architecture -a "$1" -qDEB_HOST_MULTIARCH 2>/dev/null; }
# readelf's name of each architecture's machine
declare -A machine=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64)

# The packages of a "Field: a, b | c (>= 1)" list, one entry a line, with
# alternatives as "b|c" and no versions or architecture qualifiers.
package_names() {
  tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/:[a-z0-9]*//g' -e 's/[[:space:]]//g' | grep -v '^$' || true
}

build_depends() {
  local source=$1 control listed
  # make and g++ come with build-essential, which every package build has;
  # debhelper-compat is the package group's debhelper.
  control=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
                 on && /^[ \t]/ { print; next } { on = 0 }' "$source/debian/control" |
            package_names | grep -vx debhelper-compat | sort)
  listed=$(awk '$1 == "build" && NF == 2 { print $2 }' "$source/debian-packages.txt" | grep -vx -e make -e g++ | sort)
  [ "$control" = "$listed" ] || {
    diff <(echo "$listed") <(echo "$control") | sed -n 's/^< /  only in debian-packages.txt: /p; s/^> /  only in debian\/control: /p' >&2
    fail "debian/control's Build-Depends and the build group of debian-packages.txt differ"
  }
  echo "Build-Depends names the build group: $(echo $control)"
}

# One .deb's field, and its files without the leading "."
field() { dpkg-deb -f "$1" "$2"; }
files() { dpkg-deb -c "$1" | awk '{ print substr($6, 2) }' | grep -v '/$' | sort; }

contents_of() {
  local dir=$1 version=$2 arch=$3 t program standin unpacked
  t=$(triplet "$arch")
  program=$dir/linescope_${version}_$arch.deb
  standin=$dir/linescope-standin_${version}_$arch.deb
  [ -f "$program" ] && [ -f "$standin" ] || fail "no $arch packages of version $version in $dir"
  for deb in "$program" "$standin"; do
    [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb"): architecture $(field "$deb" Architecture)"
    [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): version $(field "$deb" Version)"
  done

  ! field "$program" Depends | package_names | grep -qx linescope-standin ||
    fail "linescope depends on the stand-in: $(field "$program" Depends)"
  field "$program" Depends | package_names | grep -qx libqt6widgets6 ||
    fail "linescope's dependencies do not come from its libraries: $(field "$program" Depends)"
  field "$program" Depends | package_names | grep -qx libzmq5 ||
    fail "linescope does not depend on ZeroMQ, which it publishes with: $(field "$program" Depends)"
  field "$program" Depends | package_names | grep -qx libtiff6 ||
    fail "linescope does not depend on the TIFF library's package: $(field "$program" Depends)"
  field "$program" Recommends | package_names | grep -qx linescope-standin ||
    fail "linescope does not recommend the stand-in"

  diff -u - <(files "$program") <<EOF || fail "linescope ($arch) holds other files"
/usr/bin/linescope
/usr/bin/linescope-record
/usr/lib/linescope/linescope
/usr/lib/linescope/linescope-record
/usr/share/applications/linescope.desktop
/usr/share/doc/linescope/changelog.gz
/usr/share/doc/linescope/copyright
/usr/share/doc/linescope/examples/subscriber.py
/usr/share/doc/linescope/publishing.md
/usr/share/doc/linescope/recording-at-boot.md
/usr/share/icons/hicolor/128x128/apps/linescope.png
/usr/share/man/man1/linescope-record.1.gz
/usr/share/man/man1/linescope.1.gz
EOF
  diff -u - <(files "$standin") <<EOF || fail "linescope-standin ($arch) holds other files"
/usr/lib/$t/linescope/$library
/usr/share/doc/linescope-standin/README.md.gz
/usr/share/doc/linescope-standin/changelog.gz
/usr/share/doc/linescope-standin/copyright
EOF

  unpacked=$(mktemp -d)
  dpkg-deb -x "$program" "$unpacked"
  dpkg-deb -x "$standin" "$unpacked"
  local exe=$unpacked/usr/lib/linescope/linescope lib=$unpacked/usr/lib/$t/linescope/$library launcher=$unpacked/usr/bin/linescope
  grep -q "Machine: *${machine[$arch]}\$" <(readelf -h "$exe") || fail "the $arch program is built for $(readelf -h "$exe" | grep Machine)"
  grep -q "Machine: *${machine[$arch]}\$" <(readelf -h "$lib") || fail "the $arch stand-in is built for $(readelf -h "$lib" | grep Machine)"
  grep -q "Shared library: \[$library\]" <(readelf -d "$exe") || fail "the $arch program does not link $library"
  ! grep -Eq 'R(UN)?PATH' <(readelf -d "$exe") || fail "the $arch program has a run path: $(readelf -d "$exe" | grep PATH)"
  grep -q "Library soname: \[$library\]" <(readelf -d "$lib") || fail "the $arch stand-in has another SONAME"
  head -n1 "$launcher" | grep -qx '#!/bin/sh' || fail "/usr/bin/linescope ($arch) is no shell script"
  grep -qx "program='/usr/lib/linescope/linescope'" "$launcher" || fail "the $arch launcher starts another program"
  grep -qx "standin='/usr/lib/$t/linescope'" "$launcher" || fail "the $arch launcher looks for the stand-in elsewhere"
  [ "$(sed -n 's/^Exec=//p' "$unpacked/usr/share/applications/linescope.desktop")" = linescope ] || fail "the menu entry starts another program"
  zcat "$unpacked/usr/share/man/man1/linescope.1.gz" | grep -q "$library" || fail "the manual page does not name the camera library"
  zcat "$unpacked/usr/share/man/man1/linescope-record.1.gz" | grep -q "EXIT STATUS" || fail "linescope-record's manual page gives no exit status"
  grep -qx "program='/usr/lib/linescope/linescope-record'" "$unpacked/usr/bin/linescope-record" ||
    fail "the $arch recorder's launcher starts another program"
  ! readelf -d "$unpacked/usr/lib/linescope/linescope-record" | grep -Eq 'R(UN)?PATH|libQt6Widgets' ||
    fail "the $arch recorder has a run path or links widgets"
  rm -rf "$unpacked"
  echo "$arch: linescope $version and linescope-standin, no dependency on the stand-in, the files and links in place"
}

# --- the throwaway view -------------------------------------------------

# Runs the rest of this script in a mount namespace of its own, in which
# /usr, /etc and /var are overlays whose changes go to a scratch folder.
enter_view() {
  scratch=$(mktemp -d)
  trap 'umount -l /usr /etc /var 2>/dev/null; rm -rf "$scratch"' EXIT
  for d in usr etc var; do
    mkdir -p "$scratch/$d.upper" "$scratch/$d.work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$scratch/$d.upper,workdir=$scratch/$d.work" "/$d"
  done
}

# Waits for the main window of the program with process id $1; prints its id.
window_of() {
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name '^Veltrix Line Camera 7406' 2>/dev/null | head -n1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Starts the installed program, waits for its window, and prints the camera
# library file that the window's process has mapped.
library_in_window() {
  local pid window program
  start_installed &
  pid=$!
  window=$(window_of "$pid") || { cat "$scratch/output" >&2; fail "the installed program showed no window"; }
  program=$(xdotool getwindowpid "$window")
  [ "$(readlink "/proc/$program/exe")" = /usr/lib/linescope/linescope ] || fail "the window is not the installed program's"
  grep -o "/[^ ]*$library\$" "/proc/$program/maps" | sort -u
  kill "$program"
  { wait "$pid"; } 2>/dev/null || true
}

# The packaged program, started the way the menu does (by name), from a
# folder that holds a decoy camera library of its own. A program that keeps
# running is ended after a while.
start_installed() {
  (cd "$scratch/work" && exec env -u LD_LIBRARY_PATH -u LD_PRELOAD HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/home" \
       DECOY_MARK="$scratch/mark" timeout 30 linescope >"$scratch/output" 2>&1)
}

# The Pi's library folders, in the order its loader's cache has them: the
# folders of the ld.so.conf.d files that Debian's arm64 C library and libc-bin
# ship, sorted by file name as /etc/ld.so.conf includes them.
pi_library_folders() {
  local confs
  confs=$(dpkg -L libc6:arm64 libc-bin 2>/dev/null | grep '^/etc/ld\.so\.conf\.d/.*\.conf$') ||
    fail "no ld.so.conf.d files of libc6:arm64 and libc-bin to take the Pi's order from"
  for conf in $(for c in $confs; do echo "$(basename "$c") $c"; done | sort | cut -d' ' -f2); do
    grep -v '^#' "$conf" | grep .
  done
}

# An ldconfig that lists what the Pi's would: each arm64 libusbvx7406pi.so.1
# in the Pi's folders, in their order, as "ldconfig -p" shows it.
write_pi_ldconfig() {
  {
    echo '#!/bin/sh'
    echo "for folder in $(pi_library_folders | tr '\n' ' '); do"
    echo "  lib=\$folder/$library"
    echo "  [ -f \"\$lib\" ] && readelf -h \"\$lib\" | grep -q 'Machine: *AArch64\$' &&"
    echo "    printf '\\t%s (libc6,AArch64) => %s\\n' $library \"\$lib\""
    echo "done"
    echo "exit 0"
  } >"$1"
  chmod +x "$1"
}

installed() {
  local dir=$1 version=$2 decoy=$3 t status loaded
  t=$(triplet "$native")
  enter_view
  mkdir -p "$scratch/work" "$scratch/home"
  cp "$decoy" "$scratch/work/$library"
  dpkg -i "$dir/$native/linescope_${version}_$native.deb" "$dir/$native/linescope-standin_${version}_$native.deb" \
    >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "the packages did not install"; }

  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
  xserver=$!
  trap 'kill $(jobs -p) $xserver 2>/dev/null; umount -l /usr /etc /var 2>/dev/null; rm -rf "$scratch"' EXIT
  read -r -t 10 display <&3 || fail "Xvfb did not start"
  export DISPLAY=:$display

  # No camera library in the system's folders: the stand-in, not the
  # working folder's.
  loaded=$(library_in_window)
  [ "$loaded" = "/usr/lib/$t/linescope/$library" ] || fail "camera library in use: '${loaded:-none}', not the stand-in"
  [ ! -e "$scratch/mark" ] || fail "the program loaded the working folder's camera library"
  echo "installed $native packages: the window shows, on the stand-in $loaded"
  (cd "$scratch/work" && env -u DISPLAY -u LD_LIBRARY_PATH -u LD_PRELOAD DECOY_MARK="$scratch/mark" \
     timeout 30 linescope-record --list >"$scratch/listed" 2>&1) || { cat "$scratch/listed" >&2; fail "the installed linescope-record --list failed"; }
  grep -q $'^0\tLine Camera 7406\t' "$scratch/listed" || { cat "$scratch/listed" >&2; fail "the installed linescope-record listed no camera"; }
  [ ! -e "$scratch/mark" ] || fail "linescope-record loaded the working folder's camera library"
  echo "installed linescope-record --list, with no display, lists the stand-in's camera"

  # The maker's library, installed as its own install does: a copy of the
  # stand-in serves, told apart by its place.
  cp "/usr/lib/$t/linescope/$library" "/usr/local/lib/$library"
  ldconfig
  loaded=$(library_in_window)
  [ "$loaded" = "/usr/local/lib/$library" ] || fail "with a camera library in /usr/local/lib, the one in use is '${loaded:-none}'"
  rm "/usr/local/lib/$library"
  ldconfig
  echo "with a camera library in /usr/local/lib and ldconfig run, the window shows on it"

  # Neither: the stand-in's package removed, which nothing depends on.
  dpkg -r linescope-standin >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "the stand-in's package could not be removed"; }
  status=0; start_installed || status=$?
  [ "$status" -eq 1 ] && grep -q "no camera library $library is installed" "$scratch/output" ||
    { cat "$scratch/output" >&2; fail "without any camera library: status $status and no word of it"; }
  echo "without the stand-in and with no other camera library, the start says so"

  if [ "$native" != arm64 ]; then pi_choice "$dir/arm64" "$version"; fi
}

# The arm64 launcher, with an ldconfig that lists the Pi's library folders,
# and the arm64 program under emulation on the folder the launcher chose.
pi_choice() {
  local dir=$1 version=$2 folder=/usr/lib/aarch64-linux-gnu/linescope chosen
  if pi_library_folders | grep -qx "$folder"; then fail "the stand-in's folder $folder is among the Pi's library folders"; fi
  mkdir "$scratch/arm64"
  dpkg-deb -x "$dir/linescope_${version}_arm64.deb" "$scratch/arm64"
  dpkg-deb -x "$dir/linescope-standin_${version}_arm64.deb" "$scratch/arm64"
  cp -a "$scratch/arm64/usr/." /usr/
  mv /usr/lib/linescope/linescope "$scratch/linescope.arm64"
  # In the program's place, a note of the loader path the launcher chose.
  printf '#!/bin/sh\necho "${LD_LIBRARY_PATH-unset}" >"%s"\n' "$scratch/chosen" >/usr/lib/linescope/linescope
  chmod +x /usr/lib/linescope/linescope
  write_pi_ldconfig "$scratch/ldconfig"
  mount --bind "$scratch/ldconfig" "$(realpath /sbin/ldconfig)"

  env -u LD_LIBRARY_PATH linescope
  chosen=$(cat "$scratch/chosen")
  [ "$chosen" = "$folder" ] || fail "arm64, no camera library in the Pi's folders: loader path '$chosen', not the stand-in's $folder"
  env -u LD_PRELOAD LD_LIBRARY_PATH="$chosen" HOME="$scratch/home" QT_QPA_PLATFORM=offscreen \
      LD_DEBUG=libs LD_DEBUG_OUTPUT="$scratch/loader" timeout 10 qemu-aarch64 "$scratch/linescope.arm64" >/dev/null 2>&1 || true
  loaded=$(cat "$scratch"/loader.* 2>/dev/null | sed -n "s/.*calling init: \(.*$library\)\$/\1/p" | sort -u)
  [ "$loaded" = "$folder/$library" ] || fail "the arm64 program on that path loaded '${loaded:-none}'"
  echo "arm64, nothing in the Pi's folders ($(pi_library_folders | tr '\n' ' ')): the launcher adds $folder and the program loads the stand-in there"

  for maker in /usr/local/lib /usr/local/lib/aarch64-linux-gnu; do
    mkdir -p "$maker"
    cp "$folder/$library" "$maker/$library"
    env -u LD_LIBRARY_PATH linescope
    chosen=$(cat "$scratch/chosen")
    [ "$chosen" = unset ] || fail "arm64, a camera library in $maker: the launcher still set the loader path '$chosen'"
    [ "$(/sbin/ldconfig -p | sed -n 's/.* => //p')" = "$maker/$library" ] || fail "$maker is not among the Pi's library folders"
    rm "$maker/$library"
  done
  echo "arm64, a camera library in /usr/local/lib or /usr/local/lib/aarch64-linux-gnu: the launcher leaves the loader to its cache, which has that one"
}

case $mode in
build-depends) build_depends "$1" ;;
contents)
  # The architectures tools/package.sh builds by default.
  contents_of "$1/$native" "$2" "$native"
  [ "$native" = arm64 ] || contents_of "$1/arm64" "$2" arm64 ;;
installed)
  [ "$(id -u)" -eq 0 ] || skip "installing packages into a throwaway view of the machine needs root (overlay mounts in a private mount namespace)"
  # Mounts are kept from the machine's own only below a root that is a mount
  # point; a chroot's root often is none.
  mountpoint -q / || skip "the root folder is no mount point (a chroot?), so the throwaway view's mounts could not be kept private"
  if [ -z "${PACKAGE_VIEW:-}" ]; then
    exec env PACKAGE_VIEW=1 unshare -m --propagation private "$0" installed "$@"
  fi
  installed "$@" ;;
*) fail "unknown mode $mode" ;;
esac
