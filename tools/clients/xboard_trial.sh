#!/usr/bin/env bash
# XBoard as a user runs it, on a virtual X display, with the engine behind engine_logger.py:
#
#  1. a whole game, velmora (white) against Debian's fairymax, with thinking shown in the engine
#     output window (-showThinking true -engineOutputUp true); screenshots every 30 s;
#  2. analysis mode on velmora (-initialMode Analysis) from a middlegame position: a screenshot of
#     the board beside the engine output window, then a move made on the board with the mouse
#     (XBoard passes it on to the analysing engine), Backward (an undo), and Quit from the keyboard.
#
#   tools/clients/xboard_trial.sh ENGINE OUTDIR [ANALYSIS_PNG]
#
# OUTDIR receives game.log and analysis.log (the transcripts), xboard-game.debug and
# xboard-analysis.debug (XBoard's own logs), game.pgn, game-*.png, analysis-*.png and summary.txt.
# ANALYSIS_PNG, when given, gets a copy of the first analysis screenshot.
# Environment: XB_TC (minutes, default 1) and XB_INC (seconds, default 1) for the game's clock,
# XB_GAME_TIMEOUT (s, default 900), XB_ANALYSIS_S (s before the analysis screenshot, default 20),
# XB_FEN and XB_MOVE (the analysis position, default an Italian Game, and the move made in it,
# default "c1 g5"),
# XB_SKIP_GAME=1 or XB_SKIP_ANALYSIS=1 to run one part only, TRIAL_KEEP=1 to keep the scratch dir.
# Needs xboard, fairymax, xvfb, xdotool, x11-utils, imagemagick (it installs nothing).
set -euo pipefail
. "$(dirname "$0")/common.sh"
trial_init xboard "${1-}" "${2-}" xboard=xboard fairymax=fairymax
analysis_png=${3-}
tc=${XB_TC:-1}
inc=${XB_INC:-1}
out=$TRIAL_OUT
: >"$out/summary.txt"
trial_xvfb 1280x800

# Options every run shares: a settings file of its own that is never saved, no engine list from
# the plugin files, no pop-ups that wait for a click.
xboard_common=(-settingsFile "$TRIAL_WORK/home/xboardrc" -saveSettingsOnExit false -autoInstall ""
  -popupExitMessage false -popupMoveErrors false -size 55)

# The board window is at the top left (no window manager): the engine output window goes beside it.
place_output() {
  local board=$1 output=$2 w h
  read -r _ _ w h < <(trial_geometry "$board")
  xdotool windowsize "$output" 640 "$h" windowmove "$output" "$((w + 6))" 0
  BOARD_W=$w BOARD_H=$h
}
# XBoard draws a help note over the board at start-up; redrawing the board (flip twice) clears it.
clear_note() {
  xdotool key --window "$1" F2 sleep 0.3 key --window "$1" F2 2>/dev/null || true
  xdotool mousemove 1270 790
}
# Square centres with -size 55: squares of 56 pixels, the board at the bottom of its window.
square_xy() {  # square_xy e2 -> "x y" on the screen (white at the bottom)
  local file=$(( $(printf '%d' "'${1:0:1}") - 97 )) rank=$(( ${1:1:1} - 1 ))
  echo "$(( 2 + 56 * file + 28 )) $(( BOARD_H - 2 - 8 * 56 + 56 * (7 - rank) + 28 ))"
}
click_move() {  # click_move e2 e4
  local xy
  xy=$(square_xy "$1"); xdotool mousemove ${xy% *} ${xy#* } click 1; sleep 0.4
  xy=$(square_xy "$2"); xdotool mousemove ${xy% *} ${xy#* } click 1; sleep 0.4
  xdotool mousemove 1270 790
}

if [ -z "${XB_SKIP_GAME-}" ]; then
  trial_say "game: velmora vs fairymax, $tc min + $inc s"
  trial_logged_wrapper "$out/game.log"
  mkdir -p "$TRIAL_WORK/fairymax"
  trial_bg env HOME="$TRIAL_WORK/home" xboard "${xboard_common[@]}" \
    -fcp "$LOGGED" -fd "$ENGINE_DIR" -scp fairymax -sd "$TRIAL_WORK/fairymax" \
    -matchMode true -mg 1 -tc "$tc" -inc "$inc" -autoCallFlag true \
    -showThinking true -engineOutputUp true -pgnExtendedInfo true -sgf "$out/game.pgn" \
    -debug -nameOfDebugFile "$out/xboard-game.debug" >"$out/xboard-game.out" 2>&1
  xb=$LAST_PID
  output=$(trial_window '"Engine Output"') || { trial_say "no engine output window"; exit 1; }
  board=$(trial_window ' vs[.] ') || { trial_say "no board window"; exit 1; }
  place_output "$board" "$output"
  clear_note "$board"
  shot=0
  deadline=$((SECONDS + ${XB_GAME_TIMEOUT:-900}))
  while kill -0 "$xb" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    for _ in $(seq 60); do kill -0 "$xb" 2>/dev/null || break; sleep 0.5; done
    kill -0 "$xb" 2>/dev/null || break
    shot=$((shot + 1))
    trial_shot "$out/game-$(printf %02d $shot).png" "$((BOARD_W + 646))x${BOARD_H}+0+0" 2>/dev/null || true
  done
  if kill -0 "$xb" 2>/dev/null; then
    trial_say "game: XBoard still running after ${XB_GAME_TIMEOUT:-900} s, stopping it"
    kill "$xb"; trial_wait "$xb" 10 || kill -9 "$xb"
  fi
  {
    echo "== game (velmora white vs fairymax, -tc $tc -inc $inc)"
    echo "  result: $(grep -h -o '^\[Result "[^"]*"\]' "$out/game.pgn" 2>/dev/null | head -1)"
    echo "  ending: $(grep -h -o '{[^}]*} *\(1-0\|0-1\|1/2-1/2\|\*\) *$' "$out/game.pgn" 2>/dev/null | tail -1)"
    echo "  moves with a score/depth comment in the PGN (XBoard read the engines' thinking), both engines: $(
      grep -o '{[-+][0-9.]*/[0-9]* [0-9.]*}' "$out/game.pgn" 2>/dev/null | wc -l)"
    echo "  screenshots: $shot"
    trial_summary "$out/game.log"
  } | tee -a "$out/summary.txt"
fi

if [ -z "${XB_SKIP_ANALYSIS-}" ]; then
  trial_say "analysis mode"
  trial_logged_wrapper "$out/analysis.log"
  # A quiet Italian Game after 1.e4 e5 2.Nf3 Nc6 3.Bc4 Bc5 4.c3 Nf6 5.d3 d6 6.O-O O-O, white to move.
  # XB_FEN and XB_MOVE (squares "from to") give another position and the move made in it.
  echo "${XB_FEN:-r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 7}" >"$TRIAL_WORK/start.fen"
  read -r move_from move_to <<<"${XB_MOVE:-c1 g5}"
  trial_bg env HOME="$TRIAL_WORK/home" xboard "${xboard_common[@]}" \
    -fcp "$LOGGED" -fd "$ENGINE_DIR" -lpf "$TRIAL_WORK/start.fen" -initialMode Analysis \
    -showThinking true -engineOutputUp true \
    -debug -nameOfDebugFile "$out/xboard-analysis.debug" >"$out/xboard-analysis.out" 2>&1
  xb=$LAST_PID
  output=$(trial_window '"Engine [Oo]utput"') || { trial_say "no engine output window"; exit 1; }
  board=$(trial_window 'start[.]fen"') || { trial_say "no board window"; exit 1; }
  sleep 2
  place_output "$board" "$output"
  clear_note "$board"
  sleep "${XB_ANALYSIS_S:-20}"
  crop="$((BOARD_W + 646))x${BOARD_H}+0+0"
  trial_shot "$out/analysis-1.png" "$crop"
  # A move on the board: XBoard sends it to the analysing engine, which analyses the new position.
  click_move "$move_from" "$move_to"
  sleep 10
  trial_shot "$out/analysis-2-after-$move_from$move_to.png" "$crop"
  # Backward (Alt+Left): XBoard takes the move back with undo.
  xdotool key --window "$board" alt+Left
  sleep 6
  trial_shot "$out/analysis-3-after-backward.png" "$crop"
  xdotool key --window "$board" ctrl+q 2>/dev/null || true
  trial_wait "$xb" 15 || { trial_say "XBoard did not quit"; kill "$xb"; }
  [ -n "$analysis_png" ] && cp "$out/analysis-1.png" "$analysis_png"
  a=$out/analysis.log
  {
    echo "== analysis mode"
    echo "  analyze sent: $(grep -c '> analyze$' "$a"); stat01 answers to '.': $(grep -c '< stat01: ' "$a") of $(grep -c '> \.$' "$a")"
    echo "  moves sent during analysis: $(grep -E '> (usermove )?[a-h][1-8][a-h][1-8]' "$a" | awk '{ print $4, $5 }' | tr '\n' ';')"
    echo "  undo sent: $(grep -c '> undo$' "$a"); exit sent: $(grep -c '> exit$' "$a"); quit sent: $(grep -c '> quit$' "$a")"
    echo "  'move' lines during analysis (there should be none): $(grep -c '< move ' "$a")"
    echo "  thinking lines after the move $move_from$move_to: $(awk -v m="$move_from$move_to" '$0 ~ "> (usermove )?" m { on = 1; next } /> undo/ { on = 0 }
      on && /< +[0-9]+ +-?[0-9]+ +[0-9]+ +[0-9]+/ { n++ } END { print n + 0 }' "$a")"
    trial_summary "$a"
  } | tee -a "$out/summary.txt"
fi
