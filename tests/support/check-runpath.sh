#!/usr/bin/env bash
# check-runpath.sh <build folder> <program that must be among the files checked>
#
# Fails when a program or shared library in the build folder carries an empty entry in its
# RUNPATH or RPATH: the loader reads an empty entry as the current working folder, so a
# library planted wherever the program is started from would run inside it.
set -euo pipefail
root=$1
must=$2
checked=0
found_program=0
bad=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  [ "$file" -ef "$must" ] && found_program=1
  paths=$(LC_ALL=C readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p') || true
  [ -n "$(LC_ALL=C readelf -d "$file" 2>/dev/null | grep -E '\((RUNPATH|RPATH)\)')" ] || continue
  case ":$paths:" in
    *::*)
      echo "empty search path entry in $file: [$paths]"
      bad=1
      ;;
  esac
done < <(find "$root" -name CMakeFiles -prune -o -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
echo "checked $checked ELF files"
if [ "$found_program" -ne 1 ]; then
  echo "the program $must was not among them"
  exit 1
fi
exit $bad
