#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for a bounded time, several at once, starting from the seed corpora in fuzz/corpus/.
#
#   tools/fuzz.sh [seconds per target, default 60] [target ...]
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (targets run at once, default 5),
# VELMORA_WERROR=ON to fail the build on any warning.
# The corpora grow in $FUZZ_BUILD_DIR/corpus/<target> (the seeds in git stay small); anything the
# fuzzer finds lands in $FUZZ_BUILD_DIR/artifacts/<target>/ and fails the run (a crash, a leak,
# a sanitizer report, a broken invariant, a timeout or running out of memory). Prints the
# executions of each target and their total.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-5}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is missing (Debian: apt-get install clang libclang-rt-dev)" >&2
  exit 2
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_WERROR="${VELMORA_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local t=$1
  local corpus="$build/corpus/$t" artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  # -timeout: an input that runs this long counts as a hang; -max_len keeps command scripts short.
  # The command loop searches without a clock (to a fixed depth of two plies), and in a crowded
  # made-up position with many checks the quiescence search alone can take 20 s under the
  # sanitizers, so it gets a minute.
  local timeout=10
  [ "$t" = fuzz_command_loop ] && timeout=60
  "$build/$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$build/$t.log" 2>&1
}

mkdir -p "$build"
# Findings of this run are the artifacts newer than this mark; "slow-unit" files only note inputs
# that took long and are no failure.
marker="$build/.fuzz-run-start"
touch "$marker"
pids=()
status=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$t" &
  pids+=("$!:$t")
done
failed=()
for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  t=${entry#*:}
  if ! wait "$pid"; then failed+=("$t"); fi
done

total=0
for t in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
  runs=${runs:-0}
  found=$(find "$build/artifacts/$t" -type f ! -name 'slow-unit-*' -newer "$marker" | wc -l)
  printf '%-20s %12d executions  %d findings\n' "$t" "$runs" "$found"
  total=$((total + runs))
  if [ "$found" -gt 0 ]; then failed+=("$t"); fi
done
printf '%-20s %12d executions in %s s per target\n' "total" "$total" "$seconds"

if [ ${#failed[@]} -gt 0 ]; then
  printf 'fuzz.sh: failures in: %s (see %s/<target>.log and %s/artifacts/)\n' \
    "$(printf '%s\n' "${failed[@]}" | sort -u | tr '\n' ' ')" "$build" "$build" >&2
  status=1
fi
exit $status
