#!/bin/bash
# The answers of volka-capture's completion for a few command lines:
# prints each that differs and fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/volka-capture.bash-completion"
dir=$(mktemp -d) && cd "$dir" || exit 1
trap 'rm -rf "$dir"' EXIT
touch VOLKA.RPT this-pc.profile
command=volka-capture completion=_volka_capture
source "$here/completion_check.sh"
check --reads --help -h --version -- -
check --reads -- --r
check --help -- --h
check 1 16 128 -- --reads 1
check 2 256 -- --reads 2
check -- ''                 # FIRST is a number: no file, no word
check -- --reads 8 0x3F8 ''
check -- t
check -- --version -
check -- -h --r
check --reads -- 0x300 --re
exit $failed
