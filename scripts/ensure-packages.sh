#!/usr/bin/env bash
# Installs the Debian packages of the given kinds (see packages.txt) when this
# user may: as root, or through sudo that asks no password. Otherwise it prints
# the one apt-get line to run. Missing "required" packages fail; missing
# packages of the other kinds only switch features or tests off.
# Usage: ensure-packages.sh KIND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kinds=" ${*:-required} "
missing=()
hard=0
while read -r kind pkg command; do
  case "$kind" in ''|'#'*) continue ;; esac
  [[ "$kinds" == *" $kind "* ]] || continue
  # A package with a command of its own counts as there where the command
  # is (installed from another vendor, as nodejs's npm).
  if [ -n "$command" ] && command -v "$command" >/dev/null; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
    [ "$kind" = required ] && hard=1
  fi
done < "$here/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
else
  echo "Missing Debian packages: ${missing[*]}. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit $hard
fi
echo "Installing missing Debian packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >&2 || true
if ! "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2; then
  echo "apt-get could not install: ${missing[*]}" >&2
  exit $hard
fi
