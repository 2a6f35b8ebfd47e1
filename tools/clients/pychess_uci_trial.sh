#!/usr/bin/env bash
# PyChess (Debian's pychess 1.0.3) with the engine as a UCI analyser, under Xvfb: a game of two
# human sides (1.e4 e5 2.Nf3, a book position) is opened with hint mode and spy mode both on, the
# engine being the analyser of both. Screenshots are taken a few seconds apart at the last position,
# at the start position (Home) and back at the last position (End), so that they show whether the
# hint and spy lines appear and keep updating. Every engine process PyChess starts leaves its own
# transcript (engine_logger.py).
#
#   tools/clients/pychess_uci_trial.sh ENGINE OUTDIR
#
# OUTDIR receives <time>-<pid>-velmora.log (one transcript per engine process), shots/*.png,
# pychess.out and summary.txt. TRIAL_KEEP=1 keeps the scratch directory. PYCHESS_INFINITE=1 turns
# on PyChess's "infinite analysis" ("go infinite" instead of its default "go movetime 3000").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
# shellcheck source=common.sh
. "$here/common.sh"
trial_init pychess-uci "${1-}" "${2-}" pychess=pychess /usr/bin/python3=python3
rm -f "$TRIAL_OUT"/*-velmora.log "$TRIAL_OUT"/pychess.out
mkdir -p "$TRIAL_OUT/shots"
PY=/usr/bin/python3
HOME_DIR=$TRIAL_WORK/home
CONF=$HOME_DIR/.config/pychess
mkdir -p "$CONF"

cat >"$LOGGED" <<EOF
#!/bin/sh
cd "$ENGINE_DIR" || exit 1
exec python3 "$TRIAL_TOOLS/engine_logger.py" --engine "$ENGINE_DIR/velmora" --log "$TRIAL_OUT/\$(date +%H%M%S)-\$\$-velmora.log" -- "\$@"
EOF
chmod +x "$LOGGED"

cat >"$CONF/engines.json" <<EOF
[
 {"name": "Velmora", "protocol": "uci", "command": "$LOGGED", "workingDirectory": "$ENGINE_DIR",
  "recheck": true, "country": "unknown", "comment": "", "level": 20}
]
EOF
md5=$(md5sum "$LOGGED" | cut -d' ' -f1)
"$PY" - "$CONF/config" "$md5" "${PYCHESS_INFINITE:+True}" <<'EOF'
import configparser, sys
path, md5 = sys.argv[1], sys.argv[2]
parser = configparser.RawConfigParser()
parser.read(path)
if not parser.has_section("General"):
    parser.add_section("General")
for key, value in [("show_tip_at_startup", "False"), ("dont_show_externals_at_startup", "True"),
                   ("usesounds", "False"), ("analyzer_check", "True"), ("ana_combobox", md5),
                   ("inv_analyzer_check", "True"), ("inv_ana_combobox", md5),
                   ("hint_mode", "True"), ("spy_mode", "True"), ("autosave", "False"),
                   ("whiteplayercombobox", "0"), ("blackplayercombobox", "0"),
                   ("notimeradio", "1"), ("blitzradio", "0"),
                   ("infinite_analysis", sys.argv[3] or "False")]:
    parser.set("General", key, value)
with open(path, "w") as fh:
    parser.write(fh)
EOF

cat >"$TRIAL_WORK/book.pgn" <<'EOF'
[Event "PyChess UCI analysis trial"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "Analysis White"]
[Black "Analysis Black"]
[Result "*"]

1. e4 e5 2. Nf3 *
EOF

trial_xvfb 1280x1024
shot_no=0
shot() { shot_no=$((shot_no + 1)); trial_shot "$TRIAL_OUT/shots/$(printf %02d "$shot_no")-$1.png"; }
trial_bg env HOME="$HOME_DIR" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" \
  /usr/games/pychess --no-version-check "$TRIAL_WORK/book.pgn" >"$TRIAL_OUT/pychess.out" 2>&1
PYCHESS_PID=$LAST_PID
WIN=$(trial_window ' - PyChess": ' 60) || { trial_say "no PyChess window"; exit 1; }
read -r WX WY _ _ < <(trial_geometry "$WIN")
trial_say "PyChess window at $WX,$WY"
keys() { xdotool mousemove $((WX + 200)) $((WY + 300)); xdotool key --delay 150 "$@"; }
sleep 6
shot database
# The first row of the database list opens the game-notation dialog; Return starts the game.
xdotool mousemove $((WX + 98)) $((WY + 148)) click --repeat 2 --delay 80 1
sleep 3
shot dialog
xdotool mousemove $((WX + 300)) $((WY + 300)) key Return
sleep 3
# The side panel below the board opens on its Engines tab: the Hints tab is left of it.
xdotool mousemove $((WX + 60)) $((WY + 500)) click 1
sleep 2
for step in 1 2 3; do shot "book-position-$step"; sleep 2; done
keys Home
sleep 3
for step in 1 2 3; do shot "start-position-$step"; sleep 2; done
keys End
sleep 3
for step in 1 2; do shot "book-position-again-$step"; sleep 4; done
keys ctrl+q
sleep 2
if ! trial_wait "$PYCHESS_PID" 10; then
  kill "$PYCHESS_PID" 2>/dev/null || true
  trial_wait "$PYCHESS_PID" 10 || kill -9 "$PYCHESS_PID" 2>/dev/null || true
  echo "PyChess still running 10 s after Ctrl+Q; sent SIGTERM" >"$TRIAL_OUT/summary.txt"
else
  echo "PyChess quit by itself" >"$TRIAL_OUT/summary.txt"
fi
{
  for t in "$TRIAL_OUT"/*-velmora.log; do
    echo "$(basename "$t"):"
    echo "  positions sent: $(grep -c ' > position ' "$t")"
    echo "  go commands:    $(grep -c ' > go ' "$t")"
    echo "  info pv lines:  $(grep -c ' < info .* pv ' "$t")"
    echo "  bestmoves:      $(grep -c ' < bestmove ' "$t")"
    echo "  stderr lines:   $(grep -c ' ! ' "$t")"
  done
  echo "PyChess tracebacks:"
  grep -h -E '^[A-Za-z]*Error' "$TRIAL_OUT"/pychess.out | sort | uniq -c || true
} >>"$TRIAL_OUT/summary.txt" 2>&1
cat "$TRIAL_OUT/summary.txt"
