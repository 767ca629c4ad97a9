#!/usr/bin/env bash
# The viewer stays responsive while a frame is slow: a save cancels the
# frame and the new texture shows soon after; SIGTERM and closing the window
# end it in the middle of a slow frame, of a main that loops for ever, and
# with a message box open.
#
# Usage: viewer_cancel_test.sh PELMAR PELMAR_RENDER
set -euo pipefail
source "$(dirname "$0")/viewer_test_lib.sh"

# A texture whose pattern function spends most of its step budget at every
# point: a 256 x 256 frame of it takes minutes.
slow_script() {
  cat <<'SCRIPT'
float slow(float x, float y, float z) {
    float s = 0.0; int i = 0;
    while (i < 900000) { s = s + 0.000001; i = i + 1; }
    return s;
}
int main() {
    pattern("slow"); color_map_(0, 1, rgb(0), rgb(1)); color_map();
    pigment(0); texture(0); declare("T_Slow");
    return 0;
}
SCRIPT
}

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# Ends the viewer with a signal (both come to it as the Quit of a closed
# window) and checks it ended normally within LIMIT milliseconds.
end_viewer_within() {  # end_viewer_within LIMIT SIGNAL
  local begin status=0
  begin="$(now_ms)"
  kill -"$2" "$viewer_pid"
  wait "$viewer_pid" || status=$?
  local took=$(( $(now_ms) - begin ))
  viewer_pid=""
  [ "$status" -eq 0 ] || fail "the viewer ended with status $status after $2"
  [ "$took" -le "$1" ] || fail "the viewer took $took ms to end after $2"
}

# 1. A save in the middle of the slow frame: the new texture soon shows.
slow_script > view.inc
start_viewer
sleep 1
[ "$(title)" = "Pelmar 構文解析成功" ] || fail "the slow frame is not in progress: '$(title)'"
begin="$(now_ms)"
write_script T_Pink "$plain"
wait_title 'Name:T_Pink 00 $'
took=$(( $(now_ms) - begin ))
[ "$took" -le 3000 ] || fail "the new texture took $took ms to show"
sleep 0.3
compare_screen T_Pink

# 2. F5 and a save, then SIGTERM, in the middle of the slow frame.
slow_script > view.inc
xdotool key --window "$wid" F5
sleep 1
[ "$(title)" = "Pelmar 構文解析成功" ] || fail "F5 did not start the slow frame: '$(title)'"
xdotool key --window "$wid" KP_Add   # a key while the frame is drawn is taken
end_viewer_within 1500 TERM

# 3. SIGTERM in the middle of the first slow frame.
slow_script > view.inc
start_viewer
sleep 1
end_viewer_within 1500 TERM

# 4. A main that loops for ever: a save stops it and runs the new script;
#    SIGTERM ends the viewer in the middle of it.
echo 'int main() { while (1) { } return 0; }' > view.inc
start_viewer
sleep 0.5
[ "$(title)" = "Pelmar 構文解析中..." ] || fail "the run is not in progress: '$(title)'"
write_script T_Pink "$plain"
wait_title 'Name:T_Pink 00 $'
echo 'int main() { while (1) { } return 0; }' > view.inc
sleep 1
[ "$(title)" = "Pelmar 構文解析中..." ] || fail "the save did not run the loop: '$(title)'"
end_viewer_within 1500 TERM

# 5. A message box open (a script that fails, boxes allowed): SIGTERM ends
#    the viewer and the box with it. The box is shown by a helper process
#    in a group of its own; none of the group may be left.
export PELMAR_NONINTERACTIVE=0
echo 'int main() { return 1 / 0; }' > view.inc
box_group() {
  local helper=""
  for _ in $(seq 100); do
    helper="$(ps --ppid "$viewer_pid" -o pid= 2>/dev/null | tr -d ' ' | head -n 1 || true)"
    [ -n "$helper" ] && break
    sleep 0.05
  done
  [ -n "$helper" ] || fail "no message box helper appeared"
  sleep 0.5
  ps -o pgid= -p "$helper" | tr -d ' '
}
start_viewer
group="$(box_group)"
import -window root box.png 2>/dev/null || true
end_viewer_within 1500 TERM
sleep 0.2
! ps -g "$group" -o pid= >/dev/null 2>&1 || fail "the box outlived the viewer"

# 6. A box open while the first run is F5'd again: SIGTERM all the same.
start_viewer
group="$(box_group)"
end_viewer_within 1500 TERM
sleep 0.2
! ps -g "$group" -o pid= >/dev/null 2>&1 || fail "the box outlived the viewer"
echo "viewer cancel test passed"
