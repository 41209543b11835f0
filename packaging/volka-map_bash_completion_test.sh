#!/bin/bash
# The answers of volka-map's completion for a few command lines, in a
# directory of known files: prints each that differs and fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/volka-map.bash-completion"
dir=$(mktemp -d) && cd "$dir" || exit 1
trap 'rm -rf "$dir"' EXIT
touch VOLKA.RPT VOLKA.BAK free.txt
command=volka-map completion=_volka_map
source "$here/completion_check.sh"
check --size --ioports --blocks --facts --no-facts --interrupts --dma --iomem --help -h --version -- -
check --facts -- --f
check --no-facts -- --n
check --interrupts --ioports --iomem -- --i
check --blocks -- --b
check -- --help ''
check -- -h --si
check free.txt -- -- f
check -- -- --s
check --size -- --s
check 1 16 128 -- --size 1
check 2 256 -- --size 2
check VOLKA.RPT VOLKA.BAK -- V
check VOLKA.RPT VOLKA.BAK free.txt -- --size 8 ''
check free.txt -- --ioports f
check free.txt -- --interrupts f
check VOLKA.RPT VOLKA.BAK -- --facts --dma V
check VOLKA.RPT VOLKA.BAK free.txt -- --no-facts --iomem ''
exit $failed
