#!/usr/bin/env bash
# Tries the engine in PyChess (Debian's pychess 1.0.3) the way a user would, under Xvfb, driving
# the real GUI with xdotool; every engine process PyChess starts goes through engine_logger.py
# and leaves its own transcript.
#
#   tools/clients/pychess_trial.sh ENGINE OUTDIR
#
# Three phases, each a fresh PyChess on the same scratch HOME:
#   1. discovery: PyChess runs the engine once to read its features (engines.json is pre-filled
#      with the engine and fairymax; the PATH given to PyChess leaves out /usr/games so that it
#      auto-detects nothing else but its own PyChess.py).
#   2. analysis: a PGN is opened, its game started with two human sides; hint mode is on with the
#      engine as the analyzer. The board is stepped back and forth with the arrow keys (the hint
#      analysis must follow every step), then Game > Analyze Game runs over the whole game.
#   3. game: an empty PGN is started as engine against engine (the engine against fairymax,
#      blitz 1 min + 1 s; VELMORA_COLOR=black swaps the colours) and played to the end.
# After each phase PyChess is asked to quit (Ctrl+Q); PyChess 1.0.3 on Python 3.11 fails to end
# its engine players (TypeError in CECPEngine.end, see pychess-*.out), so when it is still there
# 10 s later it gets SIGTERM, as a user would close a hung window. Then the script checks that no
# engine process is left.
#
# OUTDIR receives: <phase>-<time>-<pid>.log (one transcript per engine process), shots/*.png,
# pychess-<phase>.out (PyChess's stdout/stderr), pychess-logs/ (PyChess's own logs),
# summary.txt (counts per transcript and the rule checks of pychess_trial.py).
# TRIAL_KEEP=1 keeps the scratch directory. GAME_TIMEOUT_S (default 600) bounds the game.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
# shellcheck source=common.sh
. "$here/common.sh"
trial_init pychess "${1-}" "${2-}" pychess=pychess fairymax=fairymax /usr/bin/python3=python3
[ -d /usr/lib/python3/dist-packages/pychess ] || { trial_say "PyChess modules missing; apt-get install -y pychess"; exit 2; }
rm -f "$TRIAL_OUT/transcript.log"
rm -f "$TRIAL_OUT"/*-velmora-*.log "$TRIAL_OUT"/pychess-*.out
mkdir -p "$TRIAL_OUT/shots" "$TRIAL_OUT/pychess-logs"
PY=/usr/bin/python3
HOME_DIR=$TRIAL_WORK/home
CONF=$HOME_DIR/.config/pychess
mkdir -p "$CONF"
game_timeout=${GAME_TIMEOUT_S:-600}
color=${VELMORA_COLOR:-white}

# One transcript per engine process, named after the phase it was started in.
cat >"$LOGGED" <<EOF
#!/bin/sh
cd "$ENGINE_DIR" || exit 1
phase=\$(cat "$ENGINE_DIR/phase" 2>/dev/null || echo other)
exec python3 "$TRIAL_TOOLS/engine_logger.py" --engine "$ENGINE_DIR/velmora" --log "$TRIAL_OUT/\$phase-\$(date +%H%M%S)-\$\$-velmora.log" -- "\$@"
EOF
chmod +x "$LOGGED"
set_phase() { echo "$1" >"$ENGINE_DIR/phase"; PHASE=$1; trial_say "phase $1"; }

cat >"$CONF/engines.json" <<EOF
[
 {"name": "Velmora", "protocol": "xboard", "command": "$LOGGED", "workingDirectory": "$ENGINE_DIR",
  "recheck": true, "country": "unknown", "comment": "", "level": 20},
 {"name": "fairymax", "protocol": "xboard", "command": "$(command -v fairymax)",
  "recheck": true, "country": "nl", "comment": "", "level": 20}
]
EOF

# configure KEY=VALUE...: sets PyChess preferences (section General of ~/.config/pychess/config).
configure() {
  "$PY" - "$CONF/config" "$@" <<'EOF'
import configparser, sys
path = sys.argv[1]
parser = configparser.RawConfigParser()
parser.read(path)
if not parser.has_section("General"):
    parser.add_section("General")
for pair in sys.argv[2:]:
    key, value = pair.split("=", 1)
    parser.set("General", key, value)
with open(path, "w") as fh:
    parser.write(fh)
EOF
}
md5=$(md5sum "$LOGGED" | cut -d' ' -f1)
# Combo indexes of the new-game dialog: 0 is a human, then the engines sorted by name:
# fairymax, PyChess.py, Velmora.
if [ "$color" = black ]; then white_idx=1 black_idx=3; else white_idx=3 black_idx=1; fi
configure show_tip_at_startup=False dont_show_externals_at_startup=True usesounds=False \
  analyzer_check=True ana_combobox="$md5" inv_analyzer_check=False hint_mode=True \
  max_analysis_spin=3 fromcurrent=False autosave=False \
  skillslider1=20 skillslider2=20 "ngblitz min=1" "ngblitz gain=1" "ngblitz moves=0"

cat >"$TRIAL_WORK/analysis.pgn" <<'EOF'
[Event "PyChess analysis trial"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "Analysis White"]
[Black "Analysis Black"]
[Result "*"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 *
EOF
if [ "$color" = black ]; then white_name=fairymax black_name=Velmora; else white_name=Velmora black_name=fairymax; fi
cat >"$TRIAL_WORK/game.pgn" <<EOF
[Event "PyChess engine game trial"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "$white_name"]
[Black "$black_name"]
[Result "*"]

*
EOF

trial_xvfb 1280x1024
shot_no=0
shot() { shot_no=$((shot_no + 1)); trial_shot "$TRIAL_OUT/shots/$(printf %02d "$shot_no")-$PHASE-$1.png"; }

# start_pychess FILE NAME: starts PyChess on FILE (a PGN: it opens in the database view), its
# output going to pychess-NAME.out, and waits
# for its main window; sets PYCHESS_PID, WIN and WX/WY (the window's origin).
start_pychess() {
  trial_bg env HOME="$HOME_DIR" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" \
    /usr/games/pychess --no-version-check "$1" >"$TRIAL_OUT/pychess-$2.out" 2>&1
  PYCHESS_PID=$LAST_PID
  WIN=$(trial_window ' - PyChess": ' 60) || { trial_say "no PyChess window"; exit 1; }
  read -r WX WY _ _ < <(trial_geometry "$WIN")
}
click() { xdotool mousemove $((WX + $1)) $((WY + $2)) click "${3:-1}"; }
# click_in TITLE X Y: clicks at X,Y of the top-level window whose title is TITLE; a negative X or
# Y counts from the right or bottom edge.
click_in() {
  local id x y w h
  id=$(trial_window "\"$1\": " 10) || { trial_say "no window \"$1\""; return 1; }
  read -r x y w h < <(trial_geometry "$id")
  [ "$2" -lt 0 ] && x=$((x + w + $2)) || x=$((x + $2))
  [ "$3" -lt 0 ] && y=$((y + h + $3)) || y=$((y + $3))
  xdotool mousemove "$x" "$y" click 1
}
keys() { xdotool mousemove $((WX + 200)) $((WY + 300)); xdotool key --delay 150 "$@"; }

# wait_for PATTERN TIMEOUT_S GLOB: waits until a line of a file matching GLOB (expanded anew on
# every try, as the files appear while waiting) matches the extended regular expression PATTERN.
wait_for() {
  local pattern=$1 left=$(( $2 * 2 )) glob=$3 files
  while [ "$left" -gt 0 ]; do
    files=$(compgen -G "$glob" || true)
    # shellcheck disable=SC2086
    [ -n "$files" ] && grep -qE -- "$pattern" $files && return 0
    sleep 0.5
    left=$((left - 1))
  done
  return 1
}
phase_logs() { ls "$TRIAL_OUT"/"$1"-*-velmora.log 2>/dev/null || true; }

# open_first_game: double-clicks the first row of the database list, which opens the "enter game
# notation" dialog with its player and time settings, and starts the game with Return.
open_first_game() {
  sleep 2
  xdotool mousemove $((WX + 98)) $((WY + 148)) click --repeat 2 --delay 80 1
  sleep 3
  shot dialog
  xdotool mousemove $((WX + 300)) $((WY + 300)) key Return
}

# leave_pychess: Ctrl+Q; SIGTERM when PyChess is still there 10 s later; then checks for engines.
leave_pychess() {
  keys ctrl+q
  sleep 2
  shot quit
  # After a game PyChess asks whether to save it: "Close without Saving" is its left button.
  [ "$PHASE" = game ] && click 185 430
  if trial_wait "$PYCHESS_PID" 10; then
    echo "$PHASE: PyChess quit by itself" >>"$TRIAL_OUT/summary.txt"
  else
    shot still-open
    echo "$PHASE: PyChess still running 10 s after Ctrl+Q; sent SIGTERM" >>"$TRIAL_OUT/summary.txt"
    kill "$PYCHESS_PID" 2>/dev/null || true
    trial_wait "$PYCHESS_PID" 10 || kill -9 "$PYCHESS_PID" 2>/dev/null || true
  fi
  sleep 3
  local left
  left=$(ps -eo pid,stat,etime,time,args | grep -F "$ENGINE_DIR/velmora" | grep -v -e grep -e engine_logger || true)
  if [ -n "$left" ]; then
    echo "$PHASE: engine processes still running 3 s after PyChess ended:" >>"$TRIAL_OUT/summary.txt"
    echo "$left" | sed 's/^/    /' >>"$TRIAL_OUT/summary.txt"
  else
    echo "$PHASE: no engine process left 3 s after PyChess ended" >>"$TRIAL_OUT/summary.txt"
  fi
}

: >"$TRIAL_OUT/summary.txt"

# --- 1 and 2: discovery, then analysis --------------------------------------------------------
set_phase discovery
# The game-notation dialog keeps the players and clock of the new-game dialog: two humans, untimed.
configure whiteplayercombobox=0 blackplayercombobox=0 notimeradio=1 blitzradio=0
start_pychess "$TRIAL_WORK/analysis.pgn" analysis
wait_for "engine exited" 60 "$TRIAL_OUT/discovery-*-velmora.log" || trial_say "no discovery run of the engine seen"
set_phase analysis
sleep 4
shot database
open_first_game
if ! wait_for "> analyze" 30 "$TRIAL_OUT/analysis-*-velmora.log"; then
  shot no-analysis
  trial_say "the hint analyzer did not start"
fi
sleep 4
shot hint-last-position
for k in Left Left Left Right Right Home End; do
  keys "$k"
  sleep 4
  shot "hint-after-$k"
done
# Game > Analyze Game (Ctrl+A): a dialog whose OK button starts it. It runs from the first
# position (fromcurrent=False), max_analysis_spin seconds a position, 15 positions.
keys ctrl+a
sleep 2
shot analyze-dialog
click_in "Analyze game" -45 -25 || trial_say "could not start Analyze Game"
sleep 15
shot analyze-game-running
sleep 45
shot analyze-game-done
leave_pychess

# --- 3: an engine game ------------------------------------------------------------------------
set_phase game
configure whiteplayercombobox=$white_idx blackplayercombobox=$black_idx notimeradio=0 blitzradio=1
start_pychess "$TRIAL_WORK/game.pgn" game
sleep 4
open_first_game
wait_for "< move " 60 "$TRIAL_OUT/game-*-velmora.log" || { shot no-move; trial_say "the engine made no move"; }
shot game-started
# The game is over when the engine claims a result or resigns, when PyChess starts the analyzer it
# runs after an engine-vs-engine game (a second engine process), or after 40 s without a move.
start=$SECONDS
while [ $((SECONDS - start)) -lt "$game_timeout" ]; do
  sleep 5
  mapfile -t logs < <(phase_logs game)
  [ "${#logs[@]}" -ge 2 ] && { trial_say "game over (PyChess started its post-game analyzer)"; break; }
  [ "${#logs[@]}" -ge 1 ] || continue
  if grep -qE '< (1-0|0-1|1/2-1/2|resign)' "${logs[0]}"; then sleep 5; trial_say "game over (engine claimed a result)"; break; fi
  last=$(grep -E '(< move |> usermove )' "${logs[0]}" | tail -1 | awk '{print $2}')
  now=$(awk 'END {print $2}' "${logs[0]}")
  if [ -n "$last" ] && awk -v a="$last" -v b="$now" 'BEGIN { exit !(b - a > 40) }'; then
    trial_say "game over (40 s without a move)"; break
  fi
  if [ $(( (SECONDS - start) % 60 )) -lt 5 ]; then shot game-progress; fi
done
sleep 3
shot game-end
leave_pychess

cp "$HOME_DIR"/.local/share/pychess/*.log "$TRIAL_OUT/pychess-logs/" 2>/dev/null || true
cp "$CONF/engines.json" "$TRIAL_OUT/pychess-logs/engines.json" 2>/dev/null || true
{
  echo
  for t in "$TRIAL_OUT"/*-velmora.log; do
    echo "$(basename "$t"):"
    trial_summary "$t"
  done
  echo
  echo "rule checks (PyChess's move validator):"
  "$PY" "$here/pychess_trial.py" "$TRIAL_OUT"/*-velmora.log || echo "  => findings above"
  echo
  echo "PyChess tracebacks:"
  grep -h -E '^[A-Za-z]*Error' "$TRIAL_OUT"/pychess-*.out "$TRIAL_OUT"/pychess-logs/*.log | sort | uniq -c || true
} >>"$TRIAL_OUT/summary.txt" 2>&1
cat "$TRIAL_OUT/summary.txt"
