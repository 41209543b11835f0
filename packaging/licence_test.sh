#!/bin/bash
# The package's copyright file is machine-readable and carries the licence
# of LICENSE word for word, under the name DEP-5 gives it; the DOS guide
# names it too.
set -euo pipefail
top=$(realpath "$1")
copyright=$top/packaging/copyright
fail() { echo "$*" >&2; exit 1; }
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "$copyright: not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "$copyright: no Expat (MIT) licence"
holder=$(sed -n 's/^Copyright (c) //p' "$top/LICENSE")
[ -n "$holder" ] || fail "LICENSE names no holder"
grep -qx "Copyright: $holder" "$copyright" || fail "$copyright does not name '$holder'"
# The licence paragraph's text, each line indented once, " ." for a blank.
licence=$(sed -n '/^License: Expat$/,/^$/p' "$copyright" | sed '1d; /^$/d; s/^ //; s/^\.$//')
[ "$licence" = "$(sed '1,4d' "$top/LICENSE")" ] || fail "$copyright: the licence text is not LICENSE's"
grep -q "MIT licence" "$top/packaging/dos/VOLKA.TXT" || fail "VOLKA.TXT names no licence"
echo "licence: $holder, Expat"
