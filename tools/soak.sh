#!/usr/bin/env bash
# Long runs of the engine and memory checks, on a release build:
#   1. self-play games through pipes (tools/soak.mjs games), every move checked by chess.js, the
#      exit status and standard error of every run, and the learned book checked after every game
#      with build/book_check (it must load to its end, every key must fit, it must never shrink);
#   2. the same with two engines at a time in one directory (tools/soak.mjs shared);
#   3. SIGKILL at random moments, many inside the save on "quit" (tools/soak.mjs kill): the book
#      on disk must always be the old file or a complete new one;
#   4. every unit test executable under valgrind memcheck, and the engine itself for a first start
#      (text book) and a second start (learned book): no errors and no leaks; blocks reachable from
#      the engine's globals until exit are fine (cmake/valgrind.supp explains the one exception).
#
#   tools/soak.sh [--games N] [--shared N] [--kills N] [--jobs J] [--plies P] [--build DIR]
#                 [--no-valgrind] [--only-valgrind]
# Defaults: 500 games, 100 shared games, 200 kills, 6 jobs, games of at most 24 plies, build dir
# build-soak. Each game costs about half a second per searched ply (the smallest budget is one
# second on a clock that ticks in whole seconds), so the defaults take about 20 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

games=500 shared=100 kills=200 jobs=6 plies=24 build=build-soak valgrind=1 soak=1
while [ $# -gt 0 ]; do
  case "$1" in
    --games) games=$2; shift 2 ;;
    --shared) shared=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --plies) plies=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-valgrind) valgrind=0; shift ;;
    --only-valgrind) soak=0; shift ;;
    *) echo "soak.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
build=$(cd "$build" && pwd)
targets=(velmora book_check make_learned_book)
if [ "$valgrind" = 1 ]; then
  for d in tests/*/; do targets+=("$(basename "$d")_tests"); done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
[ -d tools/node_modules/chess.js ] || (cd tools && npm ci --no-audit --no-fund)

status=0
work=$(mktemp -d /tmp/velmora-soak-XXXXXX)
echo "== soak scratch directory: $work"
if [ "$soak" = 1 ]; then
  node tools/soak.mjs games --games "$games" --jobs "$jobs" --plies "$plies" --build "$build" --work "$work" || status=1
  node tools/soak.mjs shared --games "$shared" --jobs "$jobs" --plies "$plies" --build "$build" --work "$work" || status=1
  node tools/soak.mjs kill --games "$kills" --jobs "$jobs" --build "$build" --work "$work" || status=1
fi

if [ "$valgrind" = 1 ]; then
  if ! command -v valgrind >/dev/null 2>&1; then
    echo "soak.sh: valgrind is missing (Debian: apt-get install valgrind)" >&2
    exit 2
  fi
  memcheck=(valgrind --quiet --child-silent-after-fork=yes --error-exitcode=99 --leak-check=full
            --errors-for-leak-kinds=definite,indirect,possible
            --suppressions="$PWD/cmake/valgrind.supp")
  echo "== valgrind memcheck"
  vg_dir="$work/valgrind"
  mkdir -p "$vg_dir"
  pids=()
  for d in tests/*/; do
    t=$(basename "$d")_tests
    [ -x "$build/$t" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    ( cd "$vg_dir" && "${memcheck[@]}" --log-file="$vg_dir/$t.vg" "$build/$t" --gtest_brief=1 \
        >"$vg_dir/$t.out" 2>&1 ) &
    pids+=("$!:$t")
  done
  # The engine: a first start reads the shipped book, the second the learned book it wrote.
  engine_dir="$vg_dir/engine"
  mkdir -p "$engine_dir"
  ln -sf "$build/velmora" "$engine_dir/velmora"
  cp data/Lorvan.bk "$engine_dir/"
  session='new\nst 1\ne2e4\nforce\nd2d4\ng8f6\ngo\nsetboard 8/8/8 w\nundo\nredo\nscore\ndeb\nquit\n'
  for run in first second; do
    if (cd "$engine_dir" && printf "$session" | "${memcheck[@]}" --log-file="$vg_dir/engine-$run.vg" \
          ./velmora >/dev/null 2>&1); then
      echo "engine ($run start): clean"
    else
      echo "engine ($run start): memcheck errors, see $vg_dir/engine-$run.vg"; status=1
    fi
  done
  for entry in "${pids[@]}"; do
    pid=${entry%%:*}; t=${entry#*:}
    if wait "$pid"; then
      echo "$t: clean ($(grep -E '\[  PASSED  \]' "$vg_dir/$t.out" | tail -1))"
    else
      echo "$t: memcheck errors or failed tests, see $vg_dir/$t.vg and $vg_dir/$t.out"; status=1
    fi
  done
fi

[ "$status" = 0 ] && echo "== soak: all checks passed" || echo "== soak: FAILURES (see above)"
exit $status
