#!/usr/bin/env bash
# KDE's Knights with velmora as the computer opponent, on a virtual X display: the engine is
# configured in a scratch knightsrc (as the engine settings dialog stores it), a new game is started
# from the New Game dialog (human white against the computer, with a clock), and the human's moves
# are chosen by fairymax and clicked on the board (human_player.py). Knights' console for the engine
# is shown, so the screenshots show what Knights read from velmora.
#
#   tools/clients/knights_trial.sh ENGINE OUTDIR
#
# OUTDIR receives transcript.log (what Knights and the engine said), knights.out (Knights' own
# output), moves.txt (the game as human_player.py saw it), knights-*.png and summary.txt.
# Environment: KN_MOVES (the human's moves, default 20), KN_MINUTES (default 5), KN_INC (s, default
# 2), TRIAL_KEEP=1 to keep the scratch dir. Knights' difficulty box is left at its default.
# Needs knights, fairymax, xvfb, xdotool, x11-utils, imagemagick, dbus (it installs nothing).
set -euo pipefail
. "$(dirname "$0")/common.sh"
trial_init knights "${1-}" "${2-}" knights=knights fairymax=fairymax dbus-daemon=dbus
out=$TRIAL_OUT
trial_logged_wrapper "$out/transcript.log"
home=$TRIAL_WORK/home
mkdir -p "$home/.config" "$TRIAL_WORK/run"
chmod 700 "$TRIAL_WORK/run"
cat >"$home/.config/knightsrc" <<EOF
[Protocols]
engineConfigurations=Velmora:$LOGGED:xboard
player1Protocol=Local
player2Protocol=XBoard
player2Program=Velmora
color=White

[Time Control]
timeEnabled=true
timeLimit=${KN_MINUTES:-5}
timeIncrement=${KN_INC:-2}

[Preferences]
playSounds=false
showConsole=true
animationSpeed=Instant

[Notification Messages]
askDiscard=false
EOF

trial_xvfb 1280x800
# A session bus as a desktop has one (Knights offers its D-Bus interface on it).
{ read -r bus; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
TRIAL_PIDS+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus

trial_bg env HOME="$home" XDG_RUNTIME_DIR="$TRIAL_WORK/run" XDG_CONFIG_HOME="$home/.config" \
  QT_QPA_PLATFORM=xcb knights >"$out/knights.out" 2>&1
kn=$LAST_PID
main=$(trial_window '"Knights": \("knights"') || { trial_say "Knights' window did not open"; exit 1; }
sleep 2
xdotool windowsize "$main" 1280 800
sleep 1
xdotool mousemove 26 38 click 1     # New
dialog=$(trial_window '"New Game') || { trial_say "no New Game dialog"; exit 1; }
sleep 1
trial_shot "$out/knights-0-new-game-dialog.png"
xdotool key --window "$dialog" Return
sleep 3
trial_shot "$out/knights-1-start.png"

# The board is found on the screen by the grey of its dark squares.
python3 "$TRIAL_TOOLS/human_player.py" --transcript "$out/transcript.log" --board auto:187,187,187 \
  --moves "${KN_MOVES:-20}" --limit "st 1" --timeout 180 >"$out/moves.txt" 2>&1 &
player=$!
TRIAL_PIDS+=("$player")
n=1
while kill -0 "$player" 2>/dev/null; do
  for _ in $(seq 40); do kill -0 "$player" 2>/dev/null || break; sleep 0.5; done
  n=$((n + 1))
  trial_shot "$out/knights-$n.png" 2>/dev/null || true
done
player_status=0
wait "$player" || player_status=$?
sleep 2
trial_shot "$out/knights-$((n + 1))-end.png"
kill -0 "$kn" 2>/dev/null || trial_say "Knights is gone (see knights.out)"
# Quit as a user does (Ctrl+Q); Knights then ends the engine.
xdotool key --window "$main" ctrl+q 2>/dev/null || true
trial_wait "$kn" 15 || { trial_say "Knights did not quit on Ctrl+Q"; kill "$kn" || true; }
gui_status=0
wait "$kn" 2>/dev/null || gui_status=$?
sleep 1
{
  echo "== Knights, human (fairymax's moves, clicked) vs velmora, ${KN_MINUTES:-5} min + ${KN_INC:-2} s"
  echo "  human_player: status $player_status, $(grep -c '^ *[0-9]*\. ' "$out/moves.txt") moves; $(tail -1 "$out/moves.txt")"
  echo "  engine lines other than feature/move/pong lines:"
  sed -n 's/^[^ ]* *[0-9.]* < //p' "$out/transcript.log" | grep -v -E '^(feature |move |pong )' |
    sed -E 's/^# -?[0-9]+$/# <score>/' | sort | uniq -c | sort -rn | head -15 | sed 's/^/    /' || true
  echo "  Knights's exit status: $gui_status$([ "$gui_status" -gt 128 ] && echo " (signal $((gui_status - 128)))")"
  trial_summary "$out/transcript.log"
} | tee "$out/summary.txt"
