#!/bin/bash
# The answers of volka-map's completion for a few command lines, in a
# directory of known files: prints each that differs and fails.
set -u
source "$(dirname "$0")/volka-map.bash-completion"
dir=$(mktemp -d) && cd "$dir" || exit 1
trap 'rm -rf "$dir"' EXIT
touch VOLKA.RPT VOLKA.BAK free.txt
failed=0
check() {  # expected-words... -- command-line-words...
  local expected=() line=()
  while [ "$1" != -- ]; do expected+=("$1"); shift; done
  shift
  line=("$@")
  COMP_WORDS=(volka-map "${line[@]}")
  COMP_CWORD=${#line[@]}
  COMPREPLY=()
  _volka_map
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  want=$(printf '%s\n' "${expected[@]}" | sort | xargs)
  if [ "$got" != "$want" ]; then
    echo "volka-map ${line[*]}<TAB>: got '$got', want '$want'"
    failed=1
  fi
}
check --size --ioports --help -h --version -- -
check --size -- --s
check 1 16 128 -- --size 1
check 2 256 -- --size 2
check VOLKA.RPT VOLKA.BAK -- V
check VOLKA.RPT VOLKA.BAK free.txt -- --size 8 ''
check free.txt -- --ioports f
exit $failed
