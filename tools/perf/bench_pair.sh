#!/usr/bin/env bash
# Search speed of two builds side by side: runs build-a/bench and build-b/bench in turn
# (a b a b ...) and prints each pair's nodes per second and their ratio, then the median and the
# range of the ratios. Taking the ratio pair by pair keeps it meaningful on a machine whose load
# drifts; both builds must print the same signature (the same search).
#
#   tools/perf/bench_pair.sh build-a build-b [pairs, default 5] [bench depth, default 8]
set -euo pipefail
cd "$(dirname "$0")/../.."
a=${1:?usage: tools/perf/bench_pair.sh build-a build-b [pairs] [depth]}
b=${2:?usage: tools/perf/bench_pair.sh build-a build-b [pairs] [depth]}
pairs=${3:-5}
depth=${4:-8}
for dir in "$a" "$b"; do
  [ -x "$dir/bench" ] || { echo "missing $dir/bench: build it first" >&2; exit 1; }
done

run() {  # build-dir -> "nodes-per-second signature"
  "$1/bench" "$depth" | awk '/^total/ {nps = $4} /^signature/ {sig = $2} END {print nps, sig}'
}

ratios=()
for ((i = 1; i <= pairs; i++)); do
  read -r nps_a sig_a < <(run "$a")
  read -r nps_b sig_b < <(run "$b")
  if [ "$sig_a" != "$sig_b" ]; then
    echo "the signatures differ: $a $sig_a, $b $sig_b" >&2
    exit 1
  fi
  ratio=$(awk -v x="$nps_a" -v y="$nps_b" 'BEGIN { printf "%.3f", x / y }')
  ratios+=("$ratio")
  printf 'pair %d: %s %9s nodes/s   %s %9s nodes/s   ratio %s\n' "$i" "$a" "$nps_a" "$b" "$nps_b" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk -v a="$a" -v b="$b" -v d="$depth" '
  { r[NR] = $1 }
  END { printf "bench %d, %s / %s nodes per second: median %.3f, min %.3f, max %.3f over %d pairs\n",
               d, a, b, (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), r[1], r[NR], NR }'
