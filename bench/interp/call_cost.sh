#!/usr/bin/env bash
# The instructions a script function call costs, counted by valgrind (the
# same for the same binary and input, whatever else the machine does):
# fib(20), which makes 21,891 calls, minus an empty main, divided by the
# calls; for the execution form and for the parse tree's own evaluator.
#
# Usage: bench/interp/call_cost.sh [PELMAR_SCRIPT]
#   PELMAR_SCRIPT  the pelmar-script binary (default: build/bin/pelmar-script)
#
# Not part of the test suite: it needs valgrind and takes a few seconds.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
pelmar="${1:-$root/build/bin/pelmar-script}"

case "${1:-}" in
    -h | --help)
        sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
esac

command -v valgrind > /dev/null || { echo "valgrind is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/fib.inc" << 'SCRIPT'
int fib(int n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}
int main() { println(fib(20)); return 0; }
SCRIPT
cat > "$work/empty.inc" << 'SCRIPT'
int main() { println(6765); return 0; }
SCRIPT

# The instructions of one run of a script.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$pelmar" "$1" 2>&1 > /dev/null |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p; s/.*refs: *\([0-9,]*\).*/\1/p' | tr -d , | head -n 1
}

for evaluator in form tree; do
    export PELMAR_EVALUATOR="$evaluator"
    fib="$(instructions "$work/fib.inc")"
    empty="$(instructions "$work/empty.inc")"
    echo "$evaluator: $(( (fib - empty) / 21891 )) instructions per call (fib(20): $fib, empty: $empty)"
done
