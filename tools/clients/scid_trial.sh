#!/usr/bin/env bash
# Tries the engine in Scid (Debian's scid 4.7) the way a user would, under Xvfb, driving the real
# GUI with xdotool; every engine process Scid starts goes through engine_logger.py and leaves its
# own transcript.
#
#   tools/clients/scid_trial.sh ENGINE OUTDIR
#
# Scid keeps its engine list in ~/.scid4.7/config/engines.dat (a scratch HOME here, with the
# engine as engine 1) and its default window layout docks the analysis window of engine 1, so the
# engine starts with Scid; F4 starts and stops its analysis.
#   1. analysis: a PGN game is opened, analysis started, and the game stepped through with the
#      arrow keys (Right x6, Left x2, End, Home): each step must reach the engine and the engine's
#      lines must be for the position shown. Play > Serious game and Play > Tactical game are
#      opened to record what Scid offers an XBoard engine there. Then File > Exit.
#   2. finish: a K+Q against K position is opened, analysis started and the analysis window's
#      "Finish game" button pressed: Scid plays the first move of the engine's PV for both sides
#      every 1.5 s (autoplayDelay) until mate. Then File > Exit (answering its "unsaved changes"
#      question with Yes).
# After each exit the script checks (ps) that no engine process is left and, if there is one,
# whether it still uses CPU.
#
# OUTDIR receives <phase>-<time>-<pid>-velmora.log (one transcript per engine process), shots/,
# scid-<phase>.out (Scid's output), scid-engine1-<phase>.log (Scid's own engine log) and
# summary.txt (counts and the rule checks of pychess_trial.py, which needs Debian's pychess for
# its move validator). TRIAL_KEEP=1 keeps the scratch directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
# shellcheck source=common.sh
. "$here/common.sh"
trial_init scid "${1-}" "${2-}" scid=scid tkscid=scid /usr/bin/python3=python3
checker_ok=1
[ -d /usr/lib/python3/dist-packages/pychess ] || {
  checker_ok=0
  trial_say "note: without pychess (apt-get install -y pychess) the transcripts are not rule-checked"
}
rm -f "$TRIAL_OUT/transcript.log" "$TRIAL_OUT"/*-velmora.log "$TRIAL_OUT"/scid-*.out "$TRIAL_OUT"/scid-engine1-*.log
mkdir -p "$TRIAL_OUT/shots"
HOME_DIR=$TRIAL_WORK/home
CONF=$HOME_DIR/.scid4.7/config
mkdir -p "$CONF"

# One transcript per engine process, named after the phase it was started in.
cat >"$LOGGED" <<EOF
#!/bin/sh
cd "$ENGINE_DIR" || exit 1
phase=\$(cat "$ENGINE_DIR/phase" 2>/dev/null || echo other)
exec python3 "$TRIAL_TOOLS/engine_logger.py" --engine "$ENGINE_DIR/velmora" --log "$TRIAL_OUT/\$phase-\$(date +%H%M%S)-\$\$-velmora.log" -- "\$@"
EOF
chmod +x "$LOGGED"
set_phase() { echo "$1" >"$ENGINE_DIR/phase"; PHASE=$1; trial_say "phase $1"; }

cat >"$CONF/engines.dat" <<EOF
engine {
  Name {Velmora}
  Cmd  {$LOGGED}
  Args {}
  Dir  {$ENGINE_DIR}
  Elo  0
  Time 0
  URL  {}
  UCI 0
  UCIoptions {}
}
EOF

cat >"$TRIAL_WORK/analysis.pgn" <<'EOF'
[Event "Scid analysis trial"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "Analysis White"]
[Black "Analysis Black"]
[Result "*"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 *
EOF
cat >"$TRIAL_WORK/finish.pgn" <<'EOF'
[Event "Scid finish-game trial"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "Velmora"]
[Black "Velmora"]
[Result "*"]
[SetUp "1"]
[FEN "8/8/8/4k3/8/8/8/4K2Q w - - 0 1"]

*
EOF

trial_xvfb 1280x1024
shot_no=0
shot() { shot_no=$((shot_no + 1)); trial_shot "$TRIAL_OUT/shots/$(printf %02d "$shot_no")-$PHASE-$1.png"; }

# wait_for PATTERN TIMEOUT_S GLOB: waits until a line of a file matching GLOB (expanded anew on
# every try) matches the extended regular expression PATTERN.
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

# start_scid FILE: starts Scid on FILE with its options (no tip of the day, 1.5 s autoplay).
start_scid() {
  # options.dat is Tcl that Scid sources after its defaults (and rewrites on exit).
  printf 'set startup(tip) 0\nset autoplayDelay 1500\n' >"$CONF/options.dat"
  trial_bg env HOME="$HOME_DIR" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" \
    /usr/games/scid "$1" >"$TRIAL_OUT/scid-$PHASE.out" 2>&1
  SCID_PID=$LAST_PID
  WIN=$(trial_window '"Scid - ' 60) || { trial_say "no Scid window"; exit 1; }
  read -r WX WY _ _ < <(trial_geometry "$WIN")
}
keys() { xdotool mousemove $((WX + 200)) $((WY + 300)); xdotool key --delay 150 "$@"; }
# menu X KEY: opens the menu whose title is at X on the menu bar and picks the entry by its
# underlined letter.
menu() { xdotool mousemove $((WX + $1)) $((WY + 15)) click 1; sleep 1; xdotool key "$2"; }

# start_analysis: F4 starts the docked analysis of engine 1; F2 opens it first when the layout
# did not.
start_analysis() {
  wait_for "feature done=1" 20 "$TRIAL_OUT/$PHASE-*-velmora.log" || { keys F2; sleep 3; }
  sleep 2
  keys F4
  if ! wait_for "> analyze" 15 "$TRIAL_OUT/$PHASE-*-velmora.log"; then
    shot no-analysis
    trial_say "analysis did not start"
    return 1
  fi
}

# analysis_window: sets AX AY AW AH to the analysis window's geometry.
analysis_window() {
  local id
  id=$(trial_window '"analysisWin1": ' 10) || return 1
  read -r AX AY AW AH < <(trial_geometry "$id")
}

# leave_scid: File > Exit, Yes to an "unsaved changes" question, then looks for engines left.
leave_scid() {
  menu 20 x
  sleep 2
  if trial_window '"Scid: Exit": ' 2 >/dev/null; then
    shot exit-question
    xdotool key Return
  fi
  local status="Scid exited"
  trial_wait "$SCID_PID" 15 || status="Scid still running 15 s after File > Exit"
  echo "$PHASE: $status" >>"$TRIAL_OUT/summary.txt"
  local when left pid
  for when in 1 10; do
    sleep "$when"
    left=$(ps -eo pid,etime,time,args | grep -F "$ENGINE_DIR/velmora" | grep -v -e grep -e engine_logger || true)
    if [ -z "$left" ]; then
      echo "$PHASE: no engine process left after Scid ended (checked at +$when s)" >>"$TRIAL_OUT/summary.txt"
      break
    fi
    echo "$PHASE: engine process still there at +$when s:" >>"$TRIAL_OUT/summary.txt"
    echo "$left" | sed 's/^/    /' >>"$TRIAL_OUT/summary.txt"
    for pid in $(echo "$left" | awk '{print $1}'); do
      local a b
      a=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
      sleep 2
      b=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
      echo "    pid $pid used $((b - a)) clock ticks of CPU in 2 s" >>"$TRIAL_OUT/summary.txt"
    done
  done
  if kill -0 "$SCID_PID" 2>/dev/null; then kill "$SCID_PID" 2>/dev/null || true; fi
  cp "$HOME_DIR/.scid4.7/log/engine1.log" "$TRIAL_OUT/scid-engine1-$PHASE.log" 2>/dev/null || true
}

: >"$TRIAL_OUT/summary.txt"

# --- 1: analysis of a game, stepped through -----------------------------------------------------
set_phase analysis
start_scid "$TRIAL_WORK/analysis.pgn"
sleep 3
shot start
start_analysis || true
sleep 3
shot analysis-start-position
for k in Right Right Right Right Right Right Left Left End Home; do
  keys "$k"
  sleep 3
  shot "after-$k"
done
# What the Play menu offers an XBoard engine: each opens a dialog or a message.
menu 300 s
sleep 2
shot play-serious-game
xdotool key Escape Return
sleep 1
menu 300 t
sleep 2
shot play-tactical-game
xdotool key Escape Return
sleep 1
leave_scid

# --- 2: the engine finishes a game from K+Q against K ------------------------------------------
set_phase finish
start_scid "$TRIAL_WORK/finish.pgn"
sleep 3
if start_analysis && analysis_window; then
  # The analysis window's tab is just above it; its tool bar runs along the bottom, "Finish game"
  # is the 8th button (after start/stop, lock, two line buttons, the PV spin box, annotate and
  # training).
  xdotool mousemove $((AX + 100)) $((AY - 13)) click 1
  sleep 2
  xdotool mousemove $((AX + 270)) $((AY + AH - 19)) click 1
  sleep 3
  shot finish-started
  # Done when no new position has reached the engine for 20 s (mate, or a stall), at most 180 s.
  start=$SECONDS last_count=-1 still=0
  while [ $((SECONDS - start)) -lt 180 ] && [ "$still" -lt 20 ]; do
    sleep 5
    count=$(cat "$TRIAL_OUT"/finish-*-velmora.log | grep -c ' > setboard ' || true)
    if [ "$count" = "$last_count" ]; then still=$((still + 5)); else still=0; last_count=$count; fi
  done
  shot finish-end
fi
leave_scid

{
  echo
  for t in "$TRIAL_OUT"/*-velmora.log; do
    echo "$(basename "$t"):"
    trial_summary "$t"
  done
  echo
  last=$(grep -h ' > setboard ' "$TRIAL_OUT"/finish-*-velmora.log 2>/dev/null | tail -1 | sed 's/.* > setboard //')
  echo "finish game: last position Scid sent: ${last:-none}"
  if [ "$checker_ok" = 1 ]; then
    echo
    echo "rule checks (PyChess's move validator):"
    /usr/bin/python3 "$here/pychess_trial.py" "$TRIAL_OUT"/*-velmora.log || echo "  => findings above"
  fi
} >>"$TRIAL_OUT/summary.txt" 2>&1
cat "$TRIAL_OUT/summary.txt"
