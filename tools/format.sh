#!/usr/bin/env bash
# Formats the C++ sources (src/, tests/, tools/*.cpp, tools/trainer/, fuzz/) by the style in .clang-format.
#
#   tools/format.sh            rewrites every file that the style would change
#   tools/format.sh --check    changes nothing: names each file that would change and exits 1
#                              if there is one, 0 if there is none
#   tools/format.sh --diff     the same as --check, with the changes as unified diffs
#
# The style is written for Debian 12's clang-format (version 14); other versions may lay out a
# few constructs differently. CLANG_FORMAT=path chooses the program.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=write
case ${1:-} in
  '') ;;
  --check) mode=check ;;
  --diff) mode=diff ;;
  *) echo "usage: tools/format.sh [--check | --diff]" >&2; exit 2 ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format.sh: $clang_format is missing (Debian: apt-get install clang-format)" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  { find src tests fuzz -path fuzz/corpus -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0
    find tools -maxdepth 1 -type f -name '*.cpp' -print0
    find tools/trainer -type f \( -name '*.cpp' -o -name '*.h' \) -print0; } | LC_ALL=C sort -z)

if [ "$mode" = write ]; then
  "$clang_format" -i --style=file "${files[@]}"
  echo "format.sh: ${#files[@]} files formatted"
  exit 0
fi

changed=0
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
    changed=$((changed + 1))
    if [ "$mode" = diff ]; then
      "$clang_format" --style=file "$f" | diff -u --label "a/$f" --label "b/$f" "$f" - || true
    else
      echo "$f"
    fi
  fi
done
if [ "$changed" -gt 0 ]; then
  echo "format.sh: $changed of ${#files[@]} files would change (tools/format.sh formats them)" >&2
  exit 1
fi
echo "format.sh: all ${#files[@]} files are formatted"
