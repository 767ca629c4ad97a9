#!/usr/bin/env bash
# Renders the gallery: every texture that a script in examples/textures/
# declares, as docs/gallery/EXAMPLE-TEXTURE.png, 128 x 128 pixels. The
# pictures show the part of the plane that the viewer shows (zoom 0.03 at
# half the viewer's size), at depth 0, so they depend on nothing but the
# scripts and the renderer. The test suite renders them again and compares
# the pixels: run this script whenever an example texture changes.
#
# Usage: tools/gallery.sh [FOLDER]      (default: docs/gallery)
# PELMAR_RENDER names the pelmar-render to use (default: build/bin/pelmar-render).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
render="${PELMAR_RENDER:-$root/build/bin/pelmar-render}"
out="${1:-$root/docs/gallery}"

if [ ! -x "$render" ]; then
  echo "gallery.sh: no pelmar-render at $render; build it first:" >&2
  echo "  cmake -S . -B build && cmake --build build --target pelmar-render" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/gallery"

# Runs pelmar-render; any message on standard error (a texture the renderer
# rejects, an unknown texture name, a failed run) stops the gallery.
render_quietly() {
  if ! "$render" "$@" 2>"$work/errors" || [ -s "$work/errors" ]; then
    echo "gallery.sh: pelmar-render $* failed:" >&2
    cat "$work/errors" >&2
    exit 1
  fi
}

for script in "$root"/examples/textures/*.inc; do
  example="$(basename "$script" .inc)"
  # The names of the script's textures, from a render of one pixel a frame:
  # each line is "FILE INDEX NAME", and FILE holds no blanks.
  render_quietly --out "$work/list" --size 1x1 "$script" >"$work/frames"
  cut -d ' ' -f 3- "$work/frames" >"$work/names"
  while IFS= read -r name; do
    if ! [[ "$name" =~ ^[A-Za-z0-9_]+$ ]]; then
      echo "gallery.sh: $script: texture name '$name' is not usable in a file name" >&2
      exit 1
    fi
    picture="$work/gallery/$example-$name.png"
    if [ -e "$picture" ]; then
      echo "gallery.sh: $script declares $name twice" >&2
      exit 1
    fi
    render_quietly --out "$work/one" --size 128x128 --zoom 0.03 --texture "$name" --frames 1 \
      "$script" >/dev/null
    mv "$work/one/frame0000.png" "$picture"
  done <"$work/names"
done

mkdir -p "$out"
rm -f "$out"/*.png
cp "$work/gallery"/*.png "$out"/
echo "gallery.sh: $(ls "$work/gallery" | wc -l) pictures in $out"
