#!/usr/bin/env bash
# Nodes per second of this engine beside Debian's fairymax, gnuchess and phalanx, on the same
# machine in the same run, over the bench positions (src/driver/bench.cpp): one engine after the
# other, or with --paired (nps_paired.py) both on the same position at the same moment, each on a
# CPU of its own. docs/performance.md says what is measured and how.
#
#   tools/perf/nps_compare.sh [build-dir] [seconds-per-position] [bench-depth]
#   tools/perf/nps_compare.sh [build-dir] [seconds-per-position] [bench-depth] --paired ROUNDS
#                             [--opponents gnuchess,fairymax,phalanx] [--cpus A,B] [--no-align]
#
# Needs python3, and apt-get install -y fairymax gnuchess phalanx (taskset for --paired).
set -euo pipefail
cd "$(dirname "$0")/../.."
positional=()
paired=""
paired_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --paired) paired=${2:-}; shift $(($# > 1 ? 2 : 1)) ;;
    --opponents | --cpus) paired_options+=("$1" "${2:-}"); shift $(($# > 1 ? 2 : 1)) ;;
    --no-align) paired_options+=("$1"); shift ;;
    --*) echo "unknown option $1" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
build=${positional[0]:-build}
seconds=${positional[1]:-2}
depth=${positional[2]:-8}

if [ -n "$paired" ] || [ ${#paired_options[@]} -gt 0 ]; then
  case $paired in
    '' | *[!0-9]*) echo "--paired needs a number of rounds" >&2; exit 2 ;;
  esac
  exec python3 tools/perf/nps_paired.py --build "$build" --seconds "$seconds" --check-depth "$depth" \
    --rounds "$paired" "${paired_options[@]}"
fi

for exe in "$build/bench" /usr/games/fairymax /usr/games/gnuchess /usr/games/phalanx; do
  [ -x "$exe" ] || { echo "missing $exe (build the bench; apt-get install -y fairymax gnuchess phalanx)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

echo "== machine: $(nproc) cpus, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "== velmora: bench depth $depth"
bench_out=$("$build/bench" "$depth")
echo "$bench_out"
velmora_total=$(echo "$bench_out" | awk '/^total/ {print $2, $3}')

fens=$(mktemp /tmp/nps_compare_fens.XXXXXX)
trap 'rm -f "$fens"' EXIT
grep -o '"[^"]*/[^"]* [wb] [^"]*"' src/driver/bench.cpp | tr -d '"' > "$fens" ||
  { echo "no bench positions found in src/driver/bench.cpp" >&2; exit 1; }

python3 - "$seconds" "$fens" "$velmora_total" <<'PY'
import re, subprocess, sys, threading, time

sys.path.insert(0, "tools/perf")
from nps_paired import edit_commands  # fairymax's set-up through "edit"

seconds = int(sys.argv[1])
fens = [line.strip() for line in open(sys.argv[2]) if line.strip()]
velmora_nodes, velmora_time = sys.argv[3].split()
THINK = re.compile(r"^\s*(\d+)\s+([-+]?\d+)\s+(\d+)\s+(\d+)(\s|$)")

def search(cmd, setup, fen):
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, bufsize=1)
    def send(line):
        p.stdin.write(line + "\n")
        p.stdin.flush()
    send("xboard")
    send("protover 2")
    time.sleep(0.3)
    for line in setup(fen):
        send(line)
    for line in ["easy", "post", "st %d" % seconds, "go"]:
        send(line)
    last = None
    deadline = time.time() + seconds * 4 + 10
    timer = threading.Timer(seconds * 4 + 10, p.kill)
    timer.start()
    for line in p.stdout:
        m = THINK.match(line)
        if m:
            last = (int(m.group(4)), int(m.group(3)))
        if line.startswith("move ") or line.startswith("My move is"):
            break
        if time.time() > deadline:
            break
    timer.cancel()
    try:
        send("quit")
    except BrokenPipeError:
        pass
    try:
        p.wait(timeout=3)
    except subprocess.TimeoutExpired:
        p.kill()
    return last

engines = [
    ("fairymax", ["/usr/games/fairymax"], edit_commands),
    ("gnuchess", ["/usr/games/gnuchess"],
     lambda fen: ["new", "force", "setboard " + fen]),
    ("phalanx", ["/usr/games/phalanx", "-b-", "-l-"],
     lambda fen: ["new", "force", "setboard " + fen]),
]
totals = {}
print("== %d positions, st %d for fairymax, gnuchess and phalanx" % (len(fens), seconds))
print("%3s %-9s %12s %8s %10s" % ("#", "engine", "nodes", "cs", "nodes/s"))
for i, fen in enumerate(fens, 1):
    for name, cmd, setup in engines:
        r = search(cmd, setup, fen)
        if r is None:
            print("%3d %-9s no thinking line" % (i, name))
            continue
        nodes, cs = r
        t = totals.setdefault(name, [0, 0])
        t[0] += nodes
        t[1] += cs
        print("%3d %-9s %12d %8d %10.0f" % (i, name, nodes, cs, nodes * 100.0 / cs if cs else 0))
print("== summary (nodes per second)")
velmora_nps = int(velmora_nodes) / float(velmora_time)
print("velmora   %10.0f  (bench: %s nodes in %s s)" % (velmora_nps, velmora_nodes, velmora_time))
for name, (nodes, cs) in totals.items():
    nps = nodes * 100.0 / cs if cs else 0
    print("%-9s %10.0f  (%d nodes in %.2f s)  velmora/%s %.2f" %
          (name, nps, nodes, cs / 100.0, name, velmora_nps / nps if nps else 0))
PY
