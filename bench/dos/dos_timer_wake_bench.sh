#!/bin/bash
# Instructions of one timer wake of the DOS edition's resident copy, over
# 16 ports and over 1023, on the rig's FreeDOS PC with its time following
# instructions (-I: 2^7 ns an instruction, so a tick of 54.925 ms is
# 429,102 instructions). MEMSUM.COM's bare busy loop counts its reads over
# TICKS ticks without the copy and with it sampling at every tick; the
# share of the loop that is lost, times the instructions of a tick, is
# what a wake costs: entry, chaining, the pass and its port reads. The
# figure beyond the reads subtracts two reads a port. Three turns of each,
# summed. A benchmark, run by hand (or as the target bench_dos_timer_wake).
#
# usage: bench/dos/dos_timer_wake_bench.sh VOLKA.EXE MEMSUM.COM ATPROMPT.COM [RIG_DIR] [TICKS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
volka=${1:?usage: $0 VOLKA MEMSUM ATPROMPT [RIG_DIR] [TICKS]}
memsum=${2:?} atprompt=${3:?}
rig=${4:-$here/../../../shared/dos-rig}/run-in-dos.sh
ticks=${5:-182}
name=$(basename "$volka" | tr '[:lower:]' '[:upper:]')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ranges of 16 ports (300h..30Fh) and of 1023 (0..3FEh) with M2, which reads each
# port twice; the ports nothing answers cost what any port costs here.
batch="SET TMP="
for turn in 1 2 3; do
  for range in "16:\$300 16" "1023:0 1023"; do
    IFS=: read -r ports bounds <<< "$range"
    batch+="
MEMSUM $ticks BARE > B$ports$turn.TXT
$name M2 SAMPLE 1 $bounds > NUL
MEMSUM $ticks BARE > W$ports$turn.TXT
$name UNLOAD > NUL
ATPROMPT 40"
  done
done
"$rig" -k freedos -I -t $((60 + 6 * 3 * ticks / 18)) -o "$work/out" -f "$volka" -f "$memsum" \
  -f "$atprompt" -c "$batch" >/dev/null || { echo "the batch did not end" >&2; exit 2; }
loops() { tr -d '\r' < "$work/out/$1" | awk '$1 == "intact:" { print $2 }'; }
declare -A wake
for ports in 16 1023; do
  bare=0 woken=0
  for turn in 1 2 3; do
    b=$(loops "B$ports$turn.TXT") w=$(loops "W$ports$turn.TXT")
    [ -n "$b" ] && [ -n "$w" ] || { echo "turn $turn over $ports ports: MEMSUM did not end" >&2; exit 2; }
    bare=$((bare + b)) woken=$((woken + w))
  done
  wake[$ports]=$(awk -v a="$bare" -v b="$woken" 'BEGIN { printf "%.0f", (1 - b / a) * 54.925e-3 / 128e-9 }')
  echo "timer wake over $ports ports: ${wake[$ports]} instructions," \
    "$((wake[$ports] - 2 * ports)) beyond the $((2 * ports)) port reads"
done
# The drift of a run (a few tenths of a percent of a tick) is some
# hundreds of instructions: the small range's figure is within it, the
# difference of the two is not.
awk -v a="${wake[16]}" -v b="${wake[1023]}" 'BEGIN {
  printf "a port more: %.1f instructions, its two reads included\n", (b - a) / 1007 }'
