#!/bin/sh
# Writes the bash completion of PROGRAM (installed as NAME) from its --help,
# which the program makes from its one option table: option names, and for
# each value what to offer: the choices of a|b|c, folders for DIR, files for
# FILE, nothing for other values. FILES says whether plain arguments are
# files (yes or no).
# Usage: make_completion.sh PROGRAM NAME FILES OUT
set -eu
program=$1 name=$2 files=$3 out=$4
help=$("$program" --help)
function_name=_$(echo "$name" | tr -c 'a-z0-9\n' _)
options=$(echo "$help" | sed -n 's/^  \(--[a-z][a-z-]*\).*/\1/p' | tr '\n' ' ')
value_cases=$(echo "$help" | sed -n 's/^  \(--[a-z][a-z-]*\) \([^ ][^ ]*\).*/\1 \2/p' |
  while read -r option value; do
    case $value in
      *'|'*) echo "    $option) COMPREPLY=(\$(compgen -W '$(echo "$value" | tr '|' ' ')' -- \"\$cur\")); return ;;" ;;
      DIR) echo "    $option) COMPREPLY=(\$(compgen -d -- \"\$cur\")); return ;;" ;;
      FILE*) echo "    $option) COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;;" ;;
      *) echo "    $option) return ;;" ;;
    esac
  done)
if [ "$files" = yes ]; then plain='COMPREPLY=($(compgen -f -- "$cur"))'; else plain='return'; fi
cat >"$out" <<SCRIPT
# bash completion for $name, made from its --help when it was built.
$function_name() {
  local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]} word
  COMPREPLY=()
  for word in "\${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    if [ "\$word" = -- ]; then $plain; return; fi
  done
  case \$prev in
$value_cases
  esac
  if [[ \$cur == -* ]]; then
    COMPREPLY=(\$(compgen -W '$options--' -- "\$cur"))
  else
    $plain
  fi
}
complete -o filenames -F $function_name $name
SCRIPT
