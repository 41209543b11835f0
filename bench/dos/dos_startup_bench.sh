#!/bin/bash
# The DOS edition's own start-up, in instructions: from the first
# instruction at VOLKA.EXE's entry to its first port read, or for a
# request to the resident copy to its first INT 2Fh (or else to its INT
# 21h 4Ch). STEPS.COM loads VOLKA.EXE,
# starts it with the trap flag set and counts a trap an instruction in
# VOLKA's own code segment; DOS and the BIOS run with the flag clear, so a
# DOS call counts as its INT alone, and the loading of the file not at all.
# A repeated string instruction is one instruction; its further
# iterations are counted beside it. The counts follow the program's code
# alone, not the PC's speed or the host's load: one run of each command
# is enough, and the two PCs differ only where their DOS does (the
# environment block, the program's path).
#
# With VOLKA's ELF (build/.../platform/dos/volka.elf) it also shows where
# the first command's instructions went, function by function.
# A benchmark, run by hand (or as the target bench_dos_startup).
#
# usage: bench/dos/dos_startup_bench.sh VOLKA.EXE STEPS.COM [RIG_DIR] [VOLKA_ELF] [PC...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
volka=${1:?usage: $0 VOLKA.EXE STEPS.COM [RIG_DIR] [VOLKA_ELF] [PC...]}
steps=${2:?}
rig=${3:-$here/../../../shared/dos-rig}/run-in-dos.sh
elf=${4:-}
shift $(($# < 4 ? $# : 4))
pcs=("$@")
[ ${#pcs[@]} -gt 0 ] || pcs=(freedos dosbox)
name=$(basename "$volka" | tr '[:lower:]' '[:upper:]')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# How a technician runs it: a short survey, the same over eight ports, a
# survey that names no method, the free-port list, and a request that
# finds no copy resident.
commands=('M2 $3F8 1' 'M2 $3F8 8' '$3F8 1' 'FREE' 'STATUS')
batch=""
for i in "${!commands[@]}"; do
  batch+="STEPS R$i.TXT T$i.BIN C:\\$name ${commands[$i]} > NUL
"
done

for pc in "${pcs[@]}"; do
  rm -rf "$work/out"
  "$rig" -k "$pc" -o "$work/out" -f "$volka" -f "$steps" -c "$batch" >/dev/null ||
    { echo "$pc: the batch did not end" >&2; exit 2; }
  echo "$pc PC, $name of $(stat -c %s "$volka") bytes:"
  printf '  %-12s %12s %11s  %s\n' command instructions iterations "counted up to"
  for i in "${!commands[@]}"; do
    result=$(tr -d '\r' < "$work/out/R$i.TXT" 2>/dev/null) ||
      { echo "  ${commands[$i]}: STEPS wrote nothing" >&2; exit 2; }
    read -r _ own _ iterations _ elsewhere _ stop _ code <<< "$result"
    [ "$stop" != lost ] || { echo "  ${commands[$i]}: the count lost the trap flag" >&2; exit 2; }
    [ "$elsewhere" = 0 ] || echo "  ${commands[$i]}: $elsewhere instructions outside its segment" >&2
    printf '  %-12s %12s %11s  %s\n' "${commands[$i]}" "$own" "$iterations" \
      "$(case $stop in in) echo "the first port" ;; request) echo "the first INT 2Fh" ;;
         *) echo "the end (exit code $code)" ;; esac)"
  done
  if [ -n "$elf" ]; then
    echo "  where ${commands[0]}'s instructions went:"
    nm -n -C "$elf" | awk '$2 ~ /^[tTwW]$/ { a = $1; $1 = ""; $2 = ""; sub(/^  /, ""); print a, $0 }' |
      while read -r address symbol; do echo "$((16#$address)) $symbol"; done > "$work/symbols"
    od -An -tu2 -v "$work/out/T0.BIN" | tr -s ' ' '\n' | grep -v '^$' > "$work/trace"
    awk 'FNR == NR { at[n] = $1 + 0; $1 = ""; sub(/^ /, ""); fn[n++] = $0; next }
         { ip = $1 + 0; lo = 0; hi = n - 1
           while (lo < hi) { mid = int((lo + hi + 1) / 2); if (at[mid] <= ip) lo = mid; else hi = mid - 1 }
           count[fn[lo]]++ }
         END { for (f in count) printf "  %7d  %s\n", count[f], substr(f, 1, 100) }' \
      "$work/symbols" "$work/trace" | sort -rn | head -20
  fi
done
