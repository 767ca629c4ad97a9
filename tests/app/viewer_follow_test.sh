#!/usr/bin/env bash
# The viewer in a real window under Xvfb, as someone working on a texture
# uses it: a first run that fails and is mended by saving, saves in place
# and by rename, a deleted file, holding and stepping, and a resized window
# whose frames are compared with pelmar-render's at the new size.
#
# Usage: viewer_follow_test.sh PELMAR PELMAR_RENDER
set -euo pipefail
source "$(dirname "$0")/viewer_test_lib.sh"

frame='^Pelmar zoom:0\.015000 [0-9]+\.[0-9]{3}\[FPS\] Name:'
ran='  println("ran");'

# The number of runs so far: every script below prints "ran" once per run.
runs() { grep -c '^ran$' viewer.out || true; }

# 1. A first run that fails keeps the window: black, the title says so.
printf 'int main() {\n  granite()\n  return 0;\n}\n' > view.inc
start_viewer
wait_title '^Pelmar \[run failed: save or press F5\]$'
grep -q '^ERROR: ' viewer.log || fail "the failed run was not reported"
import -window "$wid" black.png || fail "no screenshot of the window"
[ "$(identify -format '%w x %h %[max]' black.png)" = "256 x 256 0" ] ||
  fail "the window of a failed first run is not 256 x 256 and black"

# 2. Saving in place mends it: the textures appear, once per save.
script_text T_Plain "$plain$ran" T_Bands "$bands" > view.inc
wait_title "${frame}T_(Plain 00|Bands 01) \$"
sleep 0.6
[ "$(runs)" = 1 ] || fail "one save gave $(runs) runs"
kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended"

# 3. A save by rename (write a new file, move it over the old one).
script_text T_Quarter "$bands$ran" > view.inc.new
mv view.inc.new view.inc
wait_title "${frame}T_Quarter 00 \$"
sleep 0.6
[ "$(runs)" = 2 ] || fail "two saves gave $(runs) runs"
compare_screen T_Quarter

# 4. A later failed run keeps the textures and says so; F5 mends it.
printf 'int main() {\n  return 0\n}\n' > view.inc
wait_title "${frame}T_Quarter 00 \[run failed: save or press F5\]\$"
script_text T_Quarter "$bands$ran" > view.inc
xdotool key --window "$wid" F5
wait_title "${frame}T_Quarter 00 \$"

# 5. A deleted file: the textures stay, the title waits for the file.
rm view.inc
wait_title "${frame}T_Quarter 00 \[file deleted: waiting for it to reappear\]\$"
script_text T_A "$plain$ran" T_B "$bands" T_C "$plain" > view.inc
wait_title "${frame}T_[ABC] 0[012] \$"

# 6. Space holds the texture, the arrows step and hold, Space cycles on.
xdotool key --window "$wid" space
wait_title "${frame}T_[ABC] 0[012] \[held\]\$"
# The title without the frame rate, which changes every second.
steady_title() { title | sed 's/ [0-9.]*\[FPS\]//'; }
held="$(steady_title)"
sleep 0.3
[ "$(steady_title)" = "$held" ] || fail "the held title '$held' changed to '$(steady_title)'"
declare -A next=([T_A]=T_B [T_B]=T_C [T_C]=T_A)
declare -A previous=([T_A]=T_C [T_B]=T_A [T_C]=T_B)
name="$(sed -n 's/.* Name:\(T_[ABC]\) .*/\1/p' <<<"$held")"
xdotool key --window "$wid" Right
wait_title "Name:${next[$name]} 0[012] \[held\]\$"
xdotool key --window "$wid" Left
xdotool key --window "$wid" Left
wait_title "Name:${previous[$name]} 0[012] \[held\]\$"
xdotool key --window "$wid" space
wait_title "${frame}${name} 0[012] \$"  # cycling on from the held texture

# 7. A resized window: frames of the new size, centred on the same point.
#    Held on T_B, the bands, which show the centring.
xdotool key --window "$wid" space
wait_title "\[held\]\$"
for _ in 1 2 3; do
  [[ "$(title)" =~ Name:T_B\  ]] && break
  xdotool key --window "$wid" Right
  sleep 0.2
done
wait_title "Name:T_B 01 \[held\]\$"
xdotool windowsize "$wid" 320 200
for _ in $(seq 100); do
  import -window "$wid" sized.png 2>/dev/null &&
    [ "$(identify -format '%w x %h' sized.png)" = "320 x 200" ] && break
  sleep 0.05
done
wait_title "Name:T_B 01 \[held\]\$"
sleep 0.3
compare_screen T_B 320x200

stop_viewer
echo "viewer follow test passed"
