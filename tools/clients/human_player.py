#!/usr/bin/env python3
"""Plays the human's side of a game in a GUI with the mouse, against the engine inside the GUI.

    human_player.py --transcript FILE --board X0,Y0,DX,DY|auto:R,G,B [--moves N] [--limit CMD]
                    [--timeout S] [--end-title REGEX]

The moves are chosen by fairymax (run here, beside the GUI, in force mode: it is told every move
and asked with "go" when it is the human's turn), and made on the board with xdotool clicks: the
piece's square, then the destination square. The engine's moves are read from the transcript that
engine_logger.py keeps ("< move e7e5"); a click counts as made when the GUI has passed the move on
to the engine ("> e2e4" or "> usermove e2e4"). The human plays white, with white at the bottom of
the board; the centre of square a1 is at (X0, Y0) on the screen and the squares are DX wide and DY
high; fairymax is given CMD (default "st 1") as its limit for every move. With auto:R,G,B the board is found on the screen as the box around the pixels of the dark
squares' colour (R,G,B), which in the initial position reach all four edges of the board. Stops after N moves of the human (default 12), when the engine's reply has not come after
--timeout seconds (default 120), when the transcript shows the game ended or a window title
matches REGEX (for GUIs that end a game on time without telling the engine), or when a click is
not taken twice. Prints one line per move and a last line "human_player: <why it stopped>"; the exit
status is 0 when N moves were played or the game ended, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import time

ENGINE_MOVE = re.compile(r"^\S+ +\S+ < move ([a-h][1-8][a-h][1-8][qrbn]?)\s*$")
GUI_MOVE = re.compile(r"^\S+ +\S+ > (?:usermove )?([a-h][1-8][a-h][1-8][qrbn]?)\s*$")
GAME_END = re.compile(r"^\S+ +\S+ (?:< (?:resign|1-0|0-1|1/2-1/2)\b|> result )")


class Transcript:
    """Reads new lines of the transcript as they come."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.engine_moves = []
        self.gui_moves = []
        self.ended = None

    def poll(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        cut = data.rfind("\n") + 1
        self.offset += len(data[:cut].encode("utf-8"))
        for line in data[:cut].splitlines():
            m = ENGINE_MOVE.match(line)
            if m:
                self.engine_moves.append(m.group(1))
            m = GUI_MOVE.match(line)
            if m:
                self.gui_moves.append(m.group(1))
            if GAME_END.match(line) and not self.ended:
                self.ended = line.split(" ", 3)[-1].strip()


class Oracle:
    """fairymax in force mode, asked for a move when it is the human's turn."""

    def __init__(self, limit):
        self.proc = subprocess.Popen(["fairymax"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("xboard\nprotover 2\nnew\nforce\n" + limit)

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def move(self):
        self.send("go")
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("fairymax ended")
            words = line.split()
            if len(words) == 2 and words[0] == "move":
                self.send("force")
                return words[1]
            if words and words[0] in ("resign", "1-0", "0-1", "1/2-1/2"):
                return None

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()


def find_board(colour):
    """Returns (x0, y0, dx, dy) of the board whose dark squares are of the given colour."""
    width, height = (int(v) for v in re.search(
        r"Width: (\d+).*Height: (\d+)", subprocess.run(
            ["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout,
        re.S).groups())
    shot = subprocess.run(["import", "-window", "root", "png:-"], capture_output=True,
                          check=True).stdout
    mask = subprocess.run(["convert", "png:-", "-alpha", "set", "-fuzz", "2%", "+transparent",
                           "rgb(%s)" % colour, "-alpha", "extract", "-depth", "8", "gray:-"],
                          input=shot, capture_output=True, check=True).stdout
    if len(mask) != width * height:
        raise RuntimeError("unexpected screenshot size")
    # A line of pixels along the board crosses dark squares: two runs or more of the colour, each
    # longer than 15 pixels and shorter than an eighth of the screen (lines of that colour around
    # panels make one long run).
    def crosses_squares(line, longest):
        runs = [len(m) for m in re.findall(rb"\xff+", line)]
        return sum(1 for r in runs if 15 < r < longest) >= 2

    rows = [y for y in range(height) if crosses_squares(mask[y * width:(y + 1) * width], width / 8)]
    cols = [x for x in range(width) if crosses_squares(mask[x::width], height / 8)]
    if not rows or not cols:
        raise RuntimeError("no board of colour %s on the screen" % colour)
    left, right, top, bottom = cols[0], cols[-1], rows[0], rows[-1]
    dx, dy = (right - left + 1) / 8, (bottom - top + 1) / 8
    return left + dx / 2, bottom - dy / 2, dx, dy


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--board", required=True, help="X0,Y0,DX,DY: centre of a1 and square size")
    parser.add_argument("--moves", type=int, default=12)
    parser.add_argument("--limit", default="st 1", help="fairymax's limit per move (st N, sd N)")
    parser.add_argument("--end-title", help="a window title that says the game is over")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--click-delay", type=float, default=0.4)
    parser.add_argument("--settle-s", type=float, default=1.5,
                        help="least time between the engine's move and the next click (GUIs show "
                             "the engine's move a moment after it comes)")
    options = parser.parse_args()
    if options.board.startswith("auto:"):
        x0, y0, dx, dy = find_board(options.board[5:])
        print("human_player: board found, a1 at (%d, %d), squares %.1f x %.1f" % (x0, y0, dx, dy),
              flush=True)
    else:
        x0, y0, dx, dy = (float(v) for v in options.board.split(","))

    def click(square):
        x = x0 + dx * (ord(square[0]) - ord("a"))
        y = y0 - dy * (int(square[1]) - 1)
        subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "1"], check=True)
        time.sleep(options.click_delay)

    def say(text):
        print("human_player: " + text, flush=True)

    transcript = Transcript(options.transcript)
    oracle = Oracle(options.limit)

    def title_end():
        if not options.end_title:
            return None
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        for title in re.findall(r'^\s*0x[0-9a-f]+ "([^"]*)"', tree, re.M):
            if re.search(options.end_title, title):
                return "window title: " + title
        return None

    played = 0
    status = 1
    replied_at = time.monotonic()
    try:
        while True:
            transcript.poll()
            transcript.ended = transcript.ended or title_end()
            if transcript.ended:
                say("game ended: " + transcript.ended)
                status = 0
                break
            if played >= options.moves:
                say("played %d moves" % played)
                status = 0
                break
            move = oracle.move()
            if move is None:
                say("fairymax gives up the human's side")
                status = 0
                break
            if len(move) == 5:
                say("a promotion (%s) needs a dialog: stopping here" % move)
                status = 0
                break
            time.sleep(max(0.0, options.settle_s - (time.monotonic() - replied_at)))
            sent_before = len(transcript.gui_moves)
            engine_before = len(transcript.engine_moves)
            taken = False
            for attempt in range(2):
                click(move[:2])
                click(move[2:4])
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    transcript.poll()
                    if len(transcript.gui_moves) > sent_before:
                        break
                    time.sleep(0.1)
                if len(transcript.gui_moves) > sent_before:
                    taken = True
                    break
                subprocess.run(["xdotool", "mousemove", "5", "5"], check=False)
            if not taken:
                say("the GUI did not pass %s on to the engine after two tries" % move)
                break
            if transcript.gui_moves[-1] != move:
                say("the GUI sent %s for the click %s" % (transcript.gui_moves[-1], move))
                break
            played += 1
            deadline = time.monotonic() + options.timeout
            while time.monotonic() < deadline:
                transcript.poll()
                transcript.ended = transcript.ended or title_end()
                if len(transcript.engine_moves) > engine_before or transcript.ended:
                    break
                time.sleep(0.2)
            if len(transcript.engine_moves) > engine_before:
                replied_at = time.monotonic()
                reply = transcript.engine_moves[-1]
                print("%3d. %s %s" % (played, move, reply), flush=True)
                oracle.send(reply)
            elif transcript.ended:
                print("%3d. %s" % (played, move), flush=True)
            else:
                say("no reply from the engine %g s after %s" % (options.timeout, move))
                break
    finally:
        oracle.close()
    sys.exit(status)


if __name__ == "__main__":
    main()
