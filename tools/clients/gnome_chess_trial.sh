#!/usr/bin/env bash
# GNOME Chess with velmora added as an engine, on a virtual X display: a user copy of engines.conf
# ($XDG_CONFIG_HOME/gnome-chess/engines.conf, read instead of /etc/gnome-chess/engines.conf) lists
# velmora as a CECP engine, and the game settings (keyfile GSettings backend) make GNOME Chess start
# a game at once: the human white against velmora with a clock of GC_SECONDS per side. The human's
# moves are chosen by fairymax and clicked on the board (human_player.py) until the game ends;
# GNOME Chess's window title tells the result (a loss on time included).
#
#   tools/clients/gnome_chess_trial.sh ENGINE OUTDIR
#
# OUTDIR receives transcript.log (what GNOME Chess and the engine said), gnome-chess.out (GNOME
# Chess's debug log, with its own record of every line written to and read from the engine),
# moves.txt, autosave.pgn (GNOME Chess's record of the game, when it wrote one), gnome-chess-*.png
# and summary.txt.
# Environment: GC_SECONDS (clock per side, default 60), GC_INC (s, default 0), GC_DIFFICULTY (easy,
# normal or hard; default hard), GC_DELAY (the entry's delay-before-move, in seconds: GNOME Chess
# waits that long after the human's move before it sends go, on the engine's clock; default: not
# set, GNOME Chess's own default), GC_MOVES (most moves of the human, default 150), GC_HUMAN_LIMIT
# (fairymax's limit for the human's moves, default "sd 2"), TRIAL_KEEP=1 to keep the scratch dir.
# Needs gnome-chess, fairymax, xvfb, xdotool, x11-utils, imagemagick, dbus (it installs nothing).
set -euo pipefail
. "$(dirname "$0")/common.sh"
trial_init gnome-chess "${1-}" "${2-}" gnome-chess=gnome-chess fairymax=fairymax dbus-daemon=dbus
out=$TRIAL_OUT
trial_logged_wrapper "$out/transcript.log"
home=$TRIAL_WORK/home
mkdir -p "$home/.config/gnome-chess" "$home/.config/glib-2.0/settings" "$home/.local/share" \
  "$TRIAL_WORK/run"
chmod 700 "$TRIAL_WORK/run"
# The engine's entry, written as the entries of the other CECP engines in the system file are.
cat >"$home/.config/gnome-chess/engines.conf" <<EOF
[Velmora]
protocol=cecp
binary=$LOGGED
option-easy-0=easy
option-easy-1=sd 1
option-normal-0=easy
option-normal-1=sd 2
option-hard-0=hard
$([ -n "${GC_DELAY-}" ] && echo "delay-before-move=$GC_DELAY")
EOF
cat >"$home/.config/glib-2.0/settings/keyfile" <<EOF
[org/gnome/Chess]
opponent='Velmora'
play-as='white'
difficulty='${GC_DIFFICULTY:-hard}'
duration=${GC_SECONDS:-60}
clock-type='$([ "${GC_INC:-0}" -gt 0 ] && echo fischer || echo simple)'
timer-increment=${GC_INC:-0}
EOF

trial_xvfb 1280x800
{ read -r bus; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
TRIAL_PIDS+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus

trial_bg env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$TRIAL_WORK/run" GSETTINGS_BACKEND=keyfile G_MESSAGES_DEBUG=all \
  gnome-chess >"$out/gnome-chess.out" 2>&1
gc=$LAST_PID
main=$(trial_window '"White to Move"') || { trial_say "GNOME Chess' window did not open"; exit 1; }
sleep 2
trial_shot "$out/gnome-chess-1-start.png"

python3 "$TRIAL_TOOLS/human_player.py" --transcript "$out/transcript.log" --board auto:186,189,182 \
  --moves "${GC_MOVES:-150}" --limit "${GC_HUMAN_LIMIT:-sd 2}" --settle-s 0.3 --click-delay 0.2 \
  --timeout 60 --end-title '[Ww]ins|[Dd]raw|[Oo]ver|[Tt]ime' >"$out/moves.txt" 2>&1 &
player=$!
TRIAL_PIDS+=("$player")
n=1
while kill -0 "$player" 2>/dev/null; do
  for _ in $(seq 30); do kill -0 "$player" 2>/dev/null || break; sleep 0.5; done
  n=$((n + 1))
  trial_shot "$out/gnome-chess-$n.png" 2>/dev/null || true
done
player_status=0
wait "$player" || player_status=$?
sleep 2
title=$(xwininfo -root -tree | awk '/\("gnome-chess" "gnome-chess"\)/ && !/"Chess"/' | sed -n 's/^ *0x[0-9a-f]* "\([^"]*\)".*/\1/p' | head -3 | tr '\n' ';')
trial_shot "$out/gnome-chess-$((n + 1))-end.png"
# Quit as a user does (Ctrl+Q); GNOME Chess then ends the engine and saves the game.
xdotool key --window "$main" ctrl+q 2>/dev/null || true
trial_wait "$gc" 15 || { trial_say "GNOME Chess did not quit on Ctrl+Q"; kill "$gc" || true; }
gui_status=0
wait "$gc" 2>/dev/null || gui_status=$?
sleep 1
autosave=$(find "$home/.local/share" -name '*.pgn' 2>/dev/null | head -1)
[ -n "$autosave" ] && cp "$autosave" "$out/autosave.pgn"
{
  echo "== GNOME Chess, human (fairymax's moves, clicked) vs velmora, ${GC_SECONDS:-60} s + ${GC_INC:-0} s, difficulty ${GC_DIFFICULTY:-hard}, delay-before-move ${GC_DELAY:-(default)}"
  echo "  window titles at the end: $title"
  echo "  human_player: status $player_status, $(grep -c '^ *[0-9]*\. ' "$out/moves.txt") moves; $(tail -1 "$out/moves.txt")"
  [ -f "$out/autosave.pgn" ] && echo "  autosave: $(grep -E '^\[(Result|Termination|TimeControl)' "$out/autosave.pgn" | tr '\n' ' ')"
  echo "  GNOME Chess wrote to the engine (its own log): $(grep -c 'Writing line to engine' "$out/gnome-chess.out")" \
    "lines; time/otim/level/st/sd among them: $(grep -c -E "Writing line to engine: '(time|otim|level|st|sd) " "$out/gnome-chess.out")"
  grep -i -E 'illegal|desync|did not move|confused' "$out/gnome-chess.out" | sed 's/^/    /' || true
  echo "  GNOME Chess's exit status: $gui_status$([ "$gui_status" -gt 128 ] && echo " (signal $((gui_status - 128)))")"
  trial_summary "$out/transcript.log"
} | tee "$out/summary.txt"
