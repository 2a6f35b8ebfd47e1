#!/usr/bin/env python3
"""Paired search-speed comparison: velmora and another engine search the same position at the
same moment, each pinned to a CPU of its own, over the bench positions (src/driver/bench.cpp).

Started by tools/perf/nps_compare.sh --paired ROUNDS (docs/performance.md says what is measured
and how); it can also be run directly:

  tools/perf/nps_paired.py --build build --seconds 2 --rounds 3
                           [--opponents gnuchess,fairymax,phalanx] [--cpus A,B] [--check-depth 8]
                           [--no-check] [--no-align]
"""
import argparse
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

THINK = re.compile(r"^\s*(\d+)\s+([-+]?\d+)\s+(\d+)\s+(\d+)(\s|$)")
BENCH_ROW = re.compile(r"^\s*(\d+)\s+(\d+)\s+[\d.]+\s+\d+\s")
START_TIMEOUT_S = 10.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
USE_MIN_S = 0.5  # CPU time comes in clock ticks: shorter searches give no usable share
GO_AFTER_SECOND_S = 0.01

live = []  # engines running now, killed on every way out
PREFIX = []  # set in main


def parent_death_prefix():
    """setpriv makes a SIGKILL reach each engine if this script dies on a SIGKILL of its own."""
    if shutil.which("setpriv") is None:
        return []
    probe = subprocess.run(["setpriv", "--pdeathsig", "KILL", "true"], capture_output=True)
    return ["setpriv", "--pdeathsig", "KILL"] if probe.returncode == 0 else []


class Engine:
    """One engine process over the XBoard protocol; a reader thread timestamps every line of its
    output on the monotonic clock as it arrives."""

    def __init__(self, name, argv, cpu, cwd=None):
        self.name = name
        self.cpu = cpu
        self.lines = []  # (monotonic seconds, text)
        self.moved = threading.Event()
        self.ready = threading.Event()
        self.move_seen = False
        self.cpu_at_go = self.cpu_at_move = None
        self.proc = subprocess.Popen(PREFIX + ["taskset", "-c", str(cpu)] + argv, cwd=cwd,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1,
                                     start_new_session=True)
        live.append(self)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        try:
            for line in self.proc.stdout:
                now = time.monotonic()
                self.lines.append((now, line.rstrip("\n")))
                if line.startswith("feature done=1"):
                    self.ready.set()
                if line.startswith("move ") or line.startswith("My move is"):
                    self.cpu_at_move = self.cpu_seconds()
                    self.moved_at = now
                    self.move_seen = True
                    self.moved.set()
        except (OSError, ValueError):
            pass
        self.ready.set()
        self.moved.set()  # end of output: nothing more will come

    def send(self, *commands):
        try:
            for c in commands:
                self.proc.stdin.write(c + "\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError, ValueError):
            return False

    def cpu_seconds(self):
        """User and system time of the engine process so far, or None."""
        try:
            with open("/proc/%d/stat" % self.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / float(CLOCK_TICKS)
        except (OSError, IndexError, ValueError):
            return None

    def go(self):
        self.cpu_at_go = self.cpu_seconds()
        self.go_at = time.monotonic()
        return self.send("go")

    def cpu_share(self):
        """The share of the time from "go" to the move in which the engine ran on its CPU
        (below 1 when something else ran there too, or when the engine waits)."""
        if self.cpu_at_go is None or self.cpu_at_move is None or self.moved_at <= self.go_at:
            return None
        return (self.cpu_at_move - self.cpu_at_go) / (self.moved_at - self.go_at)

    def last_thinking(self):
        """Nodes, own centiseconds, seconds since "go" and depth of the last thinking line before
        the move, then the CPU share and the seconds from "go" to the move; or None. Lines from
        before "go" do not count."""
        last = None
        for at, text in list(self.lines):
            if at < self.go_at:
                continue
            if text.startswith("move ") or text.startswith("My move is"):
                break
            m = THINK.match(text)
            if m:
                last = (int(m.group(4)), int(m.group(3)), at - self.go_at, int(m.group(1)))
        if last is None:
            return None
        return last + (self.cpu_share(), self.moved_at - self.go_at)

    def depth_lines(self):
        """(depth, nodes) of every thinking line after "go" and before the move."""
        out = []
        for at, text in list(self.lines):
            if at < self.go_at:
                continue
            if text.startswith("move "):
                break
            m = THINK.match(text)
            if m:
                out.append((int(m.group(1)), int(m.group(4))))
        return out

    def stop(self):
        self.send("quit")
        try:
            self.proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            kill_group(self.proc)
        try:
            self.proc.stdin.close()
        except (OSError, ValueError, BrokenPipeError):
            pass
        self.reader.join(timeout=2)
        if self in live:
            live.remove(self)


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(timeout=3)
    except subprocess.TimeoutExpired:
        pass


def kill_all():
    for e in list(live):
        if e.proc.poll() is None:
            kill_group(e.proc)
        live.remove(e)


def edit_commands(fen):
    """fairymax has no setboard: the position goes in through "edit", after a dummy move a2a3
    when black is to move, as XBoard itself does."""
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


OPPONENTS = {
    "gnuchess": (["/usr/games/gnuchess"], lambda fen: ["new", "force", "setboard " + fen]),
    "fairymax": (["/usr/games/fairymax"], edit_commands),
    "phalanx": (["/usr/games/phalanx", "-b-", "-l-"],
                lambda fen: ["new", "force", "setboard " + fen]),
}


def bench_fens(root):
    path = os.path.join(root, "src", "driver", "bench.cpp")
    fens = re.findall(r'"([^"]*/[^"]* [wb] [^"]*)"', open(path).read())
    if not fens:
        sys.exit("no bench positions found in %s" % path)
    return fens


def cpu_idle_shares(cpus, seconds=1.0):
    def sample():
        out = {}
        for line in open("/proc/stat"):
            f = line.split()
            if f[0].startswith("cpu") and f[0] != "cpu":
                v = [int(x) for x in f[1:]]
                out[int(f[0][3:])] = (v[3] + (v[4] if len(v) > 4 else 0), sum(v))
        return out
    a = sample()
    time.sleep(seconds)
    b = sample()
    shares = {}
    for c in cpus:
        if c in a and c in b and b[c][1] > a[c][1]:
            shares[c] = (b[c][0] - a[c][0]) / float(b[c][1] - a[c][1])
        else:
            shares[c] = 0.0
    return shares


def cpu_list_text(cpus):
    cpus = sorted(cpus)
    parts, start = [], None
    for i, c in enumerate(cpus):
        if start is None:
            start = c
        if i + 1 == len(cpus) or cpus[i + 1] != c + 1:
            parts.append(str(start) if start == c else "%d-%d" % (start, c))
            start = None
    return ",".join(parts)


def uptime_text():
    try:
        return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "load average: %.2f, %.2f, %.2f" % os.getloadavg()


def pair(velmora_exe, opponent, fen, seconds, velmora_cpu, opponent_cpu, align=True):
    """One position searched by both engines at once. Returns velmora's and the opponent's
    last thinking line (see Engine.last_thinking) or None each, velmora's (depth, nodes) lines
    for the node check, and notes on what went wrong."""
    run_dir = tempfile.mkdtemp(prefix="nps_velmora_")
    v = o = None
    note = []
    try:
        # A directory of its own with neither the opening book nor a learned book beside the
        # engine: its book table starts empty, so no book move and no stored score or learning
        # counter reaches the search.
        os.symlink(velmora_exe, os.path.join(run_dir, "velmora"))
        v = Engine("velmora", [os.path.join(run_dir, "velmora")], velmora_cpu, cwd=run_dir)
        argv, setup = OPPONENTS[opponent]
        o = Engine(opponent, argv, opponent_cpu)
        v.send("xboard", "protover 2", "new", "force", "setboard " + fen, "post",
               "st %d" % seconds)
        o.send("xboard", "protover 2")
        time.sleep(0.3)
        o.send(*(setup(fen) + ["easy", "post", "st %d" % seconds]))
        if not v.ready.wait(START_TIMEOUT_S):
            note.append("velmora not ready")
        time.sleep(0.3)
        if align:
            # velmora's clock turns with the wall clock's second: "go" just after the turn gives
            # it a full second before its first tick, whatever the moment of the run.
            wall = time.time()
            time.sleep((1.0 - (wall - int(wall)) + GO_AFTER_SECOND_S) % 1.0)
        v.go()
        o.go()
        deadline = time.monotonic() + seconds * 4 + 10
        for e in (v, o):
            if not e.moved.wait(max(0.0, deadline - time.monotonic())):
                note.append("%s: no move in %d s" % (e.name, seconds * 4 + 10))
            elif not e.move_seen:
                note.append("%s ended without a move" % e.name)
        rv = v.last_thinking() if v.move_seen else None
        ro = o.last_thinking() if o.move_seen else None
        lines = v.depth_lines()
        return rv, ro, lines, note
    finally:
        for e in (v, o):
            if e is not None:
                e.stop()
        shutil.rmtree(run_dir, ignore_errors=True)


def bench_depth_counts(bench_exe, max_depth):
    """Per position, the nodes of build/bench at every depth 2..max_depth (the whole search
    to that depth)."""
    counts = {}
    for d in range(2, max_depth + 1):
        out = subprocess.run([bench_exe, str(d)], capture_output=True, text=True, timeout=600)
        for line in out.stdout.splitlines():
            m = BENCH_ROW.match(line)
            if m:
                counts.setdefault(int(m.group(1)), {})[d] = int(m.group(2))
    return counts


def check_nodes(lines_by_position, counts, max_depth):
    """Velmora's thinking line at depth d comes after the whole depth d-1 search and within the
    depth d one, so its node count n must satisfy bench(d-1) < n <= bench(d) (bench(1) = 0),
    and the first line of every depth must be there."""
    checked, faults = 0, []
    for pos, runs in sorted(lines_by_position.items()):
        per_depth = counts.get(pos, {})
        for lines in runs:
            depths = sorted(set(d for d, _ in lines))
            if depths and depths != list(range(2, depths[-1] + 1)):
                faults.append("position %d: depths %s, not every one from 2 on"
                              % (pos, " ".join(map(str, depths))))
            for depth, nodes in lines:
                if depth > max_depth or depth < 2 or depth not in per_depth:
                    continue
                low = per_depth.get(depth - 1, 0)
                high = per_depth[depth]
                checked += 1
                if not low < nodes <= high:
                    faults.append("position %d depth %d: %d nodes, bench %d..%d"
                                  % (pos, depth, nodes, low, high))
    return checked, faults


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def rate(r):
    return r[0] / r[2] if r and r[2] > 0 else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=int, default=2)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--opponents", default="gnuchess,fairymax,phalanx")
    ap.add_argument("--cpus", default="")
    ap.add_argument("--check-depth", type=int, default=8)
    ap.add_argument("--no-check", action="store_true")
    ap.add_argument("--no-align", action="store_true")
    args = ap.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.abspath(os.path.join(root, args.build) if not os.path.isabs(args.build)
                            else args.build)
    velmora_exe = os.path.join(build, "velmora")
    bench_exe = os.path.join(build, "bench")
    opponents = [x for x in args.opponents.split(",") if x]
    for name in opponents:
        if name not in OPPONENTS:
            sys.exit("unknown opponent %s (known: %s)" % (name, ", ".join(OPPONENTS)))
    needed = [velmora_exe] + [OPPONENTS[n][0][0] for n in opponents]
    if not args.no_check:
        needed.append(bench_exe)
    for exe in needed:
        if not os.access(exe, os.X_OK):
            sys.exit("missing %s (build the engine; apt-get install -y fairymax gnuchess phalanx)"
                     % exe)
    if shutil.which("taskset") is None:
        sys.exit("taskset is needed (util-linux)")
    if args.rounds < 1 or args.seconds < 1:
        sys.exit("rounds and seconds must be at least 1")
    if not 2 <= args.check_depth <= 10:
        sys.exit("the node check depth must be 2..10, not %d" % args.check_depth)

    allowed = sorted(os.sched_getaffinity(0))
    if args.cpus:
        cpus = [int(x) for x in args.cpus.split(",")]
        if len(cpus) != 2 or cpus[0] == cpus[1] or any(c not in allowed for c in cpus):
            sys.exit("--cpus needs two different CPUs of %s" % cpu_list_text(allowed))
        how = "as given"
    else:
        if len(allowed) < 2:
            sys.exit("two CPUs are needed, this process may use %s" % cpu_list_text(allowed))
        shares = cpu_idle_shares(allowed)
        cpus = sorted(sorted(allowed, key=lambda c: -shares[c])[:2])
        how = "the two idlest over 1 s: %.0f%% and %.0f%% idle" % (100 * shares[cpus[0]],
                                                                   100 * shares[cpus[1]])
    # This script and its reader threads keep off the engines' two CPUs where they can.
    rest = [c for c in allowed if c not in cpus]
    if rest:
        os.sched_setaffinity(0, rest)

    global PREFIX
    PREFIX = parent_death_prefix()
    fens = bench_fens(root)
    print("== paired: %d round%s, st %d, %d positions, velmora beside %s" %
          (args.rounds, "" if args.rounds == 1 else "s", args.seconds, len(fens),
           ", ".join(opponents)))
    print("== cpus %d and %d of %s (%s); the engines swap them at every position and every "
          "round" % (cpus[0], cpus[1], cpu_list_text(allowed), how))
    print("== \"go\" to both engines %s" %
          ("at any moment (--no-align)" if args.no_align else
           "%d ms after the wall clock's second turns" % round(GO_AFTER_SECOND_S * 1000)))
    print("== load at start: %s" % uptime_text())
    sys.stdout.flush()

    velmora_lines = {}
    round_ratios = {n: [] for n in opponents}
    round_means = {n: [] for n in opponents}
    for rnd in range(1, args.rounds + 1):
        for name in opponents:
            print("== round %d: velmora beside %s (rate = nodes / seconds from go to the last "
                  "thinking line; cs = the engine's own time field)" % (rnd, name))
            print("%3s | %3s %11s %5s %7s %9s %4s | %3s %11s %5s %7s %9s %4s | %6s" %
                  ("#", "cpu", "velmora", "cs", "s", "nodes/s", "use",
                   "cpu", name[:11], "cs", "s", "nodes/s", "use", "ratio"))
            tv = [0, 0.0]
            to = [0, 0.0]
            ratios = []
            uses_v, uses_o = [], []
            for i, fen in enumerate(fens, 1):
                vc, oc = (cpus[0], cpus[1]) if (i + rnd) % 2 == 0 else (cpus[1], cpus[0])
                rv, ro, lines, note = pair(velmora_exe, name, fen, args.seconds, vc, oc,
                                          not args.no_align)
                if rv is not None:
                    velmora_lines.setdefault(i, []).append(lines)
                pv, po = rate(rv), rate(ro)

                def cols(r, p):
                    if r is None:
                        return "%11s %5s %7s %9s %4s" % ("no line", "-", "-", "-", "-")
                    use = "%3.0f%%" % (100 * r[4]) if r[4] is not None else "-"
                    return "%11d %5d %7.3f %9.0f %4s" % (r[0], r[1], r[2], p or 0, use)
                ratio = pv / po if pv and po else None
                print("%3d | %3d %s | %3d %s | %6s%s" %
                      (i, vc, cols(rv, pv), oc, cols(ro, po),
                       "%.2f" % ratio if ratio else "-",
                       ("  (" + "; ".join(note) + ")") if note else ""))
                sys.stdout.flush()
                if ratio:
                    for r, u in ((rv, uses_v), (ro, uses_o)):
                        if r[4] is not None and r[5] >= USE_MIN_S:
                            u.append(r[4])
                    ratios.append(ratio)
                    tv[0] += rv[0]
                    tv[1] += rv[2]
                    to[0] += ro[0]
                    to[1] += ro[2]
            if tv[1] > 0 and to[1] > 0 and to[0] > 0:
                nv, no = tv[0] / tv[1], to[0] / to[1]
                gm = geometric_mean(ratios)
                round_ratios[name].append(nv / no)
                round_means[name].append(gm)
                print("round %d totals: velmora %.0f nodes/s (%d nodes in %.2f s), %s %.0f "
                      "nodes/s (%d nodes in %.2f s), velmora/%s %.2f; the %d position ratios: "
                      "median %.2f, geometric mean %.2f; load %.2f" %
                      (rnd, nv, tv[0], tv[1], name, no, to[0], to[1], name, nv / no,
                       len(ratios), statistics.median(ratios), gm, os.getloadavg()[0]))
                if uses_v and uses_o:
                    print("round %d cpu use from go to the move, searches of %.1f s or more: "
                          "velmora %.0f-%.0f%%, %s %.0f-%.0f%%" %
                          (rnd, USE_MIN_S, 100 * min(uses_v), 100 * max(uses_v), name,
                           100 * min(uses_o), 100 * max(uses_o)))
            else:
                print("round %d totals: no position with a rate for both engines" % rnd)
            sys.stdout.flush()

    print("== summary: velmora/opponent over the rounds")
    for name in opponents:
        for what, r in (("totals ratios", round_ratios[name]),
                        ("geometric means of the position ratios", round_means[name])):
            if not r:
                print("%-9s no round with a ratio" % name)
                break
            print("%-9s %s %s; median %.2f, min %.2f, max %.2f" %
                  (name, what, " ".join("%.2f" % x for x in r), statistics.median(r), min(r),
                   max(r)))

    if not args.no_check:
        counts = bench_depth_counts(bench_exe, args.check_depth)
        checked, faults = check_nodes(velmora_lines, counts, args.check_depth)
        if faults:
            print("== node check: %d of %d thinking lines outside build/bench's counts:" %
                  (len(faults), checked))
            for f in faults[:20]:
                print("   " + f)
        else:
            print("== node check: %d thinking lines of depth 2..%d, each within build/bench's "
                  "node counts of its depth and the one before (bench %d..%d)" %
                  (checked, args.check_depth, 2, args.check_depth))
    print("== load at end: %s" % uptime_text())
    return 1 if not args.no_check and faults else 0


def on_signal(signum, frame):
    raise SystemExit(128 + signum)


if __name__ == "__main__":
    for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(s, on_signal)
    try:
        status = main()
    finally:
        kill_all()
    sys.exit(status)
