#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds the examples against
# the installed package from outside the source tree and runs them:
# examples/embed with CMake's find_package and with pkg-config, against the
# static library and (in a build with PELMAR_SHARED) the shared one, and
# examples/plugin, a shared object with the static library inside that a
# host program loads.
#
#   installed_package_test.sh BUILD_DIR EXAMPLES_DIR CXX SHARED SANITIZE
#
# SHARED and SANITIZE are ON or OFF: whether the build has libpelmar.so, and
# whether it was made with the sanitizers (a program that loads a plugin
# built with them needs their runtimes itself).
set -euo pipefail
build="$1"
examples="$2"
cxx="$3"
shared="$4"
sanitize="$5"
example="$examples/embed"

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Whether the program at $1 loads libpelmar.so.
LoadsShared() { readelf -d "$1" | grep -q 'NEEDED.*\[libpelmar\.so'; }

# Configures and builds the CMake project $1 in $prefix/$2; the rest are
# options for the configuration.
Build() {
    local source="$1" folder="$2"
    shift 2
    cmake -S "$source" -B "$prefix/$folder" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" "$@" > "$prefix/$folder.log" 2>&1 ||
        { cat "$prefix/$folder.log" >&2; fail "configuring $source against the package"; }
    cmake --build "$prefix/$folder" >> "$prefix/$folder.log" 2>&1 ||
        { cat "$prefix/$folder.log" >&2; fail "building $source against the package"; }
}

cmake --install "$build" --prefix "$prefix" > "$prefix/install.log" ||
  { cat "$prefix/install.log" >&2; fail "cmake --install"; }
for header in pelmar/pelmar.h pelmar/Workspace.h pelmar/Error.h pelmar/Version.h; do
  [ -f "$prefix/include/$header" ] || fail "the header $header is not installed"
done
pcdir="$(dirname "$(find "$prefix" -name pelmar.pc | head -n 1)")"
[ -f "$pcdir/pelmar.pc" ] || fail "pelmar.pc is not installed"
libdir="$(dirname "$pcdir")"

# find_package(Pelmar CONFIG REQUIRED), from a folder outside the tree.
Build "$example" embed-build
(cd "$prefix" && "$prefix/embed-build/stone" cmake.ppm 64) > /dev/null ||
  fail "the example built with find_package failed"
! LoadsShared "$prefix/embed-build/stone" || fail "Pelmar::pelmar linked libpelmar.so"

# pkg-config, as a build without CMake would do it.
flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs pelmar)" ||
  fail "pkg-config does not know pelmar"
# shellcheck disable=SC2086
"$cxx" -O1 "$example/stone.cpp" -o "$prefix/stone-pc" $flags ||
  fail "building the example with the flags of pkg-config"
(cd "$prefix" && "$prefix/stone-pc" pkg.ppm 64) > /dev/null ||
  fail "the example built with pkg-config failed"
! LoadsShared "$prefix/stone-pc" || fail "the flags of pelmar.pc linked libpelmar.so"

# A 64 x 64 PPM: its header, then 3 bytes a pixel; both builds draw the same.
expected=$(( $(printf 'P6\n64 64\n255\n' | wc -c) + 64 * 64 * 3 ))
[ "$(head -c 13 "$prefix/cmake.ppm")" = "$(printf 'P6\n64 64\n255')" ] || fail "not a 64 x 64 PPM"
[ "$(wc -c < "$prefix/cmake.ppm")" -eq "$expected" ] || fail "the PPM has the wrong size"
cmp -s "$prefix/cmake.ppm" "$prefix/pkg.ppm" || fail "the two builds drew different pictures"
# Granite is not one flat colour.
[ "$(tail -c +14 "$prefix/cmake.ppm" | od -An -tu1 -v | tr -s ' ' '\n' | sort -u | wc -l)" -gt 10 ] ||
  fail "the picture is flat"
built="the find_package and pkg-config builds"

if [ "$shared" = ON ]; then
    # The shared library under its soname, and the example against it, by
    # find_package's component shared and by pelmar-shared.pc.
    ls "$libdir"/libpelmar.so.*.* > /dev/null 2>&1 || fail "libpelmar.so is not installed"
    Build "$example" embed-shared-build -DSTONE_SHARED=ON
    LoadsShared "$prefix/embed-shared-build/stone" || fail "Pelmar::pelmar_shared did not link libpelmar.so"
    (cd "$prefix" && "$prefix/embed-shared-build/stone" cmake-shared.ppm 64) > /dev/null ||
        fail "the example built with find_package against libpelmar.so failed"
    cmp -s "$prefix/cmake.ppm" "$prefix/cmake-shared.ppm" ||
        fail "the example draws otherwise with libpelmar.so"

    [ -f "$pcdir/pelmar-shared.pc" ] || fail "pelmar-shared.pc is not installed"
    flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs pelmar-shared)" ||
        fail "pkg-config does not know pelmar-shared"
    # shellcheck disable=SC2086
    "$cxx" -O1 "$example/stone.cpp" -o "$prefix/stone-pc-shared" $flags ||
        fail "building the example with the flags of pkg-config for libpelmar.so"
    LoadsShared "$prefix/stone-pc-shared" || fail "the flags of pelmar-shared.pc did not link libpelmar.so"
    (cd "$prefix" && LD_LIBRARY_PATH="$libdir" "$prefix/stone-pc-shared" pkg-shared.ppm 64) > /dev/null ||
        fail "the example built with pkg-config against libpelmar.so failed"
    cmp -s "$prefix/cmake.ppm" "$prefix/pkg-shared.ppm" ||
        fail "the example draws otherwise with libpelmar.so (pkg-config)"
    built="$built, against libpelmar.a and against libpelmar.so,"
else
    # A package without the shared library says so when it is asked for.
    if cmake -S "$example" -B "$prefix/embed-shared-build" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_CXX_COMPILER="$cxx" -DSTONE_SHARED=ON > "$prefix/embed-shared.log" 2>&1; then
        fail "find_package(Pelmar COMPONENTS shared) succeeded without libpelmar.so"
    fi
    grep -q "this Pelmar package has no shared library" "$prefix/embed-shared.log" ||
        { cat "$prefix/embed-shared.log" >&2; fail "the missing shared library is not named"; }
fi

# The plugin: libpelmar.a inside a shared object that a host program loads,
# calls and unloads. The host draws what examples/embed draws.
host_flags=()
if [ "$sanitize" = ON ]; then
    host_flags=(-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
fi
Build "$examples/plugin" plugin-build "${host_flags[@]}"
plugin="$(find "$prefix/plugin-build" -maxdepth 1 -name 'libtexture_plugin.so' | head -n 1)"
[ -n "$plugin" ] || fail "the plugin was not built"
(cd "$prefix" && "$prefix/plugin-build/plugin_host" "$plugin" plugin.ppm 64) > /dev/null ||
    fail "the plugin's host failed"
cmp -s "$prefix/cmake.ppm" "$prefix/plugin.ppm" || fail "the plugin draws otherwise than the example"
# It offers its entry point, and no name of Pelmar.
nm -D --defined-only "$plugin" | grep -q ' RenderScriptTexture$' ||
    fail "the plugin does not export RenderScriptTexture"
if nm -D --defined-only -C "$plugin" | grep ' pelmar::' >&2; then
    fail "the plugin exports names of Pelmar"
fi

echo "installed package: $built ran, and so did the plugin"
