#!/usr/bin/env bash
# One run, one machine: every speed figure of the engine beside the programs it is measured
# against, with the ratios (the search beside fairymax, gnuchess and phalanx, perft beside
# stockfish, callgrind's instructions per bench node, start-up and memory). docs/performance.md
# says what each part measures.
#
#   tools/perf/speed_report.sh [build-dir] [seconds-per-position] [bench-depth] [callgrind-depth]
#
#   defaults: build, 2 s, depth 8, callgrind depth 6 (0 skips the profile)
#   BASELINE=<other build dir> also profiles that build's bench, for a before/after table.
#
# Needs: apt-get install -y fairymax gnuchess phalanx stockfish valgrind python3
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${2:-2}
depth=${3:-8}
cg_depth=${4:-6}

for exe in "$build/bench" "$build/perft" "$build/velmora"; do
  [ -x "$exe" ] || { echo "missing $exe: build the engine, bench and perft first" >&2; exit 1; }
done

scratch=$(mktemp -d /tmp/speed_report.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# How the build was made: the settings that change the generated code.
if [ -f "$build/CMakeCache.txt" ]; then
  echo "######## build: $(grep -E '^(CMAKE_BUILD_TYPE|VELMORA_PGO|VELMORA_PIE|VELMORA_POPCNT):' "$build/CMakeCache.txt" |
    sed 's/:[A-Z]*=/=/' | tr '\n' ' ')profile $([ -f "$build/pgo-profile.stamp" ] && echo used || echo none)"
  echo
fi

echo "######## search: nodes per second"
tools/perf/nps_compare.sh "$build" "$seconds" "$depth"

echo
echo "######## perft: leaves per second beside stockfish"
tools/perf/perft_speed.sh "$build"

profile() {  # build-dir label
  local out="$scratch/callgrind.$2"
  local nodes
  nodes=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$1/bench" "$cg_depth" 2>/dev/null |
    awk '/^signature/ {print $2}')
  local instructions
  instructions=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  echo "== $2 ($1/bench $cg_depth): $instructions instructions, $nodes nodes," \
    "$(awk -v i="$instructions" -v n="$nodes" 'BEGIN { printf "%.0f", i / n }') per node"
  echo "   where they go (self cost):"
  callgrind_annotate --inclusive=no "$out" 2>/dev/null | python3 -c '
import re, sys
go, n = False, 0
for line in sys.stdin:
    if "file:function" in line:
        go = True
        continue
    m = re.match(r"\s*([\d,]+) \(\s*([\d.]+)%\)\s+(\S.*?)(?: \[[^]]*\])?$", line)
    if go and m and n < 15:
        where = re.sub(r"^.*/", "", m.group(3).split(":")[0])
        func = m.group(3).split(":", 1)[1] if ":" in m.group(3) else m.group(3)
        print("   %15s %6s%%  %s%s" % (m.group(1), m.group(2), func,
                                       "" if where == "???" else "  (%s)" % where))
        n += 1
'
}

if [ "$cg_depth" != 0 ]; then
  echo
  echo "######## callgrind: instructions per bench node"
  if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
    [ -n "${BASELINE:-}" ] && profile "$BASELINE" baseline
    profile "$build" current
  else
    echo "valgrind is not installed (apt-get install -y valgrind)"
  fi
fi

echo
echo "######## start-up and memory"
cp "$build/velmora" "$scratch/velmora"
[ -f data/Lorvan.bk ] && cp data/Lorvan.bk "$scratch/Lorvan.bk"
python3 - "$scratch/velmora" <<'PY'
import os, statistics, subprocess, sys, time

exe = sys.argv[1]
where = os.path.dirname(exe)
learned = os.path.join(where, "learnch_p_100.dat")

def start_ms():
    t = time.perf_counter()
    p = subprocess.Popen([exe], cwd=where, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    for line in p.stdout:
        if "feature done=1" in line:
            break
    ms = (time.perf_counter() - t) * 1000
    p.stdin.write("quit\n")
    p.stdin.close()
    p.wait()
    return ms

def series(fresh, n=15):
    runs = []
    for _ in range(n):
        if fresh and os.path.exists(learned):
            os.remove(learned)
        runs.append(start_ms())
    return runs

spawn = []
for _ in range(15):
    t = time.perf_counter()
    subprocess.run(["/bin/true"])
    spawn.append((time.perf_counter() - t) * 1000)
fresh = series(True)
kept = series(False)
print("start-up to feature done=1 (median / min of 15, process start included, /bin/true takes %.1f ms):"
      % statistics.median(spawn))
print("  shipped book, no learned book     %6.1f / %6.1f ms   (target < 50 ms)" %
      (statistics.median(fresh), min(fresh)))
print("  learned book of the shipped book  %6.1f / %6.1f ms   (target < 20 ms, %d bytes)" %
      (statistics.median(kept), min(kept), os.path.getsize(learned)))

p = subprocess.Popen([exe], cwd=where, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
for line in ["protover 2", "new", "force",
             "setboard r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 1",
             "st 2", "go"]:
    p.stdin.write(line + "\n")
    p.stdin.flush()
for line in p.stdout:
    if line.startswith("move "):
        break
hwm = [l for l in open("/proc/%d/status" % p.pid) if l.startswith(("VmHWM", "VmRSS"))]
p.stdin.write("quit\n")
p.stdin.close()
p.wait()
print("resident memory after a 2 s search: " + ", ".join(" ".join(l.split()) for l in hwm) +
      "   (target <= 40 MiB = 40960 kB)")
PY
