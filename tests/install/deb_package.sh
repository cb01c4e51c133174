#!/bin/sh
# Builds the Debian package from a release build, checks its contents, its
# control fields and lintian's verdict, installs it into a scratch root,
# runs the installed tovrek there on the installed demo drive, and removes
# it again, leaving nothing behind.
# Arguments: the release build folder, the source folder. Exit 77
# (skipped) without the build or without dpkg's tools.
set -eu
release=$1
source=$2
[ -f "$release/CPackConfig.cmake" ] && [ -x "$release/src/app/tovrek" ] || {
  echo "no release build in $release: run make deb (or make release) first"; exit 77; }
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install dpkg-dev lintian"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrek-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

(cd "$release" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/tovrek_*_amd64.deb)
version=$("$release/src/app/tovrek" --version | sed -n 's/^tovrek //p')
[ "$(basename "$deb")" = "tovrek_${version}_amd64.deb" ] || fail "package named $(basename "$deb"), version $version"

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
expect() { grep -qx "./$1" "$work/contents" || fail "not in the package: /$1"; }
for file in usr/bin/tovrek usr/bin/tovrek-seal usr/bin/tovrek-digest \
            usr/share/tovrek/drive_a/kwem/flag_M7c.png \
            usr/share/doc/tovrek/README.md usr/share/doc/tovrek/copyright \
            usr/share/doc/tovrek/changelog.gz usr/share/applications/tovrek.desktop \
            usr/share/icons/hicolor/128x128/apps/tovrek.png \
            usr/share/bash-completion/completions/tovrek \
            usr/share/bash-completion/completions/tovrek-seal \
            usr/share/bash-completion/completions/tovrek-digest; do
  expect "$file"
done
for page in "$source"/man/*.1; do
  expect "usr/share/man/man1/$(basename "$page").gz"
done
for plugin in tovrek-window tovrek-terminal; do
  [ ! -e "$release/src/app/$plugin.so" ] || expect "usr/lib/tovrek/$plugin.so"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovrek ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for library in libc6 libpng16-16 libssl3 libstdc++6; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done
case "$depends" in *libsdl2*|*libchafa*) fail "the fronts' libraries in Depends: $depends" ;; esac
recommends=$(field Recommends)
[ ! -e "$release/src/app/tovrek-window.so" ] || echo "$recommends" | grep -q libsdl2-2.0-0 ||
  fail "Recommends lacks libsdl2-2.0-0: $recommends"
[ ! -e "$release/src/app/tovrek-terminal.so" ] || echo "$recommends" | grep -q libchafa0 ||
  fail "Recommends lacks libchafa0: $recommends"

lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
if grep -q '^E:' "$work/lintian"; then cat "$work/lintian"; fail "lintian reports errors"; fi

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
mkdir "$work/shots"
login='demo
tovrek
{shot picture} '
(cd "$work" && "$root/usr/bin/tovrek" --front headless --time 09:00:00 --shots "$work/shots" \
  --keys "$login") 2>"$work/err" || { cat "$work/err"; fail "the installed tovrek failed"; }
[ -s "$work/shots/picture.png" ] || fail "the installed tovrek showed no picture"

dpkg --root="$root" --purge tovrek >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | grep -v '^\.$' | grep -v '^\./var$' | grep -v '^\./var/lib$' || true)
[ -z "$left" ] || fail "left behind after removal: $left"
echo "packaged, checked, installed, run and removed"
