#!/usr/bin/env bash
# Perft speed of the engine's own move tree beside Debian's stockfish on the same positions, in
# one run: leaf nodes per second for the start position to depth 6 and Kiwipete to depth 5.
# Stockfish counts all four promotion pieces, so the counts differ a little; compare the speeds.
#
# Usage: tools/perf/perft_speed.sh [build directory holding perft, default build]
#   needs /usr/games/stockfish (apt-get install -y stockfish)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
perft="$build/perft"
stockfish=${STOCKFISH:-/usr/games/stockfish}
[ -x "$perft" ] || { echo "no $perft: build the perft target first" >&2; exit 1; }
[ -x "$stockfish" ] || { echo "no $stockfish: apt-get install -y stockfish" >&2; exit 1; }

now() { date +%s.%N; }
# a / b with the given number of decimals.
div() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { printf "%.*f", d, (b > 0 ? a / b : 0) }'; }

stockfish_perft() {  # fen depth -> "nodes seconds"
  local t0 t1 nodes
  t0=$(now)
  nodes=$(printf 'position fen %s 0 1\ngo perft %d\nquit\n' "$1" "$2" | "$stockfish" |
    sed -n 's/^Nodes searched: //p')
  t1=$(now)
  echo "$nodes $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')"
}

run_case() {
  local name=$1 fen=$2 depth=$3
  local t0 t1 ours ours_time sf sf_nodes sf_time base
  t0=$(now)
  ours=$("$perft" "$fen" "$depth" 2>/dev/null | tail -n 1)
  t1=$(now)
  ours_time=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  # Stockfish's start-up (network and hash set-up) is measured with a depth-1 run and taken off.
  base=$(stockfish_perft "$fen" 1 | cut -d' ' -f2)
  sf=$(stockfish_perft "$fen" "$depth")
  sf_nodes=${sf%% *}
  sf_time=$(awk -v a="${sf##* }" -v b="$base" 'BEGIN { printf "%.3f", a - b }')
  local ours_mps sf_mps
  ours_mps=$(awk -v n="$ours" -v t="$ours_time" 'BEGIN { printf "%.1f", n / t / 1e6 }')
  sf_mps=$(awk -v n="$sf_nodes" -v t="$sf_time" 'BEGIN { printf "%.1f", n / t / 1e6 }')
  printf '%-9s depth %d  velmora %10s leaves %7.2f s %6.1f M/s   stockfish %10s leaves %6.2f s %6.1f M/s   ratio %.2f\n' \
    "$name" "$depth" "$ours" "$ours_time" "$ours_mps" "$sf_nodes" "$sf_time" "$sf_mps" "$(div "$ours_mps" "$sf_mps" 3)"
}

run_case start "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -" 6
run_case kiwipete "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -" 5
