#!/bin/bash
# The depth each search mode reaches in a fixed time in the bench positions (src/driver/bench.cpp):
# one UCI "go movetime" per position and mode, a fresh engine each, the last "info depth" counted.
#
#   tools/perf/depth_in_time.sh [build-dir] [milliseconds]
#
# Prints a line per mode with the depth in each position and their mean.
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
ms=${2:-1000}
engine="$build/velmora"
[ -x "$engine" ] || { echo "no engine at $engine (build it first)" >&2; exit 1; }
engine=$(realpath "$engine")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fens="$work/positions"
grep -o '"[^"]*/[^"]* [wb] [^"]*"' src/driver/bench.cpp | tr -d '"' > "$fens" ||
  { echo "no bench positions found in src/driver/bench.cpp" >&2; exit 1; }

for mode in classic strong; do
  depths=()
  while IFS= read -r fen; do
    last=$(
      {
        printf 'uci\nsetoption name Search value %s\n' "$mode"
        printf 'setoption name Learning value false\nsetoption name OwnBook value false\n'
        printf 'isready\nposition fen %s\ngo movetime %s\n' "$fen" "$ms"
        sleep "$(awk -v ms="$ms" 'BEGIN { printf "%.2f", ms / 1000 + 1 }')"
        printf 'quit\n'
      } | (cd "$work" && HOME="$work" "$engine") | grep '^info depth' | tail -n 1
    )
    depths+=("$(awk '{ print $3 }' <<<"$last")")
  done < "$fens"
  printf '%s %s mean %s\n' "$mode" "${depths[*]}" \
    "$(printf '%s\n' "${depths[@]}" | awk '{ s += $1 } END { printf "%.1f", s / NR }')"
done
