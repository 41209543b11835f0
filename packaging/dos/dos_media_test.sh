#!/bin/bash
# The floppy image and the zip hold the executable, VMAP.EXE and the
# guide, byte for byte, and nothing else; the image is a 1.44 MB FAT12 disk; the guide is a
# DOS text (CR LF everywhere).
set -euo pipefail
floppy=$(realpath "$1") zip=$(realpath "$2") executable=$(realpath "$3") map=$(realpath "$4")
guide=$(realpath "$5")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$executable")
map_name=$(basename "$map")

[ "$(stat -c %s "$floppy")" -eq 1474560 ] || { echo "$floppy is not 1.44 MB" >&2; exit 1; }
file_type=$(dd if="$floppy" bs=1 skip=54 count=8 2>/dev/null)
[ "$file_type" = "FAT12   " ] || { echo "$floppy: file system '$file_type', not FAT12" >&2; exit 1; }
listing=$(mdir -i "$floppy" -b :: | sed 's|^::/||' | sort)
[ "$listing" = "$(printf '%s\n' "$name" "$map_name" VOLKA.TXT | sort)" ] || { echo "on the floppy: $listing" >&2; exit 1; }
mcopy -i "$floppy" ::"$name" ::"$map_name" ::VOLKA.TXT "$work/"
cmp "$work/$name" "$executable"
cmp "$work/$map_name" "$map"
cmp "$work/VOLKA.TXT" "$guide"

mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
[ "$(ls "$work/zip" | sort)" = "$(printf '%s\n' "$name" "$map_name" VOLKA.TXT | sort)" ] ||
  { echo "in the zip: $(ls "$work/zip")" >&2; exit 1; }
cmp "$work/zip/$name" "$executable"
cmp "$work/zip/$map_name" "$map"
cmp "$work/zip/VOLKA.TXT" "$guide"

# Every line of the guide ends CR LF, the last included.
[ "$(tail -c 2 "$guide" | od -An -tx1 | tr -d ' ')" = "0d0a" ] || { echo "$guide does not end with CR LF" >&2; exit 1; }
bare=$(sed -n '/\r$/!p' "$guide" | wc -l)
[ "$bare" -eq 0 ] || { echo "$guide: $bare lines without CR LF" >&2; exit 1; }
# ASCII only (the same bytes in CP437), and no line wider than the screen.
LC_ALL=C grep -q $'[^\r -~]' "$guide" && { echo "$guide: a byte outside printable ASCII" >&2; exit 1; }
wide=$(tr -d '\r' <"$guide" | awk 'length > 80 { print NR }' | head -1)
[ -z "$wide" ] || { echo "$guide: line $wide is wider than 80 columns" >&2; exit 1; }
echo "floppy and zip: $name, $map_name and VOLKA.TXT"
