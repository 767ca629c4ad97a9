# Shared by the viewer's window tests: a private X server, a scratch folder,
# scripts, the window's title and screenshots. Sourced by a test script run
# as: SCRIPT PELMAR PELMAR_RENDER.

pelmar="$1"
render="$2"

# Run the whole test on a private X server. The server picks a free display
# itself and says which (-displayfd), so that tests started together, or
# just after another test's server ended, never meet on one display.
if [ -z "${PELMAR_IN_XVFB:-}" ]; then
  for tool in Xvfb xdotool xprop import compare identify; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
  done
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  server_pid=$!
  for _ in $(seq 200); do
    [ -s "$display_file" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  display="$(tr -dc '0-9' < "$display_file")"
  rm -f "$display_file"
  if [ -z "$display" ]; then
    kill "$server_pid" 2>/dev/null || true
    echo "FAIL: the private X server did not start" >&2
    exit 1
  fi
  # The server says its number before every client may connect to it on a
  # loaded machine: wait until one can.
  for _ in $(seq 200); do
    DISPLAY=":$display" xprop -root >/dev/null 2>&1 && break
    sleep 0.05
  done
  status=0
  env PELMAR_IN_XVFB=1 DISPLAY=":$display" timeout 120 bash "$0" "$@" || status=$?
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  exit "$status"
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

# The script text: a main that declares each NAME made by its BODY.
script_text() {  # script_text NAME BODY [NAME BODY]...
  echo "int main() {"
  while [ $# -gt 0 ]; do
    printf '%s\n  declare("%s");\n' "$2" "$1"
    shift 2
  done
  echo "  return 0;"
  echo "}"
}

# Writes view.inc in place.
write_script() {  # write_script NAME BODY [NAME BODY]...
  script_text "$@" > view.inc
}

# Starts the viewer on view.inc, or on the file given, and finds its
# window: wid.
start_viewer() {  # start_viewer [FILE]
  "$pelmar" "${1:-view.inc}" > viewer.out 2> viewer.log &
  viewer_pid=$!
  wid=""
  for _ in $(seq 200); do
    wid="$(xdotool search --name '^Pelmar' 2>/dev/null | head -n 1 || true)"
    [ -n "$wid" ] && return 0
    kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended early"
    sleep 0.05
  done
  fail "no window titled Pelmar appeared"
}

# Ends the viewer as a desktop does at log-out; it must end normally.
stop_viewer() {
  kill -TERM "$viewer_pid"
  local status=0
  wait "$viewer_pid" || status=$?
  viewer_pid=""
  [ "$status" -eq 0 ] || fail "the viewer ended with status $status after SIGTERM"
}

# The window's title; empty while the window has none yet (xprop fails on a
# window that is just being made, which must not end the test).
title() {
  { xprop -id "$wid" _NET_WM_NAME 2>/dev/null || true; } |
    sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

wait_title() {  # wait_title REGEX
  local current=""
  for _ in $(seq 200); do
    current="$(title)"
    if [[ "$current" =~ $1 ]]; then
      return 0
    fi
    # The window system may replace the first window the viewer made while
    # the viewer sets it up: then look for the window again.
    if ! xprop -id "$wid" WM_NAME >/dev/null 2>&1; then
      wid="$(xdotool search --name '^Pelmar' 2>/dev/null | head -n 1 || true)"
    fi
    sleep 0.05
  done
  fail "the title '$current' never matched '$1'"
}

# Compares the window with the frame pelmar-render writes for the texture,
# at the window's first size or at SIZE.
compare_screen() {  # compare_screen TEXTURE [WxH]
  local size="${2:-256x256}"
  "$render" --out "render-$1" --texture "$1" --frames 1 --size "$size" view.inc >/dev/null ||
    fail "pelmar-render failed for $1"
  import -window "$wid" "screen-$1.png" || fail "no screenshot of the window"
  local differing
  differing="$(compare -metric AE "screen-$1.png" "render-$1/frame0000.png" null: 2>&1 || true)"
  [ "$differing" = "0" ] || fail "$differing pixels of $1 differ from pelmar-render's frame"
}
