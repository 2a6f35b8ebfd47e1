#!/usr/bin/env bash
# Nodes per second of this engine beside Debian's fairymax, gnuchess and phalanx, on the same
# machine in the same run, over the positions of tools/bench.cpp.
#
#   tools/nps_compare.sh [build-dir] [seconds-per-position] [bench-depth]
#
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
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-2}
depth=${3:-8}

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

seconds = int(sys.argv[1])
fens = [line.strip() for line in open(sys.argv[2]) if line.strip()]
velmora_nodes, velmora_time = sys.argv[3].split()
THINK = re.compile(r"^\s*(\d+)\s+([-+]?\d+)\s+(\d+)\s+(\d+)(\s|$)")

def edit_commands(fen):
    board, side = fen.split()[0], fen.split()[1]
    cmds = ["new", "force"]
    if side == "b":
        cmds.append("a2a3")
    cmds += ["edit", "#"]
    white, black = [], []
    for r, row in enumerate(board.split("/")):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
                continue
            sq = "abcdefgh"[f] + str(8 - r)
            (white if ch.isupper() else black).append(ch.upper() + sq)
            f += 1
    return cmds + white + ["c"] + black + ["."]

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
