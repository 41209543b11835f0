# Runs inside the QEMU guest (busybox sh, as root) with VOLKA_MACHINE unset,
# so volka reads the guest's real ports. Prints sections that the host side
# splits: a header "== NAME EXIT" (the exit code of what made the section),
# then what it wrote to standard output.
#
# usage: sh guest.sh survey PORT     surveys, and M0 against M3 at PORT
#        sh guest.sh sampling        a resident sampling session
#        sh guest.sh capture         volka-capture, then volka on the same ports
unset VOLKA_MACHINE

section() {
  name=$1
  shift
  "$@" > /tmp/section 2>> /tmp/section.err
  echo "== $name $?"
  cat /tmp/section
}

# Ports 0000h..0400h once each, ascending, one byte a line: the kernel's
# /dev/port, a reader independent of volka.
read_ports() {
  dd if=/dev/port bs=1 count=1025 2> /dev/null | hexdump -v -e '1/1 "%02x\n"'
}

survey() {
  # Reads of a device change it (NE2000 data port, VGA DAC and status), so
  # the independent reads come first after boot, and once more after the
  # survey they are compared with.
  section read1 read_ports
  section read2 read_ports
  section survey-m2 sh -c 'volka M2 0 1023 && volka M2 1023 1'
  section read3 read_ports
  for m in 0 1 2 3; do
    section free-m$m volka M$m FREE
    section used-m$m volka M$m USED
  done
  section m0-at-port volka M0 "$1" 1
  section m3-at-port volka M3 "$1" 1
}

# Sampling resident copy gone: neither its socket nor its process is left.
# Root's copy lives in /run/volka, whatever XDG_RUNTIME_DIR says.
resident_gone() {
  ! [ -e /run/volka/copy/socket ] && ! pidof volka > /dev/null
}

sampling() {
  export TMPDIR=/tmp
  # The guest's initramfs has no /run, which every root's machine has.
  mkdir -p -m 755 /run
  mkdir /tmp/work && cd /tmp/work || exit 1
  section read1 read_ports
  section read2 read_ports
  # Every tick for a second: some eighteen samples of 0300h..033Fh.
  section sample volka SAMPLE 1 768 64
  sleep 1
  section report sh -c 'volka REPORT && cat VOLKA.RPT'
  section unload volka UNLOAD
  i=0
  while ! resident_gone && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  section resident-gone resident_gone
  section status-after-unload volka STATUS
  section read3 read_ports
}

# Both halves of 0000h..03FFh captured, then surveyed the way the host
# replays the captures.
capture() {
  section read1 read_ports
  section read2 read_ports
  section capture-high volka-capture
  section capture-low volka-capture 0 512
  section survey-high volka M2 '$200' 512
  section survey-low volka M2 0 512
  section read3 read_ports
}

case $1 in
  survey) survey "$2" ;;
  sampling) sampling ;;
  capture) capture ;;
  *) echo "guest.sh: unknown part $1" >&2; exit 2 ;;
esac
# What volka said on its screen console (standard error here, no terminal).
cat /tmp/section.err >&2
