#!/bin/sh
# Removes what `cmake --install` put under PREFIX, as the prefix's own list of it says, so what
# was built, installed elsewhere or tested since does not matter. Files of other programs and
# the folders they share stay.
set -eu
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 PREFIX (the prefix given to cmake --install, e.g. ~/.local)" >&2
  exit 2
fi
prefix=${1%/}
list="$prefix/share/tovenal/install_manifest.txt"
if [ ! -f "$list" ]; then
  echo "Nothing of Tovenal is installed in $1: there is no $list." >&2
  exit 1
fi
removed=0
refused=0
while IFS= read -r entry; do
  case "$entry" in
    "" | share/tovenal/install_manifest.txt) continue ;;
    # The list names paths inside the prefix only; anything else is not ours to remove.
    /* | .. | ../* | */.. | */../*)
      echo "left alone, not a path inside the prefix: $entry" >&2
      refused=$((refused + 1))
      continue ;;
  esac
  if [ -e "$prefix/$entry" ] || [ -L "$prefix/$entry" ]; then
    rm -f -- "$prefix/$entry"
    removed=$((removed + 1))
  fi
done < "$list"
if [ "$refused" -gt 0 ]; then
  echo "Removed $removed files of Tovenal from $1; $list names $refused paths outside it and stays." >&2
  exit 1
fi
rm -f -- "$list"
rmdir -- "$prefix/share/tovenal" 2>/dev/null || true
echo "Removed $((removed + 1)) files of Tovenal from $1."
