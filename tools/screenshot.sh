#!/usr/bin/env bash
# Makes the README's screenshot: XBoard on a virtual X display playing the built engine against
# Debian's fairymax from a middlegame position (out of the opening book, so the engine thinks on
# every move), with the engine output window showing both engines' thinking; the screen is taken
# with ImageMagick's import and cropped to the two windows.
#
#   tools/screenshot.sh [build dir] [output png]   (defaults: build, data/xboard-screenshot.png)
#
# Needs Xvfb, xboard, fairymax, xdotool and imagemagick (apt-get install xvfb xauth xfonts-base
# xboard fairymax xdotool imagemagick). SHOT_AFTER_S (default 25) is how long the game runs before the shot.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-data/xboard-screenshot.png}
after_s=${SHOT_AFTER_S:-25}
export PATH="$PATH:/usr/games"
for program in Xvfb xboard fairymax xdotool xwininfo import; do
  command -v "$program" >/dev/null 2>&1 || { echo "screenshot: $program is missing" >&2; exit 1; }
done
[ -x "$build/velmora" ] || { echo "screenshot: no engine at $build/velmora (build it first)" >&2; exit 1; }

work=$(mktemp -d /tmp/velmora-shot-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${SHOT_KEEP-}" ]; then echo "screenshot: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The engine plays from a directory of its own, so the build tree's learned book stays as it is.
mkdir "$work/engine" "$work/home"
ln -s "$(cd "$build" && pwd -P)/velmora" "$work/engine/velmora"
cp data/Lorvan.bk "$work/engine/"
# A quiet Italian Game after 1.e4 e5 2.Nf3 Nc6 3.Bc4 Bc5 4.c3 Nf6 5.d3 d6 6.O-O O-O, white to move.
echo 'r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2PP1N2/PP3PPP/RNBQ1RK1 w - - 0 7' > "$work/start.fen"

display=:$((400 + $$ % 200))
Xvfb "$display" -screen 0 1100x560x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
sleep 2

# Velmora has white; fairymax runs from the same scratch directory.
HOME="$work/home" DISPLAY=$display xboard \
  -settingsFile "$work/home/xboardrc" -saveSettingsOnExit false -autoInstall "" \
  -fcp ./velmora -fd "$work/engine" -scp fairymax -sd "$work/engine" \
  -lpf "$work/start.fen" -matchMode true -mg 1 -st 0:03 \
  -showThinking true -engineOutputUp true \
  -size 49 -engineOutputW 630 -engineOutputH 540 \
  -popupExitMessage false -popupMoveErrors false ${SHOT_XBOARD_ARGS-} >"$work/xboard.log" 2>&1 &
pids+=($!)

# Without a window manager both windows open at the top left corner: the engine output window is
# moved beside the board before the screen is taken.
window_id() { xwininfo -display "$display" -root -tree | awk -v pat="$1" '$0 ~ pat { print $1; exit }'; }
output=""
for _ in $(seq 60); do
  output=$(window_id '"Engine Output"')
  [ -n "$output" ] && break
  sleep 0.5
done
[ -n "$output" ] || { echo "screenshot: the engine output window is not up" >&2; exit 1; }
board=$(window_id '"velmora vs[.] ')
board_w=$(xwininfo -display "$display" -id "$board" | awk '/Width:/ { print $2 }')
board_h=$(xwininfo -display "$display" -id "$board" | awk '/Height:/ { print $2 }')
DISPLAY=$display xdotool windowsize "$output" 630 "$board_h" windowmove "$output" "$((board_w + 6))" 0
sleep "$after_s"
import -display "$display" -window root -crop "$((board_w + 6 + 630))x${board_h}+0+0" +repage "$out"
echo "screenshot: wrote $out"
