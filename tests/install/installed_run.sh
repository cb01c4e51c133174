#!/bin/sh
# Installs this build under a temporary prefix, moves the prefix, and runs
# the installed tovrek from another folder: it must find the demo drive that
# was installed beside it, not the one in the build tree.
# Arguments: the build folder, the cmake program.
set -eu
build=$1
cmake=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrek-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix=$work/moved
for file in bin/tovrek bin/tovrek-seal bin/tovrek-digest \
            share/tovrek/drive_a/kwem/flag_M7c.png share/man/man1/tovrek.1.gz \
            share/applications/tovrek.desktop share/icons/hicolor/128x128/apps/tovrek.png; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
for plugin in tovrek-window.so tovrek-terminal.so; do
  if [ -e "$build/src/app/$plugin" ] && [ ! -e "$prefix/lib/tovrek/$plugin" ]; then
    echo "not installed: lib/tovrek/$plugin"; exit 1
  fi
done
mkdir "$work/elsewhere" "$work/shots"
cd "$work/elsewhere"
login='demo
tovrek
{shot picture} '
"$prefix/bin/tovrek" --front headless --time 09:00:00 --shots "$work/shots" \
  --keys "$login" 2>"$work/err"
[ ! -s "$work/err" ] || { cat "$work/err"; exit 1; }
[ -s "$work/shots/picture.png" ] || { echo "no picture shot"; exit 1; }
# Without the installed picture the viewer says so: the build's drive is not used.
rm "$prefix/share/tovrek/drive_a/kwem/flag_M7c.png"
"$prefix/bin/tovrek" --front headless --time 09:00:00 --keys "$login" 2>"$work/err" || true
grep -q "Error openning" "$work/err" || { echo "the installed tovrek used another drive:"; cat "$work/err"; exit 1; }
"$prefix/bin/tovrek" --version | grep -q "^tovrek "
echo "installed, moved and run from another folder"
