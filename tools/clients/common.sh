# Shared by the GUI trial scripts in this directory (sourced, not run).
#
# trial_init NAME ENGINE OUTDIR PROGRAM=PACKAGE... checks the programs, makes a scratch directory
# with the engine (a link named velmora, its opening book copied beside it), names the wrapper
# velmora-logged that trial_logged_wrapper writes there, and arranges that everything started with
# trial_bg is ended on exit. Sets TRIAL_WORK, TRIAL_OUT, ENGINE_DIR, LOGGED and, later, DISPLAY_NUM.

TRIAL_TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
export PATH="$PATH:/usr/games"
TRIAL_PIDS=()

trial_say() { echo "$TRIAL_NAME: $*" >&2; }

# trial_need PROGRAM=PACKAGE...: says which are missing and how to install them, then exits.
trial_need() {
  local missing=() packages=() entry
  for entry in "$@"; do
    command -v "${entry%%=*}" >/dev/null 2>&1 || { missing+=("${entry%%=*}"); packages+=("${entry#*=}"); }
  done
  if [ ${#missing[@]} -gt 0 ]; then
    trial_say "missing: ${missing[*]}"
    trial_say "install with: apt-get install -y $(printf '%s\n' "${packages[@]}" | sort -u | tr '\n' ' ')"
    exit 2
  fi
}

trial_init() {
  TRIAL_NAME=$1
  local engine=$2 out=$3
  shift 3
  [ -n "$engine" ] && [ -n "$out" ] || { echo "usage: $0 ENGINE OUTDIR" >&2; exit 2; }
  [ -x "$engine" ] || { trial_say "no engine at $engine"; exit 2; }
  trial_need python3=python3 Xvfb=xvfb xdotool=xdotool xwininfo=x11-utils import=imagemagick "$@"
  mkdir -p "$out"
  TRIAL_OUT=$(cd "$out" && pwd -P)
  TRIAL_WORK=$(mktemp -d "/tmp/velmora-$TRIAL_NAME-XXXXXX")
  trap trial_cleanup EXIT
  trap 'trial_say "stopped: command failed at line $LINENO of $0"' ERR
  trap 'exit 130' INT TERM HUP
  ENGINE_DIR=$TRIAL_WORK/engine
  mkdir -p "$ENGINE_DIR" "$TRIAL_WORK/home"
  local real
  real=$(cd "$(dirname "$engine")" && pwd -P)/$(basename "$engine")
  ln -s "$real" "$ENGINE_DIR/velmora"
  if [ -f "$(dirname "$real")/Lorvan.bk" ]; then
    cp "$(dirname "$real")/Lorvan.bk" "$ENGINE_DIR/"
  else
    trial_say "warning: no Lorvan.bk beside $engine, the engine plays without its opening book"
  fi
  LOGGED=$ENGINE_DIR/velmora-logged
}

# trial_logged_wrapper TRANSCRIPT: (re)writes the wrapper so that it logs into TRANSCRIPT. The
# wrapper changes to the engine's directory first, so the engine's about file lands there whatever
# directory the GUI starts it in.
trial_logged_wrapper() {
  : >"$1"
  cat >"$LOGGED" <<EOF
#!/bin/sh
cd "$ENGINE_DIR" || exit 1
exec python3 "$TRIAL_TOOLS/engine_logger.py" --engine "$ENGINE_DIR/velmora" --log "$1" -- "\$@"
EOF
  chmod +x "$LOGGED"
}

# trial_bg COMMAND...: starts COMMAND in the background and remembers it for the cleanup.
trial_bg() {
  "$@" &
  TRIAL_PIDS+=($!)
  LAST_PID=$!
}

# trial_xvfb WIDTHxHEIGHT: starts a virtual display on a free number and exports DISPLAY.
trial_xvfb() {
  local n
  for n in $(seq $((300 + $$ % 300)) 999); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  DISPLAY_NUM=$n
  trial_bg Xvfb ":$n" -screen 0 "${1}x24" -nolisten tcp >"$TRIAL_WORK/xvfb.log" 2>&1
  export DISPLAY=:$n
  local _
  for _ in $(seq 50); do
    xwininfo -root >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  trial_say "Xvfb did not start on :$n"; cat "$TRIAL_WORK/xvfb.log" >&2; exit 1
}

# trial_window PATTERN [TIMEOUT_S]: prints the id of the first top-level window whose xwininfo line
# matches PATTERN (an awk regular expression), waiting up to TIMEOUT_S (default 30) for it.
trial_window() {
  local pattern=$1 tries=$(( ${2:-30} * 2 )) id _
  for _ in $(seq "$tries"); do
    id=$(xwininfo -root -tree 2>/dev/null | awk -v pat="$pattern" '$0 ~ pat { print $1; exit }')
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}

trial_geometry() {  # trial_geometry ID: prints "x y width height"
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}

trial_shot() {  # trial_shot FILE [CROP]: screen (or the CROP geometry of it) into FILE
  if [ -n "${2-}" ]; then
    import -display "$DISPLAY" -window root -crop "$2" +repage "$1"
  else
    import -display "$DISPLAY" -window root "$1"
  fi
}

# trial_wait PID TIMEOUT_S: waits for PID to end; returns 1 when it is still running afterwards.
trial_wait() {
  local pid=$1 left=$(( $2 * 2 ))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$left" -le 0 ] && return 1
    sleep 0.5
    left=$((left - 1))
  done
  return 0
}

# trial_summary TRANSCRIPT: counts what matters in a transcript.
trial_summary() {
  local t=$1
  [ -f "$t" ] || { echo "  (no transcript $t)"; return; }
  echo "  engine starts:         $(grep -c ' # start ' "$t")"
  echo "  lines to the engine:   $(grep -c '^[^ ]* *[0-9.]* > ' "$t")"
  echo "  moves by the engine:   $(grep -c '^[^ ]* *[0-9.]* < move ' "$t")"
  echo "  thinking lines:        $(grep -c -E '^[^ ]* +[0-9.]+ < +[0-9]+ +-?[0-9]+ +[0-9]+ +[0-9]+' "$t")"
  echo "  lines on stderr:       $(grep -c '^[^ ]* *[0-9.]* ! ' "$t")"
  grep '^[^ ]* *[0-9.]* ! ' "$t" | sed 's/^/    /' | head -20 || true
  echo "  commands the client sent (each distinct first word, with a count):"
  grep -o '^[^ ]* *[0-9.]* > [^ ]*' "$t" | awk '{ print $4 }' |
    sed -E 's/^[a-h][1-8][a-h][1-8][qrbn]?$/(moves)/' | sort | uniq -c | sort -rn |
    awk '{ printf "    %5d %s\n", $1, $2 }' || true
  echo "  engine exits: $(grep -o 'engine exited with status [0-9-]*' "$t" | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
}

trial_cleanup() {
  local pid
  for ((i = ${#TRIAL_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${TRIAL_PIDS[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${TRIAL_PIDS[@]}"; do
    trial_wait "$pid" 5 || kill -9 "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  # The engine's event log says when it resigned or learned: keep it beside the transcript.
  [ -f "$ENGINE_DIR/velmora.log" ] && cp "$ENGINE_DIR/velmora.log" "$TRIAL_OUT/velmora.log"
  if [ -n "${TRIAL_KEEP-}" ]; then
    trial_say "kept $TRIAL_WORK"
  else
    rm -rf "$TRIAL_WORK"
  fi
}
