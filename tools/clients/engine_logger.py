#!/usr/bin/env python3
"""Sits between a chess GUI and the engine and keeps a transcript of both directions.

    engine_logger.py --engine PATH --log FILE [-- engine arguments]

The GUI starts this instead of the engine. Every line the GUI sends is passed on to the engine and
written to the transcript as "> line", every line the engine prints as "< line", and what the engine
writes on standard error as "! line"; "# ..." lines are the logger's own notes (start, end of input,
signals, exit status). Each line starts with the wall-clock time and the seconds since the start.

End of input from the GUI closes the engine's input; when the engine has not ended 10 seconds later it
gets SIGTERM, and SIGKILL 5 seconds after that. When the engine ends, the logger ends with its exit
status. SIGINT, SIGTERM and SIGHUP sent to the logger are passed on to the engine (and noted).
The engine runs with the given path as its argv[0] and in the logger's working directory, so it keeps
its files where it would if the GUI had started it directly.
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

START = time.monotonic()
log_lock = threading.Lock()
log_file = None


def note(tag, text):
    now = time.time()
    stamp = time.strftime("%H:%M:%S", time.localtime(now)) + ".%03d" % (int(now * 1000) % 1000)
    with log_lock:
        log_file.write("%s %9.3f %s %s\n" % (stamp, time.monotonic() - START, tag, text))
        log_file.flush()


def lines_of(chunks, pending):
    """Splits the bytes read so far into whole lines; returns them and the unfinished rest."""
    pending += chunks
    *whole, rest = pending.split(b"\n")
    return [line.rstrip(b"\r").decode("utf-8", "replace") for line in whole], rest


def copy(src_fd, dst_fd, tag, what, on_eof):
    """Copies src_fd to dst_fd (None: nowhere) unchanged, noting each line under tag."""
    pending = b""
    broken = False
    while True:
        try:
            chunk = os.read(src_fd, 65536)
        except OSError as exc:
            note("#", "%s: read error %s" % (what, exc))
            chunk = b""
        if not chunk:
            if pending:
                note(tag, pending.decode("utf-8", "replace") + "  [no newline]")
            note("#", "end of %s" % what)
            break
        lines, pending = lines_of(chunk, pending)
        for line in lines:
            note(tag, line)
        if dst_fd is not None and not broken:
            try:
                view = memoryview(chunk)
                while view:
                    written = os.write(dst_fd, view)
                    view = view[written:]
            except OSError as exc:
                note("#", "%s: cannot pass it on (%s)" % (what, exc))
                broken = True
    on_eof()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", required=True, help="engine executable")
    parser.add_argument("--log", required=True, help="transcript file (appended to)")
    parser.add_argument("args", nargs="*", help="engine arguments (after --)")
    options = parser.parse_args()

    global log_file
    log_file = open(options.log, "a", encoding="utf-8")
    note("#", "start %s %s in %s (logger pid %d, parent %d, argv %s)" % (
        options.engine, " ".join(options.args), os.getcwd(), os.getpid(), os.getppid(),
        " ".join(sys.argv[1:])))

    engine = subprocess.Popen([options.engine] + options.args, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    note("#", "engine pid %d" % engine.pid)

    def forward(signum, _frame):
        note("#", "got signal %d, passing it on" % signum)
        try:
            engine.send_signal(signum)
        except OSError:
            pass

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, forward)

    def gui_ended():
        try:
            engine.stdin.close()
        except OSError:
            pass

        def reap():
            for grace, sig in ((10, signal.SIGTERM), (5, signal.SIGKILL)):
                try:
                    engine.wait(grace)
                    return
                except subprocess.TimeoutExpired:
                    note("#", "engine still running %d s after end of input: signal %d" % (grace, sig))
                    engine.send_signal(sig)

        threading.Thread(target=reap, daemon=True).start()

    def engine_output_ended():
        try:
            os.close(1)
        except OSError:
            pass

    to_engine = threading.Thread(target=copy, daemon=True, args=(
        0, engine.stdin.fileno(), ">", "input from the GUI", gui_ended))
    from_engine = threading.Thread(target=copy, args=(
        engine.stdout.fileno(), 1, "<", "engine output", engine_output_ended))
    engine_err = threading.Thread(target=copy, args=(
        engine.stderr.fileno(), 2, "!", "engine stderr", lambda: None))
    for thread in (to_engine, from_engine, engine_err):
        thread.start()

    status = engine.wait()
    from_engine.join(5)
    engine_err.join(5)
    note("#", "engine exited with status %d" % status)
    log_file.close()
    # The thread reading the GUI may still be blocked in read(): leave without waiting for it.
    os._exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
