#!/bin/bash
# volka's host machine on real ports, in a throw-away QEMU PC with ISA cards
# (the runner in ../shared/qemu-isa): the ports of the computer running this
# test are never read. Two guests boot in parallel, one for the direct
# surveys, one for a resident sampling session; guest.sh is what they run.
#
# usage: qemu_isa_test.sh VOLKA_BINARY QEMU_ISA_DIR
# Exit 0 when every check holds, 1 when one fails or a guest gave no result,
# 77 (skipped) when the runner's Debian packages are not installed.
set -uo pipefail

volka=$1
runner=$2/run-in-guest.sh
capture=$3
here=$(cd "$(dirname "$0")" && pwd)

# Where M0 and M3 disagree: the parallel port's data latch keeps the AAh the
# firmware left in it, and the status port above it reads D9h. M0 reads the
# pair, sees no FFh and says NOT free; M3 reads AAh twice and says free.
method_port=0x378

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
hex() { printf '%04Xh' "$1"; }

# Sorted port numbers as ranges: "0220h..0223h 0228h".
ranges() {
  local first=-1 last=-1 p text=""
  for p in "$@" -2; do
    if ((p == last + 1)); then
      last=$p
      continue
    fi
    if ((first >= 0)); then
      text+=" $(hex "$first")"
      ((last > first)) && text+="..$(hex "$last")"
    fi
    first=$p
    last=$p
  done
  echo "${text# }"
}

# --- the runner and its packages ---------------------------------------

missing=()
for package in qemu-system-x86 linux-image-amd64 busybox-static cpio; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "SKIP: the QEMU runner needs ${missing[*]}; install them with $2/install-deps.sh"
  exit 77
fi
[ -x "$runner" ] || { echo "FAIL: no QEMU runner at $runner" >&2; exit 1; }

work=$(mktemp -d /tmp/volka-hardware.XXXXXX)
guests=()
trap 'kill "${guests[@]}" 2>/dev/null; rm -rf "$work"' EXIT

start=$SECONDS
"$runner" -T "$work/survey.mtree" -f "$volka" -f "$here/guest.sh" \
  -c "sh /bin/guest.sh survey $((method_port))" >"$work/survey.out" 2>"$work/survey.err" &
survey_pid=$!
guests+=("$survey_pid")
"$runner" -T "$work/sampling.mtree" -f "$volka" -f "$here/guest.sh" \
  -c "sh /bin/guest.sh sampling" >"$work/sampling.out" 2>"$work/sampling.err" &
sampling_pid=$!
guests+=("$sampling_pid")
"$runner" -f "$volka" -f "$capture" -f "$here/guest.sh" \
  -c "sh /bin/guest.sh capture" >"$work/capture.out" 2>"$work/capture.err" &
capture_pid=$!
guests+=("$capture_pid")

# Waits for one guest and splits its output into $work/BOOT/NAME (the
# section's lines, CR dropped) and $work/BOOT/NAME.exit.
collect() {
  local boot=$1 pid=$2 rc
  wait "$pid"
  rc=$?
  if ((rc == 125)); then
    echo "FAIL: the $boot guest gave no result (QEMU timed out, or the kernel panicked); the runner said:" >&2
    cat "$work/$boot.err" >&2
    exit 1
  elif ((rc != 0)); then
    echo "FAIL: the $boot guest's script ended with exit code $rc; it said:" >&2
    cat "$work/$boot.err" >&2
    exit 1
  fi
  mkdir "$work/$boot"
  awk -v dir="$work/$boot" '
    /^== / { out = dir "/" $2; print $3 > (out ".exit"); printf "" > out; next }
    { sub(/\r$/, ""); print > out }
  ' "$work/$boot.out"
}
collect survey $survey_pid
collect sampling $sampling_pid
collect capture $capture_pid
guests=()
elapsed=$((SECONDS - start))

# A volka run of a guest must have ended with exit code `want`.
expect_exit() {
  local boot=$1 name=$2 want=${3:-0} got
  got=$(cat "$work/$boot/$name.exit" 2>/dev/null) || got="(not run)"
  [ "$got" = "$want" ] || fail "$boot guest: $name ended with exit code $got, not $want"
}

# --- what the independent reads and QEMU's map say of each port --------

# read1 and read2 come before the surveys, read3 after the one compared with
# them. Two reads before are not enough: the NE2000 data port gives each
# byte of its address PROM twice (52h 52h 54h 54h ...), and the RTC data
# port counts seconds. A value equal in all three did not change around the
# survey's own two reads.
declare -a stable value
load_reads() {
  local boot=$1 p
  local -a r1 r2 r3
  mapfile -t r1 <"$work/$boot/read1"
  mapfile -t r2 <"$work/$boot/read2"
  mapfile -t r3 <"$work/$boot/read3"
  if ((${#r1[@]} != 1025 || ${#r2[@]} != 1025 || ${#r3[@]} != 1025)); then
    echo "FAIL: $boot guest: /dev/port did not give 1025 bytes three times" >&2
    exit 1
  fi
  for ((p = 0; p <= 0x400; p++)); do
    value[p]=${r1[p]^^}
    stable[p]=0
    [ "${r1[p]}" = "${r2[p]}" ] && [ "${r2[p]}" = "${r3[p]}" ] && stable[p]=1
  done
}

# Ports that QEMU maps to a device, from its flat view of the I/O address
# space (the runner's -T); what no device claims is left to the root region
# "io", and reads FFh.
declare -a mapped
load_map() {
  local boot=$1 first last name p
  for ((p = 0; p <= 0x400; p++)); do mapped[p]=0; done
  while read -r first last name; do
    [ "$name" = io ] && continue
    for ((p = 16#$first; p <= 16#$last && p <= 0x400; p++)); do mapped[p]=1; done
  done < <(sed -n -E '/^$/q; s/^  ([0-9a-f]+)-([0-9a-f]+) \([^)]*\): ([^ ]+).*/\1 \2 \3/p' "$work/$boot.mtree")
}

# A device register that answers: mapped, stable, not FFh.
answers() { ((mapped[$1] && stable[$1])) && [ "${value[$1]}" != FF ]; }

# M0 reads p and p+1 and says free only when both are FFh. A port no device
# maps reads FFh, so its verdict is its upper neighbour's: free when p+1 is
# unmapped too or steadily reads FFh, NOT free when p+1 is a register that
# answers. A mapped p that answers is NOT free whatever p+1 reads. Mapped
# ports that read FFh (an SB16 mixer, an empty IDE channel) or change as
# they are read fix no verdict: `expected` is then empty.
m0_expectation() {
  local p=$1 n=$(($1 + 1))
  expected=""
  if ((mapped[p])); then
    answers "$p" && expected=used
  elif ((!mapped[n])) || { ((stable[n])) && [ "${value[n]}" = FF ]; }; then
    expected=free
  elif answers $n; then
    expected=used
  fi
}

# The ports of volka's survey lines in file $2 go into array $1; the two
# bytes of each into the global arrays first and second.
verdict_line='^I/O port \$([0-9A-F]{4}) is probably (free|NOT free) \(\$([0-9A-F]{2})([0-9A-F]{2})\)$'
declare -a first second surveyed free_ports used_ports
load_verdicts() {
  local -n ports=$1
  local line p
  ports=()
  while IFS= read -r line; do
    if [[ ! $line =~ $verdict_line ]]; then
      fail "not a survey line: $line"
      continue
    fi
    p=$((16#${BASH_REMATCH[1]}))
    ports+=("$p")
    second[p]=${BASH_REMATCH[3]}
    first[p]=${BASH_REMATCH[4]}
  done <"$2"
}

# --- the survey guest ----------------------------------------------------

load_reads survey
load_map survey

# QEMU's map read right: nothing it leaves unmapped ever read other than FFh.
for ((p = 0; p <= 0x400; p++)); do
  ((!mapped[p])) && { ((!stable[p])) || [ "${value[p]}" != FF ]; } &&
    fail "port $(hex "$p") is not in QEMU's map, yet /dev/port read ${value[p]}h from it"
done

# M2 over 0000h..03FFh: every port, in order, and where the value held
# still, the byte /dev/port read, twice.
expect_exit survey survey-m2
load_verdicts surveyed "$work/survey/survey-m2"
[ "${surveyed[*]}" = "$(seq -s ' ' 0 1023)" ] ||
  fail "M2 did not survey 0000h..03FFh once each, in order"
compared=0
for p in "${surveyed[@]}"; do
  ((stable[p])) || continue
  compared=$((compared + 1))
  [ "${first[p]}${second[p]}" = "${value[p]}${value[p]}" ] ||
    fail "M2 at $(hex "$p") read ${first[p]}h ${second[p]}h, /dev/port read ${value[p]}h"
done
((compared > 0)) || fail "no port held still for the M2 comparison"

# M0's FREE and USED against QEMU's map.
expect_exit survey free-m0
expect_exit survey used-m0
load_verdicts free_ports "$work/survey/free-m0"
load_verdicts used_ports "$work/survey/used-m0"
declare -a verdict
for p in "${free_ports[@]}"; do verdict[p]=free; done
for p in "${used_ports[@]}"; do
  if [ -n "${verdict[p]:-}" ]; then verdict[p]="both FREE and USED"; else verdict[p]=used; fi
done
wanted=()
for ((p = 0x200; p <= 0x3FF; p++)); do
  m0_expectation $p
  [ -n "$expected" ] || continue
  wanted+=("$expected")
  [ "${verdict[p]:-neither}" = "$expected" ] ||
    fail "M0 at $(hex "$p"): QEMU's map and /dev/port say $expected, FREE/USED put it in ${verdict[p]:-neither}"
done
[[ " ${wanted[*]} " == *" free "* && " ${wanted[*]} " == *" used "* ]] ||
  fail "QEMU's map fixed no free and used ports to compare M0 with"

# The method matters: M0 and M3 part at the parallel port's data latch.
expect_exit survey m0-at-port
expect_exit survey m3-at-port
grep -qx "I/O port \$$(printf %04X $method_port) is probably NOT free (\$....)" "$work/survey/m0-at-port" ||
  fail "M0 does not call $(hex $method_port) NOT free: $(cat "$work/survey/m0-at-port")"
grep -qx "I/O port \$$(printf %04X $method_port) is probably free (\$....)" "$work/survey/m3-at-port" ||
  fail "M3 does not call $(hex $method_port) free: $(cat "$work/survey/m3-at-port")"

# --- the sampling guest --------------------------------------------------

# The resident copy samples 0300h..033Fh under M0: NOT free where the NE2000
# answers, free where nothing is mapped, by the same reasoning as FREE/USED.
load_reads sampling
load_map sampling
expect_exit sampling sample
expect_exit sampling report
expect_exit sampling unload
expect_exit sampling resident-gone
expect_exit sampling status-after-unload 17
report_line='^I/O port \$([0-9A-F]{4}) is probably (free|NOT free)$'
declare -a reported
report_ports=()
while IFS= read -r line; do
  if [[ ! $line =~ $report_line ]]; then
    fail "not a report line: $line"
    continue
  fi
  p=$((16#${BASH_REMATCH[1]}))
  report_ports+=("$p")
  reported[p]=used
  [ "${BASH_REMATCH[2]}" = free ] && reported[p]=free
done <"$work/sampling/report"
[ "${report_ports[*]}" = "$(seq -s ' ' $((0x300)) $((0x33F)))" ] ||
  fail "the report does not list 0300h..033Fh once each, in order"
wanted=()
for ((p = 0x300; p <= 0x33F; p++)); do
  m0_expectation $p
  [ -n "$expected" ] || continue
  wanted+=("$expected")
  [ "${reported[p]:-missing}" = "$expected" ] ||
    fail "the report says ${reported[p]:-nothing} of $(hex "$p"); QEMU's map and /dev/port say $expected"
done
[[ " ${wanted[*]} " == *" free "* && " ${wanted[*]} " == *" used "* ]] ||
  fail "QEMU's map fixed no free and used ports to compare the report with"

# --- the capture guest ---------------------------------------------------

# volka-capture read the guest's ports; volka on this computer replays what
# it wrote (VOLKA_MACHINE names the profile: a simulated machine, never this
# computer's ports). Where a port held still around the capture and the
# survey, the replayed line is the guest's. Reading these ports changes
# them, so their lines may differ: the NE2000's data port (310h) moves
# through its address PROM, and its current DMA address (308h) with it;
# the VGA DAC's data port (3C9h) moves its index; the VGA status (3DAh)
# toggles its bits.
side_effect_ports=" $((0x308)) $((0x310)) $((0x3C9)) $((0x3DA)) "
load_reads capture
for name in capture-high capture-low survey-high survey-low; do expect_exit capture "$name"; done
head -1 "$work/capture/capture-high" | grep -q '^# A capture of a machine' ||
  fail "the capture does not start with its header: $(head -1 "$work/capture/capture-high")"
grep -q '^# Machine: QEMU' "$work/capture/capture-high" ||
  fail "the capture's header does not name the QEMU machine: $(grep '^# Machine' "$work/capture/capture-high")"

# compare_replay HALF FIRST COUNT STRICT: the guest's `volka M2 FIRST COUNT`
# against the same run on its capture. STRICT: a port that changed must be
# one of the side effect ports.
changing=()
compare_replay() {
  local half=$1 first=$2 count=$3 strict=$4 i p same=0 rc=0
  local -a guest replayed
  VOLKA_MACHINE="$work/capture/capture-$half" "$volka" M2 "$first" "$count" \
    </dev/null >"$work/replay-$half" 2>"$work/replay-$half.err" || rc=$?
  ((rc == 0)) || fail "volka on the $half capture ended with exit code $rc: $(cat "$work/replay-$half.err")"
  mapfile -t guest <"$work/capture/survey-$half"
  mapfile -t replayed < <(tr -d '\r' <"$work/replay-$half")
  if ((${#guest[@]} != count || ${#replayed[@]} != count)); then
    fail "the $half half: the guest wrote ${#guest[@]} lines, the replay ${#replayed[@]}, not $count"
    return
  fi
  for ((i = 0; i < count; i++)); do
    p=$((first + i))
    if [ "${guest[i]}" = "${replayed[i]}" ]; then
      same=$((same + 1))
    elif [[ $side_effect_ports == *" $p "* ]]; then
      changing+=("$p")
    elif ((stable[p])); then
      fail "$(hex $p) held still, yet the guest said '${guest[i]}' and its capture '${replayed[i]}'"
    elif ((strict)); then
      fail "$(hex $p) changed as it was read and is not named as a port that does: '${guest[i]}', captured '${replayed[i]}'"
    else
      changing+=("$p")
    fi
  done
  ((same > count / 2)) || fail "the $half half: only $same of $count lines agree"
}
compare_replay high 0x200 512 1
compare_replay low 0 512 0
if ((${#changing[@]})); then
  echo "capture: replayed lines that differ from the guest's at $(ranges $(printf '%s\n' "${changing[@]}" | sort -n))"
fi

# --- what the guest showed -----------------------------------------------

counts=""
for m in 0 1 2 3; do
  load_verdicts free_ports "$work/survey/free-m$m"
  load_verdicts used_ports "$work/survey/used-m$m"
  counts+=" M$m ${#free_ports[@]},"
  echo "USED M$m: $(ranges "${used_ports[@]}")"
done
echo "FREE counts over 0200h..03FFh:${counts%,}"
echo "the guests took ${elapsed} s"

if ((failures)); then
  echo "--- survey guest's console ---" >&2
  cat "$work/survey.err" >&2
  echo "--- sampling guest's console ---" >&2
  cat "$work/sampling.err" >&2
  echo "--- capture guest's console ---" >&2
  cat "$work/capture.err" >&2
  exit 1
fi
echo "PASS"
