#!/bin/sh
# rest_link_test.sh VOLKA_LD: volka.ld's rule that the loaded part reaches
# the rest only through a table of the rest's entries. Two tiny images
# linked with it: a loaded function that calls one of the rest directly
# must fail the link, the same call through a table in .rest_entries must
# link, with the rest after what the header counts.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '*(.text.loaded)\n' > "$work/loaded_text.ld"
: > "$work/loaded_rodata.ld"

image() {  # image NAME CALL: the loaded function's call, direct or through the table
  cat > "$work/$1.s" <<ASM
    .code16
    .section .text.start, "ax", @progbits
    .globl _start, volka_ems_name
_start:
    jmp loaded
    .org 0x0A
volka_ems_name:
    .ascii "EMMXXXX0"
    .section .text.loaded, "ax", @progbits
loaded:
    $2
    .section .text.cold, "ax", @progbits
cold:
    ret
    .section .rodata.TestRestEntries, "a", @progbits
entries:
    .word cold
ASM
  as --32 -o "$work/$1.o" "$work/$1.s"
}

image direct "call cold"
if ld -m elf_i386 -L "$work" -T "$script" --no-warn-rwx-segments -o "$work/direct.elf" \
    "$work/direct.o" 2> "$work/direct.err"; then
  echo "a direct call from the loaded part into the rest was linked" >&2
  exit 1
fi
grep -q "prohibited cross reference" "$work/direct.err" || { cat "$work/direct.err" >&2; exit 1; }

image gated "call *entries"
ld -m elf_i386 -L "$work" -T "$script" --no-warn-rwx-segments -o "$work/gated.elf" "$work/gated.o"
loaded=$(nm "$work/gated.elf" | awk '$3 == "__loaded_end" { print $1 }')
cold=$(nm "$work/gated.elf" | awk '$3 == "cold" { print $1 }')
[ -n "$loaded" ] && [ -n "$cold" ] && [ "$((0x$cold))" -ge "$((0x$loaded))" ] || {
  echo "the rest's function is not after the loaded part (cold $cold, loaded end $loaded)" >&2
  exit 1
}
echo "rest_link_test: a direct call refused, the table's call linked, the rest after the loaded part"
