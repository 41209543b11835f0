#!/bin/bash
# The completion's answers for a few command lines: prints each that
# differs from what is expected and fails.
set -u
source "$(dirname "$0")/volka.bash-completion"
failed=0
check() {  # expected-words... -- command-line-words...
  local expected=() line=()
  while [ "$1" != -- ]; do expected+=("$1"); shift; done
  shift
  line=("$@")
  COMP_WORDS=(volka "${line[@]}")
  COMP_CWORD=${#line[@]}
  COMPREPLY=()
  _volka
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  want=$(printf '%s\n' "${expected[@]}" | sort | xargs)
  if [ "$got" != "$want" ]; then
    echo "volka ${line[*]}<TAB>: got '$got', want '$want'"
    failed=1
  fi
}
check FREE -- fr
check FREE -- FR
check R REPORT RESET RPT RST -- r
check S SAMPLE STATUS -- s
check M0 M1 M2 M3 -- m
check -- M2 m              # a method only as the first word
check FREE -- M2 F
check --help --version -- -
check --version -- --v
check -- 0x3F
check FREE USED SAMPLE TSR S REPORT RPT R RESET RST Z STATUS I UNLOAD U HELP M0 M1 M2 M3 -- ''
exit $failed
