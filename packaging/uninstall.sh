#!/bin/sh
# Removes what `cmake --install` put under PREFIX, as the prefix's own list of it says, so what
# was built, installed elsewhere or tested since does not matter. Files of other programs and
# the folders they share stay. An entry that cannot be removed is reported and the rest go on;
# the list then stays, so a second run after a fix finds what is left.
set -u
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 PREFIX (the prefix given to cmake --install, e.g. ~/.local)" >&2
  exit 2
fi
unset CDPATH
prefix=${1%/}
case $prefix in
  "") prefix=/ ;;
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac
list="$prefix/share/tovenal/install_manifest.txt"
if [ ! -f "$list" ]; then
  echo "Nothing of Tovenal is installed in $1: there is no $list." >&2
  exit 1
fi
# Everything is compared by real path, so a folder of the prefix that links elsewhere cannot
# lead a removal outside it.
real_prefix=$(cd -P "$prefix" && pwd -P) || exit 1
inside=${real_prefix%/}

files() {
  if [ "$1" -eq 1 ]; then echo "1 file"; else echo "$1 files"; fi
}

# Removes the folders a removal left empty, up to the prefix and never the prefix itself.
prune() {
  dir=$1
  while [ "$dir" != "$real_prefix" ] && [ "${dir#"$inside"/}" != "$dir" ]; do
    rmdir -- "$dir" 2>/dev/null || return 0
    dir=${dir%/*}
  done
}

removed=0
left=0
cr=$(printf '\r')
# A last line without a line feed is read too, and a CR before the line feed is not part of it.
while IFS= read -r entry || [ -n "$entry" ]; do
  entry=${entry%"$cr"}
  case $entry in
    "" | share/tovenal/install_manifest.txt) continue ;;
    # The list names paths inside the prefix only; anything else is not ours to remove.
    /* | .. | ../* | */.. | */../*)
      echo "left alone, not a path inside the prefix: $entry" >&2
      left=$((left + 1))
      continue ;;
  esac
  case $entry in
    */*) folder=$prefix/${entry%/*} base=${entry##*/} ;;
    *) folder=$prefix base=$entry ;;
  esac
  # A missing folder holds nothing of ours any more.
  real_folder=$(cd -P "$folder" 2>/dev/null && pwd -P) || continue
  if [ "$real_folder" != "$real_prefix" ] && [ "${real_folder#"$inside"/}" = "$real_folder" ]; then
    if [ -e "$real_folder/$base" ] || [ -L "$real_folder/$base" ]; then
      echo "left alone, its folder is $real_folder, outside the prefix: $entry" >&2
      left=$((left + 1))
    fi
    continue
  fi
  path=$real_folder/$base
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    echo "left in place, it is a folder now: $entry" >&2
    left=$((left + 1))
  elif [ -e "$path" ] || [ -L "$path" ]; then
    if error=$(rm -f -- "$path" 2>&1); then
      removed=$((removed + 1))
      prune "$real_folder"
    else
      echo "left in place, it cannot be removed: $entry ($error)" >&2
      left=$((left + 1))
    fi
  fi
done < "$list"

# A theme cache that still names our icons makes GTK look for files that are gone.
update_icon_cache() {
  theme=$real_prefix/share/icons/hicolor
  if [ -f "$theme/icon-theme.cache" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t -f "$theme" ||
      echo "The icon cache of $theme could not be updated; run gtk-update-icon-cache -f -t $theme." >&2
  fi
}

if [ "$left" -gt 0 ]; then
  update_icon_cache
  echo "Removed $(files "$removed") of Tovenal from $1; $left of the listed files stayed (see above), and so does $list." >&2
  exit 1
fi
if ! error=$(rm -f -- "$list" 2>&1); then
  echo "Removed $(files "$removed") of Tovenal from $1, but not its list: $error" >&2
  exit 1
fi
prune "$real_prefix/share/tovenal"
update_icon_cache
echo "Removed $(files $((removed + 1))) of Tovenal from $1."
