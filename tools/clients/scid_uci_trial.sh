#!/usr/bin/env bash
# Scid (Debian's scid 4.7) with the engine as a UCI analysis engine, under Xvfb: engine 1 of a
# scratch engines.dat is the engine with "UCI 1"; a PGN game (1.e4 e5 2.Nf3, a book position) is
# opened at its start position, analysis is started (F4 in Scid's default layout, which docks the
# analysis window of engine 1) and screenshots are taken a few seconds apart at the start position
# and, after three steps forward, at the book position, then back at the start position.
#
#   tools/clients/scid_uci_trial.sh ENGINE OUTDIR
#
# OUTDIR receives <time>-<pid>-velmora.log (one transcript per engine process), shots/*.png,
# scid.out, scid-engine1.log (Scid's own engine log) and summary.txt. TRIAL_KEEP=1 keeps the
# scratch directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
# shellcheck source=common.sh
. "$here/common.sh"
trial_init scid-uci "${1-}" "${2-}" scid=scid tkscid=scid
rm -f "$TRIAL_OUT"/*-velmora.log "$TRIAL_OUT"/scid.out "$TRIAL_OUT"/scid-engine1.log
mkdir -p "$TRIAL_OUT/shots"
HOME_DIR=$TRIAL_WORK/home
CONF=$HOME_DIR/.scid4.7/config
mkdir -p "$CONF"
cat >"$LOGGED" <<EOF
#!/bin/sh
cd "$ENGINE_DIR" || exit 1
exec python3 "$TRIAL_TOOLS/engine_logger.py" --engine "$ENGINE_DIR/velmora" --log "$TRIAL_OUT/\$(date +%H%M%S)-\$\$-velmora.log" -- "\$@"
EOF
chmod +x "$LOGGED"
cat >"$CONF/engines.dat" <<EOF
engine {
  Name {Velmora}
  Cmd  {$LOGGED}
  Args {}
  Dir  {$ENGINE_DIR}
  Elo  0
  Time 0
  URL  {}
  UCI 1
  UCIoptions {}
}
EOF
cat >"$TRIAL_WORK/book.pgn" <<'EOF'
[Event "Scid UCI analysis trial"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "Analysis White"]
[Black "Analysis Black"]
[Result "*"]

1. e4 e5 2. Nf3 *
EOF
printf 'set startup(tip) 0\n' >"$CONF/options.dat"

trial_xvfb 1280x1024
shot_no=0
shot() { shot_no=$((shot_no + 1)); trial_shot "$TRIAL_OUT/shots/$(printf %02d "$shot_no")-$1.png"; }
trial_bg env HOME="$HOME_DIR" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" \
  /usr/games/scid "$TRIAL_WORK/book.pgn" >"$TRIAL_OUT/scid.out" 2>&1
SCID_PID=$LAST_PID
WIN=$(trial_window '"Scid - ' 60) || { trial_say "no Scid window"; exit 1; }
read -r WX WY _ _ < <(trial_geometry "$WIN")
trial_say "Scid window at $WX,$WY"
keys() { xdotool mousemove $((WX + 200)) $((WY + 300)); xdotool key --delay 150 "$@"; }
menu() { xdotool mousemove $((WX + $1)) $((WY + 15)) click 1; sleep 1; xdotool key "$2"; }
sleep 6
shot opened
logs() { compgen -G "$TRIAL_OUT/*-velmora.log" || true; }
# Analysis may already run (the docked window of engine 1); F4 otherwise.
if ! grep -qs ' > go ' $(logs) /dev/null; then
  keys F4
  sleep 3
fi
grep -qs ' > go ' $(logs) /dev/null || { keys F2; sleep 3; keys F4; sleep 3; }
# The analysis window is docked as a tab beside the notation, which is the one shown.
xdotool mousemove $((WX + 507)) $((WY + 44)) click 1
sleep 1
for step in 1 2 3; do shot "start-position-$step"; sleep 4; done
keys Right Right Right
sleep 3
for step in 1 2 3; do shot "book-position-$step"; sleep 4; done
keys Home
sleep 3
for step in 1 2; do shot "start-position-again-$step"; sleep 4; done
menu 20 x
sleep 2
if trial_window '"Scid: Exit": ' 2 >/dev/null; then xdotool key Return; fi
if trial_wait "$SCID_PID" 15; then echo "Scid exited" >"$TRIAL_OUT/summary.txt"
else echo "Scid still running 15 s after File > Exit" >"$TRIAL_OUT/summary.txt"; kill "$SCID_PID" 2>/dev/null || true; fi
cp "$HOME_DIR/.scid4.7/log/engine1.log" "$TRIAL_OUT/scid-engine1.log" 2>/dev/null || true
{
  for t in $(logs); do
    echo "$(basename "$t"):"
    echo "  positions sent: $(grep -c ' > position ' "$t")"
    echo "  go commands:    $(grep -c ' > go ' "$t")"
    echo "  info pv lines:  $(grep -c ' < info .* pv ' "$t")"
    echo "  bestmoves:      $(grep -c ' < bestmove ' "$t")"
    echo "  stderr lines:   $(grep -c ' ! ' "$t")"
  done
} >>"$TRIAL_OUT/summary.txt" 2>&1
cat "$TRIAL_OUT/summary.txt"
