#!/usr/bin/env bash
# The library keeps its names to itself: every name it defines for the
# linker lies in namespace pelmar, but for what the C++ runtime makes in
# every program (instances of the standard library's templates, the
# exception personality and such). A name of ours outside pelmar would meet
# the same name in a host program (its own Vector, Math or TValue), and
# one of the two would silently take the other's place.
#
#   global_names_test.sh archive LIBRARY.a CXX
#       the archive's global names, and that the whole archive links into a
#       shared object (every object position-independent, so that a host
#       can put the library into a plugin)
#   global_names_test.sh shared LIBRARY.so VERSION HEADER...
#       the names the shared library exports: only the embedding API, the
#       names the public HEADERs mark with default visibility; and its
#       soname, libpelmar.so.MAJOR.MINOR of the project's VERSION
#
# Fails and lists the offending names.
set -euo pipefail
mode="$1"
library="$2"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$library" ] || fail "no such library: $library"

# Reads "NAME WHERE" lines and prints those whose NAME is neither in
# namespace pelmar nor the runtime's. The mangled name is read from the
# front: the special names (type information, virtual tables, thunks, guard
# variables, the wrappers of thread-local variables), the function a local
# static lies in and the qualifiers are taken off down to the first name,
# which must begin with pelmar or std (or the runtime's own namespaces, or
# hwy: the vector library's templates, which the kernels instantiate and an
# unoptimised build leaves out of line); the type information of a function
# type must mention a type of ours. A name that is not C++ at all is an
# offender too, but for what the compiler puts before a name of ours or the
# runtime's (DW.ref., the personality routine's reference, and __odr_asan.,
# AddressSanitizer's indicator of a global).
Offenders() {
    awk '{ print $1, $0 }' |
        sed -E -e 's/^(DW\.ref|__odr_asan)\.//' \
               -e 's/^_ZT[hv](n?[0-9]+_)+/_Z/' -e 's/^_ZTc([hv]n?[0-9]+_(n?[0-9]+_)?)+/_Z/' \
               -e 's/^_Z(T[VISTWHC]|G[VR])/_Z/' -e 's/^_ZZ+/_Z/' \
               -e 's/^_Z([PRKVO]|Do)+/_Z/' -e 's/^_ZN[rVKRO]*/_Z/' |
        { grep -vE '^(__gxx_personality_v0 |_Z(6pelmar|St|S[absiod]|9__gnu_cxx|10__cxxabiv1|3hwy)|_ZF[^ ]*6pelmar)' ||
          true; } |
        cut -d' ' -f2-
}

# Prints the offenders demangled, one a line, and fails.
Report() {
    local what="$1" list="$2"
    echo "FAIL: $what:" >&2
    while read -r name where; do
        echo "  $(c++filt <<< "$name")  ($name${where:+, $where})" >&2
    done < "$list"
    exit 1
}

case "$mode" in
    archive)
        cxx="$3"
        # "ARCHIVE[OBJECT]: NAME TYPE VALUE SIZE" for every global name defined.
        nm -g --defined-only -P -A "$library" |
            sed -E 's/^[^[]*\[([^]]*)\]: ([^ ]+) .*/\2 \1/' > "$scratch/names"
        [ -s "$scratch/names" ] || fail "$library defines no names"
        Offenders < "$scratch/names" > "$scratch/offenders"
        [ ! -s "$scratch/offenders" ] ||
            Report "$(basename "$library") defines names outside namespace pelmar" \
                   "$scratch/offenders"
        # Every object into one shared object, as a plugin would take them.
        "$cxx" -shared -o "$scratch/whole.so" -Wl,--whole-archive "$library" \
            -Wl,--no-whole-archive 2> "$scratch/link.log" ||
            { cat "$scratch/link.log" >&2;
              fail "$(basename "$library") does not go into a shared object"; }
        echo "$(basename "$library"): $(wc -l < "$scratch/names") global names, none outside pelmar;" \
             "links into a shared object"
        ;;
    shared)
        version="$3"
        shift 3
        nm -D --defined-only -P "$library" | awk '{ print $1 }' > "$scratch/names"
        [ -s "$scratch/names" ] || fail "$library exports no names"
        Offenders < "$scratch/names" > "$scratch/offenders"
        [ ! -s "$scratch/offenders" ] ||
            Report "$(basename "$library") exports names outside namespace pelmar" \
                   "$scratch/offenders"

        # The public names: classes and functions the headers mark with
        # [[gnu::visibility("default")]].
        mark='\[\[gnu::visibility\("default"\)\]\]'
        sed -nE "s/.*(class|struct) $mark ([A-Za-z_][A-Za-z0-9_]*).*/class \2/p" "$@" > "$scratch/public"
        grep -hE "^ *$mark" "$@" | grep -vE "(class|struct) $mark" |
            sed -nE 's/.*[ *&]([A-Za-z_][A-Za-z0-9_]*)\(.*/function \1/p' >> "$scratch/public"
        grep -q '^class ' "$scratch/public" || fail "the headers mark no class for export: $*"
        # Exported pelmar names must be members of a public class, its type
        # information and virtual table, or public functions.
        : > "$scratch/private"
        while read -r name; do
            plain="$(c++filt <<< "$name" | sed -E \
                's/^(typeinfo name for|typeinfo for|vtable for|VTT for|non-virtual thunk to|virtual thunk to) //')"
            public=0
            while read -r kind what; do
                if [ "$kind" = class ]; then
                    if [[ "$plain" == "pelmar::$what" || "$plain" == "pelmar::$what::"* ]]; then
                        public=1
                    fi
                elif [[ "$plain" == "pelmar::$what("* ]]; then
                    public=1
                fi
            done < "$scratch/public"
            if [ "$public" -eq 0 ]; then
                echo "$name" >> "$scratch/private"
            fi
        done < "$scratch/names"
        [ ! -s "$scratch/private" ] ||
            Report "$(basename "$library") exports names beyond the embedding API (what the public
  headers mark)" "$scratch/private"

        major="${version%%.*}"
        minor="${version#*.}"
        minor="${minor%%.*}"
        soname="$(readelf -d "$library" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')"
        [ "$soname" = "libpelmar.so.$major.$minor" ] ||
            fail "the soname is '$soname', not libpelmar.so.$major.$minor"
        echo "$(basename "$library"): exports $(wc -l < "$scratch/names") names, all of the" \
             "embedding API ($(cut -d' ' -f2 "$scratch/public" | sort -u | paste -sd' ')); soname $soname"
        ;;
    *)
        fail "unknown mode '$mode' (archive or shared)"
        ;;
esac
