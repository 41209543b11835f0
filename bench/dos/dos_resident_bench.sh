#!/bin/bash
# What the DOS edition's resident copy costs, in one boot per swap area:
# expanded memory (DOSBox), the swap file (the FreeDOS PC; DOSBox with -n),
# on PCs whose time follows instructions: FreeDOS with -I, DOSBox at a
# fixed 3,000 cycles a millisecond (-C 3000, about a slow 386).
#  - memory: the largest free block (MEMFREE.COM) before SAMPLE less the one
#    while resident, and what is missing after UNLOAD (must be 0; the kept
#    memory must be at most 3 KB);
#  - a timer wake, sampling 0..3FEh at every tick: MEMSUM.COM's bare busy
#    loop counts its reads over TICKS ticks without the copy and with it;
#    the share of the loop that is lost, times the 54.9 ms of a tick;
#  - a request: STATUS and a 1023-line REPORT run by ROUNDS.COM, less the
#    same number of STATUS runs that find no copy (the program's own start
#    and end), per request.
# Three turns of both, summed.
# A benchmark, run by hand (or as the target bench_dos_resident): the
# figures depend little on the machine that runs QEMU and DOSBox. Exits 1
# when the copy keeps more than 3 KB or does not give every paragraph back,
# 2 when a run did not go as planned.
#
# usage: bench/dos/dos_resident_bench.sh VOLKA.EXE ROUNDS.COM MEMFREE.COM MEMSUM.COM
#          [RIG_DIR] [ROUNDS] [TICKS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
volka=${1:?usage: $0 VOLKA ROUNDS MEMFREE MEMSUM [RIG_DIR] [ROUNDS] [TICKS]}
roundsTool=${2:?} memfree=${3:?} memsum=${4:?}
rig=${5:-$here/../../../shared/dos-rig}/run-in-dos.sh
rounds=${6:-10}
ticks=${7:-91}
most=3072
name=$(basename "$volka" | tr '[:lower:]' '[:upper:]')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Three turns, without the copy and with it in each, so that a drift of
# the host's speed falls on both alike.
batch="MEMFREE > F0.TXT"
for turn in 1 2 3; do
  batch+="
MEMSUM $ticks BARE > L0$turn.TXT
ROUNDS N0$turn.TXT $rounds C:\\$name STATUS > NUL
$name M2 SAMPLE 1 0 1023 > NUL
CALL RCSAVE RS$turn.TXT
MEMFREE > F1$turn.TXT
MEMSUM $ticks BARE > L1$turn.TXT
ROUNDS N1$turn.TXT $rounds C:\\$name STATUS > NUL
ROUNDS N2$turn.TXT $rounds C:\\$name REPORT > NUL
$name UNLOAD > NUL
$name STATUS > NUL
CALL RCSAVE RU$turn.TXT"
done
batch+="
MEMFREE > F2.TXT"

value() { tr -d '\r' < "$1"; }
field() { value "$1" | cut -d' ' -f"$2"; }
status=0
for pc in "freedos:swap file:-I" "dosbox:EMS:-C 3000" "dosbox:swap file:-n -C 3000"; do
  IFS=: read -r kind area option <<< "$pc"
  read -ra options <<< "$option"
  out=$work/$kind${options[0]}
  args=(-k "$kind" -t $((240 + 6 * (rounds * 20 + ticks / 9))) -o "$out" "${options[@]}")
  "$rig" "${args[@]}" -f "$volka" -f "$roundsTool" -f "$memfree" -f "$memsum" \
    -c "$batch" || { echo "$kind ($area): the batch did not end" >&2; status=2; continue; }
  ok=1 loops0=0 loops1=0 t0=0 t1=0 t2=0 kept=0 turns=""
  for turn in 1 2 3; do
    if [ "$(value "$out/RS$turn.TXT")" != 0 ] || [ "$(value "$out/RU$turn.TXT")" != 17 ]; then
      echo "$kind ($area), turn $turn: SAMPLE ended $(value "$out/RS$turn.TXT"), STATUS after" \
        "UNLOAD $(value "$out/RU$turn.TXT"): no copy to measure" >&2
      ok=0
      break
    fi
    read -r _ l0 _ < <(value "$out/L0$turn.TXT")
    read -r _ l1 _ < <(value "$out/L1$turn.TXT")
    read -r n0 r0 < <(value "$out/N0$turn.TXT")
    read -r n1 r1 < <(value "$out/N1$turn.TXT")
    read -r n2 r2 < <(value "$out/N2$turn.TXT")
    if [ "$r0" -ne "$rounds" ] || [ "$r1" -ne "$rounds" ] || [ "$r2" -ne "$rounds" ]; then
      echo "$kind ($area), turn $turn: a round failed to start" >&2
      ok=0
      break
    fi
    taken=$(( ($(field "$out/F0.TXT" 1) - $(field "$out/F1$turn.TXT" 1)) * 16 ))
    [ "$taken" -gt "$kept" ] && kept=$taken
    loops0=$((loops0 + l0)) loops1=$((loops1 + l1)) t0=$((t0 + n0)) t1=$((t1 + n1)) t2=$((t2 + n2))
    turns+=" $l0/$l1"
  done
  [ $ok -eq 1 ] || { status=2; continue; }
  missing=$(( ($(field "$out/F0.TXT" 1) - $(field "$out/F2.TXT" 1)) * 16 ))
  echo "$kind ($area):"
  echo "  conventional memory kept while resident: $kept B; missing after UNLOAD: $missing B"
  awk -v a="$loops0" -v b="$loops1" -v t="$ticks" -v turns="$turns" 'BEGIN {
    lost = 1 - b / a
    printf "  timer wake over 0..3FEh: %.2f ms (%.1f%% of a tick); reads in %d ticks without/with the copy:%s\n",
      lost * 1000 / 18.2065, lost * 100, t, turns }'
  awk -v n="$((3 * rounds))" -v t0="$t0" -v t1="$t1" -v t2="$t2" 'BEGIN {
    ms = 1000 / 18.2065 / n
    printf "  a run that finds no copy: %.1f ms; STATUS: %.1f ms more; REPORT of 1023 lines: %.1f ms more (%d rounds each)\n",
      t0 * ms, (t1 - t0) * ms, (t2 - t0) * ms, n }'
  if [ "$kept" -gt "$most" ] || [ "$missing" -ne 0 ]; then
    echo "$kind ($area): keeps $kept B (at most $most) and misses $missing B after UNLOAD (must be 0)" >&2
    [ $status -eq 0 ] && status=1
  fi
done
[ $status -ne 2 ] && echo "Both PCs' times follow instructions (FreeDOS -I: 2^7 ns an instruction;" \
  "DOSBox: 3,000 cycles a ms), not the host's load; DOSBox runs its DOS in native code, so its DOS calls cost none."
exit $status
