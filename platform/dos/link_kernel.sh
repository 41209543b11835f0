#!/bin/sh
# link_kernel.sh OUT SAMPLE_PASS_OBJECT OBJECT...
# The resident kernel as one relocatable object: the kernel's own objects
# and the core's sample pass, compiled once more for it. The sample pass's
# functions are renamed so that they stand beside the core's; what the
# objects share with the rest of the program only by the linker's choice
# (inline functions, constant tables) is made the kernel's own. Fails when
# the kernel still refers to anything outside itself: at interrupt time
# nothing else is in memory. LD, OBJCOPY and NM name the tools (the
# build's own), else those on the PATH.
set -eu
: "${LD:=ld}" "${OBJCOPY:=objcopy}" "${NM:=nm}"
out=$1
sample=$2
shift 2
work=$out.parts
rm -rf "$work"
mkdir -p "$work"

"$OBJCOPY" \
  --redefine-sym _ZN5volka10SamplePassERNS_7ProgramE=volka_kernel_sample_pass \
  --redefine-sym _ZN5volka12probe_detail18MethodOutsideTableEs=volka_kernel_method_outside_table \
  "$sample" "$work/sample_pass.o"
"$LD" -m elf_i386 -r -o "$work/whole.o" "$work/sample_pass.o" "$@"

# The kernel's own symbols stay global, and so does the vtable of the
# sample pass's platform, which the installing run needs to make it; the
# other weak ones (an inline function, a table in a header) become the
# kernel's private copies, out of their groups.
"$NM" -g --defined-only "$work/whole.o" |
  awk '$2 ~ /^[TDRB]$/ || $3 ~ /^_ZTVN5volka3dos14KernelPlatformE$/ { print $3 }' > "$work/globals"
"$OBJCOPY" --remove-section=.group --keep-global-symbols="$work/globals" "$work/whole.o" "$out"

outside=$("$NM" -u "$out")
if [ -n "$outside" ]; then
  echo "link_kernel.sh: the resident kernel refers to code or data outside itself:" >&2
  echo "$outside" >&2
  rm -f "$out"
  exit 1
fi
