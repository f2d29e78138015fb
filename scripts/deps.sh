#!/usr/bin/env bash
# Installs the Debian packages of the named sections of scripts/packages.txt
# that are not installed yet: deps.sh build run [test].
set -eu
here=$(cd "$(dirname "$0")" && pwd)
(($#)) || { echo "usage: deps.sh SECTION..." >&2; exit 2; }
wanted=" $* "
section=
missing=()
while read -r line; do
  line=${line%%#*}; line=${line//[[:space:]]/}
  [[ -z $line ]] && continue
  if [[ $line == \[*\] ]]; then
    section=${line:1:-1}
    continue
  fi
  [[ $wanted == *" $section "* ]] || continue
  dpkg-query -W -f='${Status}' "$line" 2>/dev/null | grep -q "ok installed" || missing+=("$line")
done < "$here/packages.txt"
((${#missing[@]})) || exit 0
if ((EUID != 0)); then
  echo "missing packages; install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -q
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
