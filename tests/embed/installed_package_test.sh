#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds the embedding
# example against the installed package from outside the source tree, once
# with CMake's find_package and once with pkg-config, and runs both.
#
#   installed_package_test.sh BUILD_DIR EXAMPLE_DIR CXX
set -euo pipefail
build="$1"
example="$2"
cxx="$3"

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$prefix/install.log" ||
  { cat "$prefix/install.log" >&2; fail "cmake --install"; }
for header in pelmar/pelmar.h pelmar/Workspace.h pelmar/Error.h pelmar/Version.h; do
  [ -f "$prefix/include/$header" ] || fail "the header $header is not installed"
done

# find_package(Pelmar CONFIG REQUIRED), from a folder outside the tree.
cmake -S "$example" -B "$prefix/embed-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" > "$prefix/configure.log" 2>&1 ||
  { cat "$prefix/configure.log" >&2; fail "configuring examples/embed against the package"; }
cmake --build "$prefix/embed-build" > "$prefix/build.log" 2>&1 ||
  { cat "$prefix/build.log" >&2; fail "building examples/embed against the package"; }
(cd "$prefix" && "$prefix/embed-build/stone" cmake.ppm 64) > /dev/null ||
  fail "the example built with find_package failed"

# pkg-config, as a build without CMake would do it.
pcdir="$(dirname "$(find "$prefix" -name pelmar.pc | head -n 1)")"
[ -f "$pcdir/pelmar.pc" ] || fail "pelmar.pc is not installed"
flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs pelmar)" ||
  fail "pkg-config does not know pelmar"
# shellcheck disable=SC2086
"$cxx" -O1 "$example/stone.cpp" -o "$prefix/stone-pc" $flags ||
  fail "building the example with the flags of pkg-config"
(cd "$prefix" && "$prefix/stone-pc" pkg.ppm 64) > /dev/null ||
  fail "the example built with pkg-config failed"

# A 64 x 64 PPM: its header, then 3 bytes a pixel; both builds draw the same.
expected=$(( $(printf 'P6\n64 64\n255\n' | wc -c) + 64 * 64 * 3 ))
[ "$(head -c 13 "$prefix/cmake.ppm")" = "$(printf 'P6\n64 64\n255')" ] || fail "not a 64 x 64 PPM"
[ "$(wc -c < "$prefix/cmake.ppm")" -eq "$expected" ] || fail "the PPM has the wrong size"
cmp -s "$prefix/cmake.ppm" "$prefix/pkg.ppm" || fail "the two builds drew different pictures"
# Granite is not one flat colour.
[ "$(tail -c +14 "$prefix/cmake.ppm" | od -An -tu1 -v | tr -s ' ' '\n' | sort -u | wc -l)" -gt 10 ] ||
  fail "the picture is flat"
echo "installed package: find_package and pkg-config builds ran"
