#!/usr/bin/env bash
# ChessX (Debian's chessx 1.4.6) with the engine as its UCI analysis engine, under Xvfb: the
# engine is engine 0 of a scratch chessx.ini, View > Analysis 1 opens the analysis panel
# (a floating window without a window manager; it is moved below the board and made larger), its
# Analyze button starts the engine at the start position, then 1.e4 e5 2.Nf3 (a book position) is
# played on the board with the mouse. Screenshots a few seconds apart at each position show
# whether the lines appear and change.
#
#   tools/clients/chessx_uci_trial.sh ENGINE OUTDIR
#
# OUTDIR receives transcript.log (engine_logger.py), shots/*.png and chessx.out. The screen
# coordinates are those of ChessX's first-run layout on a 1280x1024 screen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
# shellcheck source=common.sh
. "$here/common.sh"
trial_init chessx-uci "${1-}" "${2-}" chessx=chessx
mkdir -p "$TRIAL_OUT/shots"
trial_logged_wrapper "$TRIAL_OUT/transcript.log"
HOME_DIR=$TRIAL_WORK/home
mkdir -p "$HOME_DIR/.config/chessx"
cat >"$HOME_DIR/.config/chessx/chessx.ini" <<EOF
[Engines]
0\\Name=Velmora
0\\Command=$LOGGED
0\\Directory=$ENGINE_DIR
0\\Protocol=UCI
EOF
trial_xvfb 1280x1024
shot_no=0
shot() { shot_no=$((shot_no + 1)); trial_shot "$TRIAL_OUT/shots/$(printf %02d "$shot_no")-$1.png"; }
trial_bg env HOME="$HOME_DIR" DISPLAY="$DISPLAY" /usr/games/chessx >"$TRIAL_OUT/chessx.out" 2>&1
trial_window '"[^"]*ChessX": ' 60 >/dev/null || { trial_say "no ChessX window"; exit 1; }
sleep 6
shot opened
# First run: the "no databases, download one?" question; "Skip Loading".
xdotool mousemove 800 311 click 1
sleep 1
# View > Analysis 1 (without a window manager the keyboard focus is not ChessX's, so the menu).
xdotool mousemove 100 12 click 1
sleep 1
xdotool mousemove 140 440 click 1
sleep 2
panel=$(xdotool search --name "Analysis 1" | head -1) || true
if [ -z "$panel" ]; then
  # Docked in the top area: a double click on its title makes it float.
  xdotool mousemove 30 8 click --repeat 2 --delay 100 1
  sleep 2
  panel=$(xdotool search --name "Analysis 1" | head -1) || { shot no-panel; trial_say "no analysis panel"; exit 1; }
fi
xdotool windowsize "$panel" 700 400 windowmove "$panel" 0 620
sleep 2
xdotool mousemove 655 655 click 1  # Analyze
sleep 2
for step in 1 2 3; do shot "start-position-$step"; sleep 2; done
# Square centres of the board (white at the bottom).
square() {
  local f=$(( $(printf '%d' "'${1:0:1}") - 97 )) r=${1:1:1}
  awk -v f="$f" -v r="$r" 'BEGIN { printf "%d %d", (369 + 54.5 * f) * 1.0449, (117 + 54.6 * (8 - r)) * 1.0449 }'
}
for move in "e2 e4" "e7 e5" "g1 f3"; do
  set -- $move
  # A drag: ChessX takes a click on a piece or square with a single move there as that move.
  # shellcheck disable=SC2046
  xdotool mousemove $(square "$1") mousedown 1 sleep 0.3 mousemove $(square "$2") sleep 0.3 mouseup 1
  sleep 3
done
sleep 1
for step in 1 2 3; do shot "book-position-$step"; sleep 2; done
{
  echo "positions sent: $(grep -c ' > position ' "$TRIAL_OUT/transcript.log")"
  echo "go commands:    $(grep -c ' > go ' "$TRIAL_OUT/transcript.log")"
  echo "info pv lines:  $(grep -c ' < info .* pv ' "$TRIAL_OUT/transcript.log")"
  echo "bestmoves:      $(grep -c ' < bestmove ' "$TRIAL_OUT/transcript.log")"
} | tee "$TRIAL_OUT/summary.txt"
