#!/usr/bin/env bash
# Builds the Debian packages of linescope for each architecture named
# (default: this machine's and, on any other, arm64 for the Pi) into
# OUT-DIR/ARCH/, each from a copy of the source tree there: dpkg-buildpackage
# writes obj-*/ and debian/<package>/ into the tree it builds and the .deb
# files beside it. With --lint, lintian checks each build and any error fails.
#
#   package.sh [--lint] OUT-DIR [ARCH...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
lint=false
[ "${1:-}" = --lint ] && { lint=true; shift; }
[ $# -ge 1 ] || { echo "usage: $0 [--lint] OUT-DIR [ARCH...]" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd); shift
native=$(dpkg --print-architecture)
arches=("$@")
if [ ${#arches[@]} -eq 0 ]; then
  arches=("$native")
  [ "$native" = arm64 ] || arches+=(arm64)
fi
version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)

# The tree's files as git sees them, changes not yet committed included;
# outside a git checkout everything but the build folders.
copy_tree() {
  local to=$1
  mkdir -p "$to"
  if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$here" && git ls-files -z --cached --others --exclude-standard |
       while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
       tar --null -T - -cf -) | tar -C "$to" -xf -
  else
    tar -C "$here" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$to" -xf -
  fi
}

for arch in "${arches[@]}"; do
  folder=$out/$arch
  rm -rf "$folder"
  copy_tree "$folder/linescope-$version"
  cross=()
  [ "$arch" = "$native" ] || cross=(--host-arch "$arch")
  echo "package: building linescope $version for $arch in $folder"
  (cd "$folder/linescope-$version" &&
     DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
       dpkg-buildpackage -b --no-sign --build-profiles=nocheck "${cross[@]}" >"$folder/build.log" 2>&1) ||
    { tail -n 40 "$folder/build.log" >&2; echo "package: the $arch build failed; all of it is in $folder/build.log" >&2; exit 1; }
  if $lint; then
    lintian --fail-on error "$folder"/linescope_"${version}"_"$arch".changes | tee "$folder/lintian.log"
  fi
  ls "$folder"/*.deb
done
