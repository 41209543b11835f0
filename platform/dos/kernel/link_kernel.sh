#!/bin/sh
# link_kernel.sh OUT OBJECT...
# The resident kernel as one relocatable object, made of its own objects.
# What they share with the rest of the program only by the linker's choice
# (inline functions, constant tables) is made the kernel's own. Fails when
# the kernel still refers to anything outside itself: at interrupt time
# nothing else is in memory. LD, OBJCOPY and NM name the tools (the
# build's own), else those on the PATH.
set -eu
: "${LD:=ld}" "${OBJCOPY:=objcopy}" "${NM:=nm}"
out=$1
shift
work=$out.parts
rm -rf "$work"
mkdir -p "$work"

"$LD" -m elf_i386 -r -o "$work/whole.o" "$@"

# The kernel's own symbols stay global; the weak ones (an inline function,
# a table in a header) become the kernel's private copies, out of their
# groups.
"$NM" -g --defined-only "$work/whole.o" | awk '$2 ~ /^[TDRB]$/ { print $3 }' > "$work/globals"
"$OBJCOPY" --remove-section=.group --keep-global-symbols="$work/globals" "$work/whole.o" "$out"

# A unique global symbol would be shared with the rest of the program too.
outside=$("$NM" -u "$out"; "$NM" "$out" | awk '$2 == "u"')
if [ -n "$outside" ]; then
  echo "link_kernel.sh: the resident kernel refers to code or data outside itself:" >&2
  echo "$outside" >&2
  rm -f "$out"
  exit 1
fi
