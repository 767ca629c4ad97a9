#!/usr/bin/env bash
# Installs what is missing, builds Pelmar (Release) and opens the viewer on
# SCRIPT (default: main.inc in the current folder). On a machine without a
# display it renders the textures of the script to PNG files instead.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target pelmar pelmar-render pelmar-script

script="${1:-main.inc}"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/bin/pelmar" "$script"
fi

out="$PWD/pelmar-frames"
echo "No display found: rendering the textures of $script to PNG files instead." >&2
status=0
"$root/build/bin/pelmar-render" --out "$out" "$script" || status=$?
# Status 7: the script warned, but every frame was written.
if [ "$status" -eq 0 ] || [ "$status" -eq 7 ]; then
  echo "The frames are in $out" >&2
fi
exit "$status"
