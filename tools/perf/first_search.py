#!/usr/bin/env python3
"""The first strong search after the GUI sets the tables' memory: its time and the engine's
resident memory right after it, over several fresh engines, and a longer search in the same
engine for the speed at that size.

    python3 tools/perf/first_search.py [--engine build/velmora] [--hash 800] [--runs 15]
                                       [--depth 6] [--long-depth 12] [--moves 30]

Each run starts the engine in a scratch directory, sends "uci", the strong search and the Hash
option, waits for "readyok", then "go depth D" from a middle-game position and reads the search's
time from its last "info" line and VmRSS from /proc once "bestmove" has come. The long search
(--long-depth, 0 to skip) is then a game of --moves moves the engine plays against itself from
another position, every move searched to that depth with the tables kept from move to move; the
nodes per second of its first and last third are printed, and the memory at its end. Prints the median and the worst of each figure.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

FIRST = "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8"
LONG = "r2q1rk1/pb1nbppp/1p2pn2/2pp4/3P4/1PNBPN2/PBQ2PPP/R4RK1 w - - 0 10"


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def search(p, position, depth):
    """Runs one search; returns (milliseconds by the engine's clock, nodes, wall seconds, move)."""
    start = time.time()
    p.stdin.write(f"position {position}\ngo depth {depth}\n")
    p.stdin.flush()
    ms, nodes, move = 0, 0, ""
    for line in p.stdout:
        words = line.split()
        if words[:1] == ["info"] and "time" in words and "nodes" in words:
            ms = int(words[words.index("time") + 1])
            nodes = int(words[words.index("nodes") + 1])
        if line.startswith("bestmove"):
            move = words[1]
            break
    return ms, nodes, time.time() - start, move


def one_run(engine, hash_mb, depth, long_depth, moves):
    work = tempfile.mkdtemp(prefix="velmora-first-search-")
    try:
        shutil.copy(engine, os.path.join(work, "velmora"))
        p = subprocess.Popen([os.path.join(work, "velmora")], cwd=work, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             bufsize=1)
        p.stdin.write("uci\nsetoption name Search value strong\n"
                      f"setoption name Hash value {hash_mb}\nisready\n")
        p.stdin.flush()
        for line in p.stdout:
            if line.startswith("readyok"):
                break
        before = resident_kib(p.pid)
        ms, nodes, wall, _ = search(p, f"fen {FIRST}", depth)
        after = resident_kib(p.pid)
        # Then a game against itself from another position, every move searched to long_depth,
        # the tables kept from move to move: nodes per second of each move.
        played = []
        nps = []
        for _ in range(moves if long_depth > 0 else 0):
            line = f"fen {LONG}" + (" moves " + " ".join(played) if played else "")
            long_ms, long_nodes, _, move = search(p, line, long_depth)
            nps.append(long_nodes * 1000 // max(long_ms, 1))
            if move in ("", "0000", "(none)"):
                break
            played.append(move)
        end = resident_kib(p.pid)
        p.stdin.write("quit\n")
        p.stdin.flush()
        p.wait(timeout=60)
        return ms, wall, nodes, before, after, nps, end
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default="build/velmora")
    parser.add_argument("--hash", type=int, default=800)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--depth", type=int, default=6)
    parser.add_argument("--long-depth", type=int, default=12)
    parser.add_argument("--moves", type=int, default=30)
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    runs = [one_run(engine, args.hash, args.depth, args.long_depth, args.moves) for _ in range(args.runs)]
    ms = [r[0] for r in runs]
    wall = [r[1] * 1000 for r in runs]
    rss = [r[4] / 1024 for r in runs]
    print(f"Hash {args.hash}, {args.runs} engines, first search go depth {args.depth}: "
          f"{runs[0][2]} nodes")
    print(f"  search time  median {statistics.median(ms):.0f} ms, worst {max(ms)} ms "
          f"(wall, command to bestmove: median {statistics.median(wall):.0f} ms, "
          f"worst {max(wall):.0f} ms)")
    print(f"  VmRSS after  median {statistics.median(rss):.1f} MB, worst {max(rss):.1f} MB "
          f"(before the search: {statistics.median(r[3] / 1024 for r in runs):.1f} MB)")
    if args.long_depth > 0 and runs[0][5]:
        third = max(1, len(runs[0][5]) // 3)
        early = [statistics.median(r[5][:third]) for r in runs]
        late = [statistics.median(r[5][-third:]) for r in runs]
        print(f"  then {len(runs[0][5])} moves of a game, go depth {args.long_depth} each: nodes "
              f"per second over the first {third} moves median {statistics.median(early):.0f}, "
              f"over the last {third} median {statistics.median(late):.0f}; VmRSS at the end "
              f"{statistics.median(r[6] / 1024 for r in runs):.1f} MB")


if __name__ == "__main__":
    main()
