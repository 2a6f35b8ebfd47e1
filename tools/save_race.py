#!/usr/bin/env python3
"""Overlapping saves of one learned book: do engines that end at the same time keep each other's
learning, whatever lies under the name beside the book that older versions locked?

    python3 tools/save_race.py [--engine build/velmora] [--sessions 120] [--parallel 4]
                               [--kinds none,stale,directory,fifo,link,unreadable,held]

For each kind, a scratch directory gets the engine, its text book and a learned book made by one
first session, and then learnch_p_100.dat.lock as that kind: nothing (none), a leftover lock file
(stale), a directory, a FIFO, a dangling symbolic link, or a file of root's without permissions
(unreadable); "held" leaves the name alone and holds a lock on the directory itself for the whole
run, so that every save waits for it in vain and goes ahead without. Then the sessions run in
groups of three: each engine of a group sets up a position of its own that no book holds, searches
it (which stores the position in the book) and, once all three have answered, the three get
"quit" at the same moment; --parallel groups run at a time. When all have ended, the book must hold
every session's position. A session whose position is missing is lost; it is "said" when its
standard error has a line starting with "# learned book" about its save.

Run as root, the sessions run as the user nobody, for whom permissions hold (the unreadable kind
needs that). Prints one line per kind: kept, lost, lost and said, sessions that said anything.
"""
import argparse
import fcntl
import os
import pwd
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

BOOK = "learnch_p_100.dat"
FILES = ("a", "b", "c", "d", "e", "f", "g", "h")


def square_name(index):
    return FILES[index % 8] + str(index // 8 + 1)


def knight_attacks(a, b):
    df, dr = abs(a % 8 - b % 8), abs(a // 8 - b // 8)
    return (df, dr) in ((1, 2), (2, 1))


def board_text(knight):
    """The board of kings on e1 and e8 and a white knight on square `knight` (0 = a1)."""
    rows = []
    for rank in range(7, -1, -1):
        row, empty = "", 0
        for file in range(8):
            sq = rank * 8 + file
            piece = {4: "K", 60: "k", knight: "N"}.get(sq)
            if piece is None:
                empty += 1
                continue
            if empty:
                row += str(empty)
                empty = 0
            row += piece
        if empty:
            row += str(empty)
        rows.append(row)
    return "/".join(rows)


def session_positions(count):
    """count distinct legal positions, none of them in any opening book."""
    positions = []
    for side in ("w", "b"):
        for sq in range(64):
            if sq in (4, 60):
                continue
            if side == "w" and knight_attacks(sq, 60):
                continue  # black, not to move, may not be in check
            positions.append((board_text(sq), side))
    if count > len(positions):
        sys.exit(f"save_race.py: at most {len(positions)} sessions")
    return positions[:count]


def book_positions(path):
    """The (board, side) of every record of a learned book."""
    found = set()
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at + 48 <= len(data):
        size = struct.unpack_from("<i", data, at + 16)[0]
        if size <= 48 or at + size > len(data):
            break
        text = data[at + 40:at + size].split(b"\0", 1)[0].decode("latin-1").split()
        if len(text) >= 2:
            found.add((text[0], text[1]))
        at += size
    return found


def run_group(engine, work, positions, user, results, index):
    procs = []
    for board, side in positions:
        procs.append(subprocess.Popen(
            [engine], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, bufsize=1, preexec_fn=user))
    for p, (board, side) in zip(procs, positions):
        p.stdin.write(f"xboard\nprotover 2\nsetboard {board} {side} - - 0 1\nsd 3\ngo\n")
        p.stdin.flush()
    for p in procs:
        for line in p.stdout:
            if line.startswith("move "):
                break
    for p in procs:  # the three quit at once
        p.stdin.write("quit\n")
        p.stdin.flush()
    for n, p in enumerate(procs):
        out, err = p.communicate(timeout=120)
        results[index + n] = (p.returncode, err)


def measure(engine, kind, sessions, parallel, as_nobody):
    work = tempfile.mkdtemp(prefix=f"velmora-save-race-{kind}-")
    os.chmod(work, 0o755)
    shutil.copy(engine, os.path.join(work, "velmora"))
    shutil.copy(os.path.join(os.path.dirname(engine), "Lorvan.bk"), work)
    exe = os.path.join(work, "velmora")
    user = None
    if as_nobody:
        nobody = pwd.getpwnam("nobody")
        for name in os.listdir(work):
            os.chown(os.path.join(work, name), nobody.pw_uid, nobody.pw_gid)
        os.chown(work, nobody.pw_uid, nobody.pw_gid)

        def user():
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)
    # The first session makes the learned book from the text book.
    subprocess.run([exe], cwd=work, input="quit\n", capture_output=True, text=True,
                   preexec_fn=user, check=True)
    lock = os.path.join(work, BOOK + ".lock")
    if kind == "stale":
        open(lock, "w").close()
    elif kind == "directory":
        os.mkdir(lock)
    elif kind == "fifo":
        os.mkfifo(lock)
    elif kind == "link":
        os.symlink("/nonexistent/lock", lock)
    elif kind == "unreadable":
        open(lock, "w").close()
        os.chmod(lock, 0)
    if as_nobody and kind in ("stale", "directory", "fifo"):
        os.lchown(lock, pwd.getpwnam("nobody").pw_uid, pwd.getpwnam("nobody").pw_gid)
    held = None
    if kind == "held":
        held = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(held, fcntl.LOCK_EX)

    positions = session_positions(sessions)
    results = [None] * sessions
    groups = [list(range(i, min(i + 3, sessions))) for i in range(0, sessions, 3)]
    start = time.time()
    running = []
    for group in groups:
        while len([t for t in running if t.is_alive()]) >= parallel:
            time.sleep(0.01)
        t = threading.Thread(target=run_group, args=(
            exe, work, [positions[i] for i in group], user, results, group[0]))
        t.start()
        running.append(t)
    for t in running:
        t.join()
    seconds = time.time() - start
    if held is not None:
        os.close(held)

    kept = book_positions(os.path.join(work, BOOK))
    lost = [i for i in range(sessions) if positions[i] not in kept]
    said = [i for i in lost if "# learned book" in results[i][1]]
    talkers = [i for i in range(sessions) if results[i][1].strip()]
    bad_exit = [i for i in range(sessions) if results[i][0] != 0]
    sample = next((results[i][1].strip().splitlines()[0] for i in talkers), "")
    print(f"{kind:10s} kept {sessions - len(lost):3d}/{sessions}  lost {len(lost):3d}  "
          f"lost and said {len(said):3d}  sessions with # lines {len(talkers):3d}  "
          f"exit != 0 {len(bad_exit)}  {seconds:5.1f} s" + (f"  e.g. {sample}" if sample else ""),
          flush=True)
    shutil.rmtree(work, ignore_errors=True)
    return len(lost) - len(said)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default="build/velmora")
    parser.add_argument("--sessions", type=int, default=120)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--kinds", default="none,stale,directory,fifo,link,unreadable,held")
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    as_nobody = os.geteuid() == 0
    silent_losses = 0
    for kind in args.kinds.split(","):
        silent_losses += measure(engine, kind, args.sessions, args.parallel, as_nobody)
    sys.exit(1 if silent_losses else 0)


if __name__ == "__main__":
    main()
