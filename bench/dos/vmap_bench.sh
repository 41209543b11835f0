#!/bin/bash
# VMAP.EXE's time to draw the map of a 1023-line survey, in one boot of the
# rig's FreeDOS PC with -I (time follows instructions, about 7.8 M a
# second, whatever the host's load): `VOLKA M2 $0 1023 > SURVEY.TXT` once,
# then `VMAP SURVEY.TXT /N > NUL` (the map alone) and `VMAP SURVEY.TXT >
# NUL` (with the facts of the PC) run by ROUNDS.COM for ROUNDS rounds
# each, in turns, three times. Prints the BIOS ticks of each turn, the
# milliseconds a map takes and the size of VMAP.EXE. A benchmark, run by
# hand (or as the target bench_dos_vmap).
#
# usage: bench/dos/vmap_bench.sh VMAP.EXE VOLKA.EXE ROUNDS.COM [RIG_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vmap=${1:?usage: $0 VMAP VOLKA ROUNDS [RIG_DIR] [ROUNDS]}
volka=${2:?} roundsTool=${3:?}
rig=${4:-$here/../../../shared/dos-rig}/run-in-dos.sh
rounds=${5:-20}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
batch="C:\\VOLKA.EXE M2 \$0 1023 > SURVEY.TXT
C:\\VMAP.EXE SURVEY.TXT > MAP.TXT
CALL RCSAVE RC.TXT
"
for turn in 1 2 3; do
  batch+="ROUNDS N$turn.TXT $rounds C:\\VMAP.EXE SURVEY.TXT /N > NUL"$'\n'
  batch+="ROUNDS F$turn.TXT $rounds C:\\VMAP.EXE SURVEY.TXT > NUL"$'\n'
done
"$rig" -k freedos -I -t $((60 + rounds * 20)) -f "$vmap" -f "$volka" -f "$roundsTool" \
  -o "$work/c" -c "$batch"
[ "$(tr -d '\r' < "$work/c/RC.TXT")" = 0 ] || { echo "VMAP did not map the survey" >&2; exit 2; }
echo "survey: $(wc -l < "$work/c/SURVEY.TXT") lines; map: $(wc -l < "$work/c/MAP.TXT") lines"
for kind in N F; do
  ticks=0
  for turn in 1 2 3; do
    read -r t r < <(tr -d '\r' < "$work/c/$kind$turn.TXT")
    [ "$r" -eq "$rounds" ] || { echo "a round failed to start" >&2; exit 2; }
    ticks=$((ticks + t))
    per=$(awk -v t="$t" -v n="$rounds" 'BEGIN { printf "%.1f", t / 18.2065 / n * 1000 }')
    echo "turn $turn, VMAP $([ $kind = N ] && echo '/N  ' || echo 'facts'): $t ticks ($rounds rounds, $per ms a map)"
  done
  echo "VMAP $([ $kind = N ] && echo '/N  ' || echo 'facts'): $(awk -v t="$ticks" -v n="$rounds" \
    'BEGIN { printf "%.1f", t / 18.2065 / (3 * n) * 1000 }') ms a map, start and end included"
done
echo "VMAP.EXE: $(stat -c %s "$vmap") bytes"
