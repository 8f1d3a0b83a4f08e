#!/usr/bin/env bash
# Installs what is missing of the named package groups of debian-packages.txt
# (build, x11, test, pi) and prepares the German test locale.
# Uses sudo when not run as root. Does nothing when all is in place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
list="$here/debian-packages.txt"
[ $# -gt 0 ] || { echo "usage: $0 GROUP..." >&2; exit 2; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

wanted=$(awk -v groups=" $* " '!/^#/ && NF == 2 && index(groups, " " $1 " ") { print $2 }' "$list")
native=$(dpkg --print-architecture)
# Installed for the architecture asked for: "name:arch", or a bare name for
# this machine's own (an arm64 copy of a library does not count for it).
installed() {
  local name=${1%%:*} arch=$native
  [[ $1 == *:* ]] && arch=${1#*:}
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eq "ok installed ($arch|all)\$"
}
# An entry "a|b" names one package under the names Debian releases give it:
# any of them installed will do, and the first this release has is installed.
any_installed() {
  local alternative
  for alternative in ${1//|/ }; do installed "$alternative" && return 0; done
  return 1
}
first_available() {
  local alternative candidate
  for alternative in ${1//|/ }; do
    candidate=$(apt-cache policy "$alternative" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ] && { echo "$alternative"; return 0; }
  done
  echo "setup: none of $1 can be installed from this machine's package sources" >&2
  return 1
}
missing=()
for entry in $wanted; do
  any_installed "$entry" || missing+=("$entry")
done

if printf '%s\n' "${missing[@]}" | grep -q ':arm64'; then
  dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  chosen=()
  for entry in "${missing[@]}"; do
    pick=$(first_available "$entry")
    chosen+=("$pick")
  done
  # Debian 13 builds some -dev packages' manual pages differently for each
  # architecture (libzmq3-dev's), and dpkg refuses two differing copies of
  # one shared file: an install for the Pi's build leaves manual pages out.
  options=()
  if printf '%s\n' "${chosen[@]}" | grep -q ':arm64'; then
    options=(-o 'DPkg::Options::=--path-exclude=/usr/share/man/*')
  fi
  echo "setup: installing ${chosen[*]}"
  as_root apt-get install -y -qq --no-install-recommends "${options[@]}" "${chosen[@]}" >/dev/null
fi

case " $* " in *" test "*)
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi ;;
esac
