# The check of a completion's answers, sourced by the completion tests:
# `check expected-words... -- command-line-words...` runs the completion
# function $completion for $command with that line and, when the answers
# differ from the expected words (in any order), prints both and sets
# failed=1.
failed=0
check() {
  local expected=() line=()
  while [ "$1" != -- ]; do expected+=("$1"); shift; done
  shift
  line=("$@")
  COMP_WORDS=("$command" "${line[@]}")
  COMP_CWORD=${#line[@]}
  COMPREPLY=()
  "$completion"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  want=$(printf '%s\n' "${expected[@]}" | sort | xargs)
  if [ "$got" != "$want" ]; then
    echo "$command ${line[*]}<TAB>: got '$got', want '$want'"
    failed=1
  fi
}
