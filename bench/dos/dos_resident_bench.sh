#!/bin/bash
# What the DOS edition's resident copy costs, in one boot per swap area:
# expanded memory (DOSBox), the swap file (the FreeDOS PC; DOSBox with -n).
#  - memory: the largest free block (MEMFREE.COM) before SAMPLE less the one
#    while resident, and what is missing after UNLOAD (must be 0; the kept
#    memory must be at most 8 KB);
#  - a timer wake, sampling 0..3FEh at every tick: MEMSUM.COM's bare busy
#    loop counts its reads over TICKS ticks without the copy and with it;
#    the share of the loop that is lost, times the 54.9 ms of a tick;
#  - a request: STATUS and a 1023-line REPORT run by ROUNDS.COM, less the
#    same number of STATUS runs that find no copy (the program's own start
#    and end), per request.
# A benchmark, run by hand (or as the target bench_dos_resident): the
# figures depend on the machine that runs QEMU and DOSBox. Exits 1 when the
# copy keeps more than 8 KB or does not give every paragraph back, 2 when a
# run did not go as planned.
#
# usage: bench/dos/dos_resident_bench.sh VOLKA.EXE ROUNDS.COM MEMFREE.COM MEMSUM.COM ATPROMPT.COM
#          [RIG_DIR] [ROUNDS] [TICKS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
volka=${1:?usage: $0 VOLKA ROUNDS MEMFREE MEMSUM ATPROMPT [RIG_DIR] [ROUNDS] [TICKS]}
roundsTool=${2:?} memfree=${3:?} memsum=${4:?} atprompt=${5:?}
rig=${6:-$here/../../../shared/dos-rig}/run-in-dos.sh
rounds=${7:-20}
ticks=${8:-91}
name=$(basename "$volka" | tr '[:lower:]' '[:upper:]')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tail after the program's name: ROUNDS passes it on as it stands.
batch="MEMFREE > F0.TXT
MEMSUM $ticks BARE > L0.TXT
ROUNDS N0.TXT $rounds C:\\$name STATUS > NUL
$name M2 SAMPLE 1 0 1023 > NUL
CALL RCSAVE RS.TXT
MEMFREE > F1.TXT
MEMSUM $ticks BARE > L1.TXT
ROUNDS N1.TXT $rounds C:\\$name STATUS > NUL
ROUNDS N2.TXT $rounds C:\\$name REPORT > NUL
$name UNLOAD > NUL
ATPROMPT 40
$name STATUS > NUL
CALL RCSAVE RU.TXT
MEMFREE > F2.TXT"

field() { tr -d '\r' < "$1" | cut -d' ' -f"$2"; }
status=0
for pc in "freedos:swap file:" "dosbox:EMS:" "dosbox:swap file:-n"; do
  IFS=: read -r kind area option <<< "$pc"
  out=$work/$kind${option}
  args=(-k "$kind" -t $((120 + rounds * 20 + ticks / 9)) -o "$out")
  [ -n "$option" ] && args+=("$option")
  "$rig" "${args[@]}" -f "$volka" -f "$roundsTool" -f "$memfree" -f "$memsum" -f "$atprompt" \
    -c "$batch" || { echo "$kind ($area): the batch did not end" >&2; status=2; continue; }
  if [ "$(tr -d '\r' < "$out/RS.TXT")" != 0 ] || [ "$(tr -d '\r' < "$out/RU.TXT")" != 17 ]; then
    echo "$kind ($area): SAMPLE ended $(tr -d '\r' < "$out/RS.TXT"), STATUS after UNLOAD" \
      "$(tr -d '\r' < "$out/RU.TXT"): no copy to measure" >&2
    status=2
    continue
  fi
  before=$(field "$out/F0.TXT" 1) resident=$(field "$out/F1.TXT" 1) after=$(field "$out/F2.TXT" 1)
  kept=$(( (before - resident) * 16 )) missing=$(( (before - after) * 16 ))
  read -r _ loops0 _ < <(tr -d '\r' < "$out/L0.TXT")
  read -r _ loops1 _ < <(tr -d '\r' < "$out/L1.TXT")
  read -r t0 r0 < <(tr -d '\r' < "$out/N0.TXT")
  read -r t1 r1 < <(tr -d '\r' < "$out/N1.TXT")
  read -r t2 r2 < <(tr -d '\r' < "$out/N2.TXT")
  if [ "$r0" -ne "$rounds" ] || [ "$r1" -ne "$rounds" ] || [ "$r2" -ne "$rounds" ]; then
    echo "$kind ($area): a round failed to start" >&2
    status=2
    continue
  fi
  echo "$kind ($area):"
  echo "  conventional memory kept while resident: $kept B; missing after UNLOAD: $missing B"
  awk -v a="$loops0" -v b="$loops1" -v t="$ticks" 'BEGIN {
    lost = 1 - b / a
    printf "  timer wake over 0..3FEh: %.2f ms (%.1f%% of a tick; %d reads a tick without the copy, %d with it)\n",
      lost * 1000 / 18.2065, lost * 100, a / t, b / t }'
  awk -v n="$rounds" -v t0="$t0" -v t1="$t1" -v t2="$t2" 'BEGIN {
    ms = 1000 / 18.2065 / n
    printf "  a run that finds no copy: %.1f ms; STATUS: %.1f ms more; REPORT of 1023 lines: %.1f ms more (%d rounds each)\n",
      t0 * ms, (t1 - t0) * ms, (t2 - t0) * ms, n }'
  if [ "$kept" -gt 8192 ] || [ "$missing" -ne 0 ]; then
    echo "$kind ($area): keeps $kept B (at most 8192) and misses $missing B after UNLOAD (must be 0)" >&2
    [ $status -eq 0 ] && status=1
  fi
done
exit $status
