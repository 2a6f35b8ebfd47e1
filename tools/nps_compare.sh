#!/usr/bin/env bash
# Nodes per second of this engine beside Debian's fairymax, gnuchess and phalanx, on the same
# machine in the same run, over the positions of tools/bench.cpp.
#
#   tools/nps_compare.sh [build-dir] [seconds-per-position] [bench-depth]
#   tools/nps_compare.sh [build-dir] [seconds-per-position] [bench-depth] --paired ROUNDS
#                        [--opponents gnuchess,fairymax,phalanx] [--cpus A,B] [--no-align]
#
# Without --paired (one engine after the other):
# - This engine: build/bench at a fixed depth (default 8), whose total nodes and time give the
#   figure (node counts come from the search itself, time from a steady clock).
# - fairymax, gnuchess and phalanx (apt-get install -y fairymax gnuchess phalanx; they live in
#   /usr/games; phalanx runs without its book and learning, -b- -l-): each
#   position is set up over the XBoard protocol and searched with "post", "st N" (default 2 s)
#   and "go". The node count and the centiseconds of the last thinking line before the engine's
#   move ("depth score time nodes pv", time in centiseconds for all three) are the search's totals.
#   phalanx treats "st" as an average and often moves before the full time; its rate is still
#   the nodes over the centiseconds of its last line.
#   gnuchess (started plainly, then told "xboard") and phalanx take the position with "setboard"; fairymax has no setboard and gets it through
#   "edit" ("#" clears the board, one "Pa2"-style line per man, "c" switches colour, "." ends),
#   after a dummy move a2a3 when black is to move, as XBoard itself does.
#
# With --paired ROUNDS (tools/nps_paired.py; needs taskset): both engines search the same
# position at the same moment, ROUNDS times over all the positions, for each opponent in turn
# (default all three; --opponents picks some), each opponent beside a velmora run of its own.
# - Two CPUs: --cpus A,B, or else the two idlest of those this process may use
#   (os.sched_getaffinity), measured over one second at the start; the output names them. Each
#   engine is pinned to one of them with taskset, and the engines swap CPUs at every position
#   and every round. The script itself keeps to the other CPUs.
# - velmora is build/velmora started as a GUI starts it and driven over the XBoard protocol:
#   "xboard", "protover 2", "new", "force", "setboard FEN", "post", "st N", then "go". It has no
#   option to switch its book or its learning off: it reads the opening book and the learned
#   book beside the path it was started by, so every search starts it through a link in a fresh
#   empty directory (also its working directory), where neither book exists. Its book table is
#   then empty: no book move, and no stored score or learning counter reaches the search. The
#   directory, with the learned book written on "quit", is removed afterwards.
# - The opponent is set up as without --paired. Once both are set up, both get "go" at once,
#   10 ms after the wall clock's second turns (--no-align: at whatever moment). velmora's clock
#   is the time of day in whole seconds; with "st 2" it starts no new iteration once its clock
#   has turned once and stops when it has turned twice, so a search started at a random moment
#   lasts anywhere from a few milliseconds to two seconds. Started just after the turn it lasts
#   one to two seconds, as gnuchess's does two.
# - Rate of each engine: the nodes of its last thinking line before its move over the time from
#   "go" to the arrival of that line, both engines timed by this script on one monotonic clock.
#   The engines' own time fields are printed too (cs): velmora's clock counts whole seconds
#   (its time field is 0, 100, 200 ...) and cannot time a search of one or two seconds; for
#   the opponents the two times agree within a few milliseconds.
# - What is counted: velmora's thinking lines print node_count, the count of every node of the
#   alpha-beta and quiescence searches (once per node; a leaf handed to quiescence counts there),
#   the same counter build/bench totals. The run checks it: a line of depth d must lie above
#   build/bench's count for that position at depth d-1 and at most at its count at depth d
#   (d up to bench-depth, default 8), and every depth from 2 on must print a line. The
#   opponents' counts are the nodes their own thinking lines print, by their own rules
#   (gnuchess prints them in steps of 10000).
# - Output: per round and position both engines' nodes, own time field, time, rate and CPU use
#   (CPU time of the engine from "go" to its move over that wall time: below 100% when
#   something else ran on its CPU; the round line gives its range over the searches of 0.5 s
#   or more, as CPU time comes in clock ticks), and the ratio velmora/opponent; per round the
#   totals ratio (all nodes over all the time of each engine, over the positions where both
#   printed a thinking line; this weights the positions by each engine's own times) and the
#   median and geometric mean of the position ratios; over the rounds the totals ratios and
#   the geometric means with their median, minimum and maximum; the load (uptime) at start and
#   end. A search that prints no thinking line, or brings no move within 4 x N + 10 seconds
#   (the engine is then killed), leaves that position out, and says so. Every engine runs in a
#   process group of its own, is killed if it outlives "quit" by 3 s, and (with setpriv) gets
#   SIGKILL when the script dies.
set -euo pipefail
cd "$(dirname "$0")/.."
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
  exec python3 tools/nps_paired.py --build "$build" --seconds "$seconds" --check-depth "$depth" \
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

grep -o '"[^"]*/[^"]* [wb] [^"]*"' tools/bench.cpp | tr -d '"' > /tmp/nps_compare_fens.$$
trap 'rm -f /tmp/nps_compare_fens.$$' EXIT

python3 - "$seconds" "/tmp/nps_compare_fens.$$" "$velmora_total" <<'PY'
import re, subprocess, sys, threading, time

sys.path.insert(0, "tools")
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
