#!/usr/bin/env bash
# Builds the engine twice (optimised release build in build/, AddressSanitizer and
# UndefinedBehaviorSanitizer build in build-san/) and runs every unit and protocol test in both;
# then the threaded tests in a ThreadSanitizer build (build-tsan/).
# A warning fails the build (VELMORA_WERROR=OFF in the environment lets it pass). With
# VELMORA_CLANG=1 a third build with clang++ in build-clang/ runs every test as well.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
werror=${VELMORA_WERROR:-ON}

echo "== release build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR="$werror"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== sanitizer build (build-san/)"
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
  -DVELMORA_WERROR="$werror"
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure --no-tests=error -j "$jobs"

# The threaded tests (the strong search's helper threads, in process and through the engine)
# once more under ThreadSanitizer: any report fails them.
echo "== thread sanitizer build (build-tsan/), threaded tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON \
  -DVELMORA_WERROR="$werror"
cmake --build build-tsan -j "$jobs" --target velmora search_tests driver_tests
TSAN_OPTIONS=halt_on_error=1:exitcode=66 build-tsan/search_tests --gtest_filter='ThreadsTest.*'
TSAN_OPTIONS=halt_on_error=1:exitcode=66 build-tsan/driver_tests --gtest_filter='ThreadsSession.*:XboardPonder.*'

if [ "${VELMORA_CLANG:-0}" = 1 ]; then
  echo "== clang build (build-clang/)"
  cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_WERROR="$werror"
  cmake --build build-clang -j "$jobs"
  ctest --test-dir build-clang --output-on-failure --no-tests=error -j "$jobs"
  echo "== all tests passed in the three builds"
else
  echo "== all tests passed in both builds"
fi
