#!/bin/bash
# The DOS edition's survey against the least a DOS reader can be, in one
# boot of the rig's FreeDOS PC: `VOLKA M2 $0 1023 > NUL` and PORTRD.COM,
# which makes the same reads and one DOS write per line, run by ROUNDS.COM
# for ROUNDS rounds each, in turns, three times. Prints the BIOS ticks of
# each turn and the ratio of the sums; exits 1 when the DOS edition takes
# more than 1.05 times the reader. A benchmark, run by hand (or as the
# target bench_dos): the figure depends on the machine that runs QEMU.
#
# usage: bench/dos/dos_port_bench.sh VOLKA.EXE PORTRD.COM ROUNDS.COM [RIG_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
volka=${1:?usage: $0 VOLKA PORTRD ROUNDS [RIG_DIR] [ROUNDS]}
reader=${2:?} roundsTool=${3:?}
rig=${4:-$here/../../../shared/dos-rig}/run-in-dos.sh
rounds=${5:-100}
name=$(basename "$volka" | tr '[:lower:]' '[:upper:]')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
batch=""
for turn in 1 2 3; do
  batch+="ROUNDS V$turn.TXT $rounds C:\\$name M2 \$0 1023 > NUL"$'\n'
  batch+="ROUNDS R$turn.TXT $rounds C:\\PORTRD.COM 2 0 3FE > NUL"$'\n'
done
# One check first that both write the same lines (ports whose bytes change
# as they are read may differ).
batch="C:\\$name M2 \$0 1023 > VOLKA.OUT
PORTRD 2 0 3FE > READER.OUT
$batch"
"$rig" -k freedos -t $((60 + rounds * 6)) -f "$volka" -f "$reader" -f "$roundsTool" \
  -o "$work/c" -c "$batch"
cut -c1-14 "$work/c/VOLKA.OUT" > "$work/volka.ports"
cut -c1-14 "$work/c/READER.OUT" > "$work/reader.ports"
cmp -s "$work/volka.ports" "$work/reader.ports" || { echo "not the same lines" >&2; exit 3; }
echo "lines: $(wc -l < "$work/c/VOLKA.OUT"), of which" \
  "$(diff "$work/c/VOLKA.OUT" "$work/c/READER.OUT" | grep -c '^>') read differently"
volkaTicks=0 readerTicks=0
for turn in 1 2 3; do
  read -r v vr < <(tr -d '\r' < "$work/c/V$turn.TXT")
  read -r r rr < <(tr -d '\r' < "$work/c/R$turn.TXT")
  [ "$vr" -eq "$rounds" ] && [ "$rr" -eq "$rounds" ] || { echo "a round failed to start" >&2; exit 2; }
  echo "turn $turn: $name $v ticks, reader $r ticks ($rounds rounds each)"
  volkaTicks=$((volkaTicks + v)) readerTicks=$((readerTicks + r))
done
ratio=$(awk -v v="$volkaTicks" -v r="$readerTicks" 'BEGIN { printf "%.3f", v / r }')
echo "$name takes $ratio times the reader ($(awk -v t="$volkaTicks" -v n="$rounds" \
  'BEGIN { printf "%.1f", t / 18.2065 / (3 * n) * 1000 }') ms a survey)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }' || {
  echo "$name takes $ratio times the reader, more than 1.05" >&2
  exit 1
}
