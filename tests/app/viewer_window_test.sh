#!/usr/bin/env bash
# The viewer in a real window under Xvfb: title, keys, F5, and the pixels on
# screen against the PNG that pelmar-render writes for the same texture.
#
# Usage: viewer_window_test.sh PELMAR PELMAR_RENDER
set -euo pipefail

pelmar="$1"
render="$2"

# Run the whole test on a private X server.
if [ -z "${PELMAR_IN_XVFB:-}" ]; then
  for tool in xvfb-run xdotool xprop import compare; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
  exec env PELMAR_IN_XVFB=1 timeout 120 xvfb-run -a -s "-screen 0 640x480x24" \
    bash "$0" "$@"
fi

# SDL falls back silently to an invisible driver unless told; no box may block.
export SDL_VIDEODRIVER=x11 PELMAR_NONINTERACTIVE=1
# In the sanitizer build the window system's libraries (the session bus among
# them) keep memory for the life of the process, which the leak checker would
# report at exit. Leaks of the viewer's own code are checked by the unit tests;
# here every other sanitizer check stays on.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work="$(mktemp -d)"
viewer_pid=""
cleanup() {
  if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then
    kill -KILL "$viewer_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  if [ -f viewer.log ]; then
    echo "--- viewer output:" >&2
    cat viewer.log >&2
  fi
  exit 1
}

# A plain colour and a marble whose value is the x coordinate alone
# (turbulence 0), turned a quarter turn so that its bands run across the
# window and show which way is up. Neither changes with the depth.
bands='
  marble();
  turbulence(0);
  color_map_(0.0, 0.5, rgb(0.1, 0.2, 0.9), rgb(0.9, 0.8, 0.1));
  color_map_(0.5, 1.0, rgb(0.9, 0.8, 0.1), rgb(0.2, 0.9, 0.3));
  color_map();
  pigment(0);
  rotate(0, 0, 9.869604401089358);
  texture(0);'
plain='
  BeginColorTable();
  declare("Pink", rgb(0.8, 0.3, 0.5));
  EndColorTable();
  Pink();
  pigment(0);
  texture(0);'

write_script() {  # write_script NAME BODY [NAME BODY]...
  {
    echo "int main() {"
    while [ $# -gt 0 ]; do
      printf '%s\n  declare("%s");\n' "$2" "$1"
      shift 2
    done
    echo "  return 0;"
    echo "}"
  } > view.inc
}

title() {
  xprop -id "$wid" _NET_WM_NAME 2>/dev/null |
    sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

wait_title() {  # wait_title REGEX
  local current=""
  for _ in $(seq 200); do
    current="$(title)"
    if [[ "$current" =~ $1 ]]; then
      return 0
    fi
    sleep 0.05
  done
  fail "the title '$current' never matched '$1'"
}

# Compares the window with the frame pelmar-render writes for the texture.
compare_screen() {  # compare_screen TEXTURE
  "$render" --out "render-$1" --texture "$1" --frames 1 view.inc >/dev/null ||
    fail "pelmar-render failed for $1"
  import -window "$wid" "screen-$1.png" || fail "no screenshot of the window"
  local differing
  differing="$(compare -metric AE "screen-$1.png" "render-$1/frame0000.png" null: 2>&1 || true)"
  [ "$differing" = "0" ] || fail "$differing pixels of $1 differ from pelmar-render's frame"
}

# 1. Start: the window shows the zoom, a texture name and its index.
write_script T_Plain "$plain" T_Bands "$bands"
"$pelmar" view.inc > viewer.log 2>&1 &
viewer_pid=$!
wid=""
for _ in $(seq 200); do
  wid="$(xdotool search --name '^Pelmar' 2>/dev/null | head -n 1 || true)"
  [ -n "$wid" ] && break
  kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended early"
  sleep 0.05
done
[ -n "$wid" ] || fail "no window titled Pelmar appeared"
wait_title '^Pelmar zoom:0\.015000 [0-9]+\.[0-9]{3}\[FPS\] Name:T_Plain 00 $'
wait_title '^Pelmar zoom:0\.015000 [0-9]+\.[0-9]{3}\[FPS\] Name:T_Bands 01 $'

# 2. Keypad: + magnifies by 2/3, * restores 0.015.
xdotool key --window "$wid" KP_Add
wait_title '^Pelmar zoom:0\.010000 '
xdotool key --window "$wid" KP_Multiply
wait_title '^Pelmar zoom:0\.015000 '

# 3. F5 runs the edited script: its textures replace the old ones.
write_script T_Quarter "$bands"
xdotool key --window "$wid" F5
wait_title 'Name:T_Quarter 00 $'
sleep 0.3
compare_screen T_Quarter

write_script T_Pink "$plain"
xdotool key --window "$wid" F5
wait_title 'Name:T_Pink 00 $'
sleep 0.3
compare_screen T_Pink

# 4. SIGTERM ends the viewer normally.
kill -TERM "$viewer_pid"
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
[ "$status" -eq 0 ] || fail "the viewer ended with status $status after SIGTERM"
echo "viewer window test passed"
