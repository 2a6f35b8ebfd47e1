#!/usr/bin/python3
"""Reads the transcripts of GUI trials and checks the engine's side of them against PyChess's
own chess rules (its move generator and validator, from Debian's pychess package).

    pychess_trial.py TRANSCRIPT...

A transcript is what engine_logger.py writes: "> line" from the GUI, "< line" from the engine,
"! line" from the engine's stderr, "# note" from the logger. The board is followed through what
the GUI sends (new, setboard, usermove / bare moves, undo, remove) and the engine's own "move"
lines, and for every file it reports:

  * each "move" of the engine that is illegal in the position the GUI had given it;
  * thinking lines whose principal variation is not a legal line from the current position,
    split into "stale" (legal from a position the GUI had replaced shortly before: the engine was
    still printing for the old one, with how long after the change) and "wrong" (legal nowhere);
  * thinking lines printed after the GUI had ended the search (exit / force / new / setboard
    outside analysis) -- same split;
  * analysis searches that printed no thinking line at all for a position with legal moves,
    though they ran for a second or more ("silent analysis": the GUI keeps showing the PV of the
    previous position, and GUIs that play the PV's first move, like Scid's "finish game", stall);
  * result claims ("1-0 {White mates}" ...) that do not match the board (mate / stalemate);
  * pings without their pong, stderr lines, and how often the engine sent feature done=1.

It prints one block per file and exits 1 when it found an illegal engine move, a wrong PV, a silent
analysis, a wrong result claim or an unanswered ping; stale lines and stderr lines are reported but do not fail.
"""
import re
import sys

from pychess.Utils.const import NORMALCHESS, WHITE
from pychess.Utils.lutils.LBoard import LBoard
from pychess.Utils.lutils.lmove import parseAN
from pychess.Utils.lutils.lmovegen import genAllMoves
from pychess.Utils.lutils.validator import validateMove

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
LINE = re.compile(r"^(\S+)\s+\+?([\d.]+)\s(\S)\s?(.*)$")
THINK = re.compile(r"^\s*(\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)\s*(.*)$")
COORD = re.compile(r"^[a-h][1-8][a-h][1-8][qrbnQRBN]?$")
RESULT = re.compile(r"^(1-0|0-1|1/2-1/2)\s*\{(.*)\}")
STALE_WINDOW_S = 2.0   # how far back a replaced position still counts for "stale"
SILENT_S = 1.0         # an analysis search this long without any thinking line is "silent"


def board_from(fen):
    """LBoard for fen, or None when it is not a position with one king of each colour."""
    placement = fen.split()[0] if fen.split() else ""
    if placement.count("K") != 1 or placement.count("k") != 1:
        return None
    board = LBoard(NORMALCHESS)
    try:
        board.applyFen(fen)
    except Exception:  # PyChess raises several kinds for a bad FEN
        return None
    return board


def legal_move(board, text):
    try:
        move = parseAN(board, text)
    except Exception:
        return None
    return move if validateMove(board, move) else None


def legal_moves(board):
    moves = []
    for move in genAllMoves(board):
        board.applyMove(move)
        if not board.opIsChecked():
            moves.append(move)
        board.popMove()
    return moves


def pv_is_legal(fen, pv):
    """True when every move of pv is legal in turn from fen (an empty pv is legal)."""
    board = board_from(fen)
    if board is None:
        return False
    for text in pv:
        move = legal_move(board, text)
        if move is None:
            return False
        board.applyMove(move)
    return True


class Follower:
    def __init__(self):
        self.fen = START_FEN
        self.history = []           # fens before each move, for undo/remove
        self.changed_at = 0.0
        self.recent = []            # (time replaced, fen) of positions the GUI moved away from
        self.searching = False      # after go/analyze/usermove in play, until move/exit/force...
        self.analyzing = False
        self.force = False
        self.ponder = False         # after "hard": thinking after the engine's move is pondering
        self.stopped_at = None      # when the GUI last ended a search
        self.segment = None         # [start, fen, thinking lines] of the current analysis search
        self.findings = {k: [] for k in (
            "illegal engine move", "wrong PV", "silent analysis", "stale PV", "PV after stop (stale)",
            "PV after stop (wrong)", "wrong result claim", "GUI move not legal here",
            "setboard of an invalid position", "unanswered ping", "stderr")}
        self.counts = {"thinking lines": 0, "engine moves": 0, "analyze commands": 0,
                       "feature done=1": 0, "pings": 0}
        self.pings = {}

    def note(self, kind, t, text):
        self.findings[kind].append("%8.3f %s" % (t, text))

    def open_segment(self, t):
        self.close_segment(t)
        if self.analyzing:
            self.segment = [t, self.fen, 0]

    def close_segment(self, t):
        if self.segment is None:
            return
        start, fen, lines = self.segment
        self.segment = None
        board = board_from(fen) if fen else None
        if lines or board is None or t - start < SILENT_S:
            return
        moves = legal_moves(board)
        if moves:
            self.note("silent analysis", start, "no thinking line in %.1f s; %d legal move(s) in %s" % (
                t - start, len(moves), fen))

    def set_position(self, t, fen):
        self.close_segment(t)
        if fen != self.fen:
            self.recent.append((t, self.fen))
            self.recent = [(when, f) for when, f in self.recent if t - when <= STALE_WINDOW_S]
        self.fen = fen
        self.changed_at = t
        if self.analyzing:
            self.segment = [t, fen, 0]

    def play(self, t, text, who):
        board = board_from(self.fen) if self.fen else None
        move = legal_move(board, text) if board else None
        if move is None:
            kind = "illegal engine move" if who == "engine" else "GUI move not legal here"
            self.note(kind, t, "%s in %s" % (text, self.fen))
            self.history.append(self.fen)
            self.set_position(t, None)
            return
        self.history.append(self.fen)
        board.applyMove(move)
        self.set_position(t, board.asFen())

    def stop(self, t):
        self.close_segment(t)
        if self.searching or self.analyzing:
            self.stopped_at = t
        self.searching = False

    def gui(self, t, line):
        words = line.split()
        if not words:
            return
        cmd = words[0]
        if cmd == "new":
            self.stop(t)
            self.analyzing = False
            self.force = False
            self.history = []
            self.set_position(t, START_FEN)
        elif cmd == "setboard":
            if not self.analyzing:
                self.stop(t)
            fen = " ".join(words[1:])
            if board_from(fen) is None:
                self.note("setboard of an invalid position", t, fen)
                self.set_position(t, None)
            else:
                self.set_position(t, board_from(fen).asFen())
            self.history = []
        elif cmd == "usermove" and len(words) > 1:
            self.play(t, words[1], "gui")
            if not self.force and not self.analyzing:
                self.searching = True
        elif COORD.match(cmd) or cmd in ("O-O", "O-O-O"):
            self.play(t, cmd, "gui")
            if not self.force and not self.analyzing:
                self.searching = True
        elif cmd in ("undo", "remove"):
            for _ in range(1 if cmd == "undo" else 2):
                if self.history:
                    self.set_position(t, self.history.pop())
        elif cmd == "go":
            self.force = False
            self.searching = True
        elif cmd == "force":
            self.stop(t)
            self.force = True
        elif cmd == "analyze":
            self.counts["analyze commands"] += 1
            self.analyzing = True
            self.searching = True
            self.open_segment(t)
        elif cmd == "exit":
            self.stop(t)
            self.analyzing = False
        elif cmd in ("quit", "result"):
            self.stop(t)
            self.analyzing = False
        elif cmd in ("hard", "easy"):
            self.ponder = cmd == "hard"
        elif cmd == "ping" and len(words) > 1:
            self.counts["pings"] += 1
            self.pings[words[1]] = t

    def engine(self, t, line):
        words = line.split()
        if not words:
            return
        if words[0] == "move" and len(words) > 1:
            self.counts["engine moves"] += 1
            self.play(t, words[1], "engine")
            self.searching = self.ponder
            self.stopped_at = t
            return
        if words[0] == "pong" and len(words) > 1:
            self.pings.pop(words[1], None)
            return
        if words[0] == "feature" and "done=1" in words:
            self.counts["feature done=1"] += 1
            return
        result = RESULT.match(line)
        if result:
            self.check_result(t, result.group(1), line)
            return
        think = THINK.match(line)
        if think:
            self.counts["thinking lines"] += 1
            self.check_pv(t, think.group(5).split(), line.strip())

    def check_pv(self, t, pv, line):
        pv = [m for m in pv if COORD.match(m) or m in ("O-O", "O-O-O")]
        live = self.searching or self.analyzing
        if self.fen and pv_is_legal(self.fen, pv):
            if self.segment is not None:
                self.segment[2] += 1
            if not live:
                since = t - self.stopped_at if self.stopped_at is not None else -1
                self.note("PV after stop (stale)", t, "%.3f s after the stop: %s" % (since, line))
            return
        for when, fen in reversed(self.recent):
            if fen and pv_is_legal(fen, pv):
                kind = "stale PV" if live else "PV after stop (stale)"
                self.note(kind, t, "%.3f s after the GUI left that position: %s" % (t - when, line))
                return
        kind = "wrong PV" if live else "PV after stop (wrong)"
        self.note(kind, t, "%s  [position %s]" % (line, self.fen))

    def check_result(self, t, result, line):
        board = board_from(self.fen) if self.fen else None
        if board is None:
            return
        moves = legal_moves(board)
        checked = board.isChecked()
        if moves:
            # Draw claims (repetition, 50 moves, material) need the game history: not checked here.
            if result != "1/2-1/2":
                self.note("wrong result claim", t, "%s but the side to move has moves [%s]" % (line, self.fen))
        elif checked:
            winner = "0-1" if board.color == WHITE else "1-0"
            if result != winner:
                self.note("wrong result claim", t, "%s but it is mate for %s [%s]" % (line, winner, self.fen))
        elif result != "1/2-1/2":
            self.note("wrong result claim", t, "%s but it is stalemate [%s]" % (line, self.fen))


def check(path):
    follower = Follower()
    t = 0.0
    with open(path, encoding="utf-8", errors="replace") as fh:
        for raw in fh:
            match = LINE.match(raw.rstrip("\n"))
            if not match:
                continue
            t, tag, text = float(match.group(2)), match.group(3), match.group(4)
            if tag == ">":
                follower.gui(t, text)
            elif tag == "<":
                follower.engine(t, text)
            elif tag in ("!", "E"):
                follower.note("stderr", t, text)
    follower.close_segment(t)
    for ping, when in follower.pings.items():
        follower.note("unanswered ping", when, "ping %s" % ping)
    print("== %s" % path)
    print("   " + ", ".join("%s: %d" % kv for kv in follower.counts.items()))
    bad = False
    for kind, items in follower.findings.items():
        if not items:
            continue
        print("   %s: %d" % (kind, len(items)))
        for item in items[:6]:
            print("      " + item)
        if len(items) > 6:
            print("      ...")
        if kind in ("illegal engine move", "wrong PV", "PV after stop (wrong)", "silent analysis",
                    "wrong result claim", "unanswered ping"):
            bad = True
    return bad


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    bad = False
    for path in sys.argv[1:]:
        bad = check(path) or bad
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
