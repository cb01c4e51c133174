#!/bin/bash
# Each program's bash completion, loaded into a bash session, offers every
# option that its --help lists, the choices of a value that has them,
# folders for a DIR and files for a FILE.
# Arguments: the folder of the generated completions, then PROGRAM=PATH pairs.
set -eu
completions=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/tovrek-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
: >"$work/file.png"
fail() { echo "$*"; exit 1; }

# What completing the words "$@" (the last one being typed) offers, sorted.
offered() {
  local name=$1
  shift
  (
    cd "$work"
    source "$completions/$name"
    local function_name
    function_name=$(complete -p "$name" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    COMP_WORDS=("$name" "$@")
    COMP_CWORD=$#
    "$function_name"
    printf '%s\n' "${COMPREPLY[@]}" | sort
  )
}

for pair in "$@"; do
  name=${pair%%=*}
  program=${pair#*=}
  listed=$( ("$program" --help | sed -n 's/^  \(--[a-z][a-z-]*\).*/\1/p'; echo --) | sort)
  [ "$(offered "$name" --)" = "$listed" ] || fail "$name -- offers $(offered "$name" --), --help lists $listed"
  for option in $(echo "$listed" | grep -v '^--$'); do
    value=$("$program" --help | sed -n "s/^  $option \([^ ][^ ]*\).*/\1/p")
    case $value in
      *'|'*) expected=$(echo "$value" | tr '|' '\n' | sort) ;;
      DIR) expected=folder ;;
      FILE*) expected=$(printf 'file.png\nfolder\n') ;;
      *) continue ;;
    esac
    [ "$(offered "$name" "$option" '')" = "$expected" ] ||
      fail "$name $option offers '$(offered "$name" "$option" '')', not '$expected'"
  done
done
[ "$(offered tovrek -- '')" = "$(printf 'file.png\nfolder\n')" ] || fail "tovrek -- offers no files"
echo "every option of $# programs is offered"
