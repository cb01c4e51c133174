#!/bin/bash
# Round trip as a user makes it: seal a picture with a random password, build
# tovrek for random credentials with tovrek-digest's settings (the driver
# compiled again, linked with this build's libraries), then log in headless:
# the right password shows the picture, a wrong one the decoy, and without a
# decoy the viewer's end-of-file message.
# Usage: rebuilt_login_round_trip.sh SOURCE_DIR BINARY_DIR C_COMPILER CXX_COMPILER BUILD_TYPE SANITIZE
# Exits 77 (skipped) when no compiler is at hand.
set -euo pipefail
source_dir=$1 binary_dir=$2 c_compiler=$3 cxx_compiler=$4 build_type=$5 sanitize=$6

for tool in cmake "$c_compiler" "$cxx_compiler" python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not available"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrek-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Characters the German tables type, with and without Shift and AltGr; no '{'
# (it starts a key script command).
random_text() {
  python3 -c 'import secrets, sys
chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" \
        "\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df!#%&/()=?+*~<>|,.;:-_@}\\"
n = int(sys.argv[1])
print("".join(secrets.choice(chars) for _ in range(n)))' "$1"
}
user=$(random_text 8)
password=$(random_text 12)
printf '%s\n' "$password" >"$work/password"

settings=$(printf '%s\n%s\n' "$user" "$password" | "$binary_dir/tools/digest/tovrek-digest") ||
  fail "tovrek-digest refused the random credentials"
# shellcheck disable=SC2086  # the settings are two -D words
cmake -S "$source_dir/tests/tools/rebuild" -B "$work/build" \
  -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" \
  -DCMAKE_BUILD_TYPE="$build_type" -DTOVREK_SANITIZE="$sanitize" \
  -DTOVREK_SOURCE_DIR="$source_dir" -DTOVREK_PREBUILT="$binary_dir/tovrek-prebuilt.cmake" \
  $settings >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring"; }
cmake --build "$work/build" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building"; }
tovrek=$work/build/tovrek
png_check=$work/build/png_check

"$png_check" draw "$work/secret.png" 333 211 1
"$png_check" draw "$work/decoy.png" 333 211 2
seal=$binary_dir/tools/seal/tovrek-seal
"$seal" --decoy "$work/decoy.png" --password-file "$work/password" \
  "$work/secret.png" "$work/sealed.png" >/dev/null
"$seal" --password-file "$work/password" "$work/secret.png" "$work/secret-only.png" >/dev/null

# Logs in on IMAGE with PASSWORD, expecting the exit status STATUS; the
# screen then is shots/picture.png and what tovrek said is in stderr.
log_in() {
  local image=$1 typed=$2 expected=$3 status=0
  rm -rf "$work/shots"
  mkdir "$work/shots"
  printf '%s\n%s\n{shot picture}{Enter}' "$user" "$typed" >"$work/keys"
  "$tovrek" --front headless --image "$image" --keys "@$work/keys" --shots "$work/shots" \
    2>"$work/stderr" || status=$?
  [ "$status" -eq "$expected" ] || { cat "$work/stderr"; fail "tovrek ended with $status"; }
}

log_in "$work/sealed.png" "$password" 0
"$png_check" same "$work/secret.png" "$work/shots/picture.png" ||
  fail "the right password does not show the sealed picture"

log_in "$work/sealed.png" "${password}x" 0
"$png_check" same "$work/decoy.png" "$work/shots/picture.png" ||
  fail "a wrong password does not show the decoy"

log_in "$work/secret-only.png" "${password}x" 5  # the picture not shown
grep -q "unexpected end of file" "$work/stderr" ||
  fail "without a decoy a wrong password gives no end-of-file message: $(cat "$work/stderr")"
if "$png_check" same "$work/secret.png" "$work/shots/picture.png" 2>/dev/null; then
  fail "a wrong password shows the sealed picture"
fi
echo "round trip for user '$user' and password '$password': passed"
