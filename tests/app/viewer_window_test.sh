#!/usr/bin/env bash
# The viewer in a real window under Xvfb: title, keys, F5, and the pixels on
# screen against the PNG that pelmar-render writes for the same texture.
#
# Usage: viewer_window_test.sh PELMAR PELMAR_RENDER
set -euo pipefail
source "$(dirname "$0")/viewer_test_lib.sh"

# 1. Start: the window shows the zoom, a texture name and its index.
write_script T_Plain "$plain" T_Bands "$bands"
start_viewer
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
stop_viewer

# 5. A script from a process substitution, opened once for the first run,
#    shows its textures; F5 finds the pipe ended, a failed run that keeps
#    them.
start_viewer <(script_text T_Piped "$plain")
wait_title 'Name:T_Piped 00 $'
xdotool key --window "$wid" F5
wait_title 'Name:T_Piped 00 \[run failed: save or press F5\]$'
stop_viewer
echo "viewer window test passed"
