#!/bin/bash
# volka's real-port path against the least a reader can be, in one boot of
# the QEMU ISA PC: `volka M2 0 1023` and port_reader.c, which makes the same
# preads on /dev/port and writes the same lines, run in turns for ROUNDS
# rounds. Prints both medians and their ratio; exits 1 when volka takes
# more than 1.05 times the reader. A benchmark, run by hand: the figure
# depends on the machine that runs QEMU and on what else it is doing.
#
# usage: bench/guest_port_bench.sh VOLKA [QEMU_ISA_DIR] [ROUNDS]
#   VOLKA         a static volka (-DCMAKE_BUILD_TYPE=Release, VOLKA_STATIC on)
#   QEMU_ISA_DIR  the runner's directory (default: ../shared/qemu-isa beside
#                 this repository)
#   ROUNDS        default 200
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
volka=${1:?usage: $0 VOLKA [QEMU_ISA_DIR] [ROUNDS]}
runner=${2:-$here/../../shared/qemu-isa}/run-in-guest.sh
rounds=${3:-200}
if readelf -l "$volka" | grep -q INTERP; then
  echo "$volka is linked dynamically: the guest has no libc" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The guest runs each file under its own base name, and volka only as volka.
mkdir "$work/bin"
cp "$volka" "$work/bin/volka"
cc -O2 -static -o "$work/bin/port_reader" "$here/port_reader.c"
cc -O2 -static -o "$work/bin/guest_rounds" "$here/guest_rounds.c"

# Before the timing, one check that both write the same lines for the same
# ports (the bytes of ports that change as they are read may differ).
snippet="cd /tmp
volka M2 0 1023 > volka.txt && port_reader 0 1023 > reader.txt || exit 3
cut -c1-14 volka.txt > volka.ports; cut -c1-14 reader.txt > reader.ports
cmp -s volka.ports reader.ports || { echo 'not the same lines'; exit 3; }
echo \"lines: \$(wc -l < volka.txt), of which \$(diff volka.txt reader.txt | grep -c '^+I') read differently\"
guest_rounds $rounds /bin/volka M2 0 1023 -- /bin/port_reader 0 1023"
timeout=$((60 + rounds * 2 * 20 / 1000 + 30))
out=$("$runner" -t "$timeout" -f "$work/bin/volka" -f "$work/bin/port_reader" \
  -f "$work/bin/guest_rounds" -c "$snippet")
echo "$out"
ratio=$(awk '$1 == "/bin/volka" { print $NF }' <<<"$out")
[ -n "$ratio" ] || { echo "no ratio in the guest's output" >&2; exit 2; }
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.05) }' || {
  echo "volka takes $ratio times the reader, more than 1.05" >&2
  exit 1
}
