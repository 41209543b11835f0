#!/bin/bash
# What a survey costs where DOS's loading of the file is most of it: in one
# boot of the rig's FreeDOS PC with time that follows instructions (-I),
# VOLKA.EXE and PORTRD.COM, the minimal reader, run by ROUNDS.COM in turns,
# TURNS times: `M2 $3F8 8` (5 x ROUNDS rounds each, as a run is short
# against a tick) and `M2 $0 1023` (ROUNDS rounds) to NUL, to a file and to
# the screen. Prints the ticks of each case summed over the
# turns and the ratio to the reader, then the bytes DOS loads (the header's
# page count) and the bytes the program reads from its file for a command
# that needs the rest (HELP, SAMPLE). A benchmark, run by hand (or as the
# target bench_dos_load); it never fails on a figure.
#
# usage: bench/dos/dos_load_bench.sh VOLKA.EXE PORTRD.COM ROUNDS.COM [RIG_DIR] [ROUNDS] [TURNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
volka=${1:?usage: $0 VOLKA PORTRD ROUNDS [RIG_DIR] [ROUNDS] [TURNS]}
reader=${2:?} roundsTool=${3:?}
rig=${4:-$here/../../../shared/dos-rig}/run-in-dos.sh
rounds=${5:-20}
turns=${6:-4}
name=$(basename "$volka" | tr '[:lower:]' '[:upper:]')

# The cases: a name, rounds a turn, VOLKA's tail, the reader's tail (method,
# first and last port, hex), where the lines go.
short=$((rounds * 5))
cases=(
  "short-nul|$short|M2 \$3F8 8|2 3F8 3FF|> NUL"
  "whole-nul|$rounds|M2 \$0 1023|2 0 3FE|> NUL"
  "short-file|$short|M2 \$3F8 8|2 3F8 3FF|> OUT.TXT"
  "whole-file|$rounds|M2 \$0 1023|2 0 3FE|> OUT.TXT"
  "short-screen|$short|M2 \$3F8 8|2 3F8 3FF|"
  "whole-screen|$rounds|M2 \$0 1023|2 0 3FE|"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
batch=""
for turn in $(seq "$turns"); do
  for i in "${!cases[@]}"; do
    IFS='|' read -r _ n tail readerTail out <<< "${cases[$i]}"
    batch+="ROUNDS V${i}T$turn.TXT $n C:\\$name $tail $out"$'\n'
    batch+="ROUNDS R${i}T$turn.TXT $n C:\\PORTRD.COM $readerTail $out"$'\n'
  done
done
"$rig" -k freedos -I -t $((120 + rounds * turns * 10)) -f "$volka" -f "$reader" -f "$roundsTool" \
  -o "$work/c" -c "$batch"

echo "$name against the reader, FreeDOS PC with -I, $turns turns, ticks summed:"
for i in "${!cases[@]}"; do
  IFS='|' read -r label n _ _ _ <<< "${cases[$i]}"
  v=0 r=0
  for turn in $(seq "$turns"); do
    read -r vt vr < <(tr -d '\r' < "$work/c/V${i}T$turn.TXT")
    read -r rt rr < <(tr -d '\r' < "$work/c/R${i}T$turn.TXT")
    [ "$vr" -eq "$n" ] && [ "$rr" -eq "$n" ] || { echo "a round failed to start" >&2; exit 2; }
    v=$((v + vt)) r=$((r + rt))
  done
  awk -v l="$label" -v v="$v" -v r="$r" -v n=$((n * turns)) \
    'BEGIN { printf "  %-13s %6d / %6d ticks, %7.2f / %7.2f ms a run, ratio %.2f\n", l, v, r, v / 18.2065 / n * 1000, r / 18.2065 / n * 1000, v / r }'
done

# The header: bytes in the last page, pages; the load module is what DOS
# reads, the rest the program reads itself when a command needs it.
header=$(od -An -tu2 -N10 "$volka")
read -r _ last pages _ paragraphs <<< "$header"
loaded=$((pages * 512 - (last == 0 ? 0 : 512 - last) - paragraphs * 16))
size=$(stat -c %s "$volka")
image=$((size - paragraphs * 16))
echo "file $size bytes; DOS loads $loaded for any command (a survey reads nothing more);" \
  "HELP and SAMPLE read the other $((image - loaded)) from the file ($image in all)"
