#!/bin/sh
# Checks that a linked program or plugin carries the hardening its build
# promises: check_binary.sh FILE FORTIFY(1|0) CET(1|0) OBJECT_LIST
# (OBJECT_LIST: a file naming the build's object files, one a line)
# Full RELRO (BIND_NOW and a GNU_RELRO segment), position-independent code
# (a PIE for a program), the stack protector; with FORTIFY the checked C library calls;
# with CET every object file of the build marked for IBT and shadow stacks
# (the program itself only keeps the mark when every input has it).
set -u
command -v readelf >/dev/null || { echo "readelf (binutils) not found: skipped" >&2; exit 77; }
program=$1 fortify=$2 cet=$3 objects=$4
failed=0
fail() { echo "$program: $1" >&2; failed=1; }

readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "no BIND_NOW: lazy binding, partial RELRO"
readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no GNU_RELRO segment"
readelf -hW "$program" | grep -Eq 'Type: +DYN' || fail "not position-independent"
symbols=$(readelf -sW --dyn-syms "$program")
echo "$symbols" | grep -q '__stack_chk_fail' || fail "no stack protector (__stack_chk_fail)"
if [ "$fortify" = 1 ]; then
  echo "$symbols" | grep -v '__stack_chk_fail' | grep -Eq '__[a-z0-9_]+_chk' ||
    fail "no _FORTIFY_SOURCE checks (__*_chk)"
fi
if [ "$cet" = 1 ]; then
  unmarked=$(grep -v '^$' "$objects" | while read -r o; do
    readelf -nW "$o" | grep -q 'x86 feature: IBT, SHSTK' || echo "$o"
  done)
  [ -z "$unmarked" ] || fail "objects without -fcf-protection: $unmarked"
fi
exit $failed
