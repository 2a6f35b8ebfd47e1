#!/usr/bin/env python3
"""Logging pipe between a chess GUI and the engine.

The GUI starts this script instead of the engine.  It starts the engine,
copies the GUI's lines to the engine and the engine's lines back, and writes
both directions with timestamps into a transcript:

    18:41:02.113 +0.004 > xboard          (GUI -> engine)
    18:41:02.120 +0.011 < feature ...     (engine -> GUI)
    18:41:02.121 +0.012 E some text       (engine stderr)
    18:41:02.500 +0.391 # note            (wrapper events: start, EOF, exit, signals)

Behaviour kept close to a direct connection:
  * EOF from the GUI closes the engine's stdin; the engine is NOT killed, so a
    transcript shows whether the engine quits on its own after EOF.
  * SIGTERM/SIGINT/SIGHUP sent to the wrapper are passed on to the engine.
  * When the engine exits, its remaining output is copied, our stdout is
    closed and the wrapper exits with the engine's exit status.

usage: log_wrapper_py.py --log-dir DIR [--tag NAME] [--cwd DIR] -- ENGINE [ARGS...]
Each run writes DIR/NAME-YYYYmmdd-HHMMSS-PID.log (one file per engine start).
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log-dir", required=True)
    ap.add_argument("--tag", default="engine")
    ap.add_argument("--cwd", default=None)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    if not cmd:
        ap.error("no engine command")

    os.makedirs(a.log_dir, exist_ok=True)
    stamp = time.strftime("%Y%m%d-%H%M%S")
    path = os.path.join(a.log_dir, "%s-%s-%d.log" % (a.tag, stamp, os.getpid()))
    log = open(path, "w", buffering=1)
    lock = threading.Lock()
    t0 = time.monotonic()

    def write(mark, text):
        now = time.time()
        with lock:
            log.write("%s.%03d +%.3f %s %s\n" % (
                time.strftime("%H:%M:%S", time.localtime(now)),
                int((now % 1) * 1000), time.monotonic() - t0, mark, text))

    write("#", "wrapper pid %d, ppid %d, cwd %s, argv %r" % (
        os.getpid(), os.getppid(), a.cwd or os.getcwd(), cmd))
    try:
        eng = subprocess.Popen(cmd, cwd=a.cwd, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               bufsize=0)
    except OSError as exc:
        write("#", "cannot start engine: %s" % exc)
        sys.exit(127)
    write("#", "engine pid %d" % eng.pid)

    def on_signal(signum, _frame):
        write("#", "wrapper got signal %d, passing it on" % signum)
        try:
            eng.send_signal(signum)
        except OSError:
            pass

    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_signal)

    def gui_to_engine():
        src = sys.stdin.buffer
        while True:
            try:
                line = src.readline()
            except (OSError, ValueError):
                line = b""
            if not line:
                write("#", "EOF from GUI; closing engine stdin")
                break
            write(">", line.rstrip(b"\r\n").decode("utf-8", "replace"))
            try:
                eng.stdin.write(line)
                eng.stdin.flush()
            except (BrokenPipeError, OSError, ValueError):
                write("#", "engine stdin closed; line not delivered")
                break
        try:
            eng.stdin.close()
        except OSError:
            pass

    def engine_to_gui():
        out = sys.stdout.buffer
        gui_open = True
        for line in iter(eng.stdout.readline, b""):
            write("<", line.rstrip(b"\r\n").decode("utf-8", "replace"))
            if gui_open:
                try:
                    out.write(line)
                    out.flush()
                except (BrokenPipeError, OSError):
                    write("#", "GUI stdout closed; further engine output only logged")
                    gui_open = False
        write("#", "EOF from engine stdout")

    def engine_err():
        for line in iter(eng.stderr.readline, b""):
            write("E", line.rstrip(b"\r\n").decode("utf-8", "replace"))

    tin = threading.Thread(target=gui_to_engine, daemon=True)
    tout = threading.Thread(target=engine_to_gui)
    terr = threading.Thread(target=engine_err)
    for t in (tin, tout, terr):
        t.start()
    rc = eng.wait()
    tout.join(5)
    terr.join(5)
    write("#", "engine exited with status %d" % rc)
    log.close()
    try:
        sys.stdout.close()
    except OSError:
        pass
    # the stdin reader may still be blocked in readline: leave without joining it
    os._exit(rc & 0xFF if rc >= 0 else 128 - rc)


if __name__ == "__main__":
    main()
