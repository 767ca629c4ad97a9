#!/usr/bin/env bash
# The viewer's command line, checked before any window opens, so no display
# is needed: --version, - (standard input, which the viewer cannot follow),
# and standard output that cannot be written.
#
# Usage: viewer_options_test.sh PELMAR VERSION
set -euo pipefail

pelmar="$1"
version="$2"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect STATUS OUT ERR COMMAND...: the command's status, standard output
# and standard error, each exactly.
expect() {
  local status="$1" out="$2" err="$3"
  shift 3
  local got=0
  "$@" > out.txt 2> err.txt || got=$?
  [ "$got" = "$status" ] || fail "$* exited with $got, not $status"
  [ "$(cat out.txt)" = "$out" ] || fail "$* printed '$(cat out.txt)', not '$out'"
  [ "$(cat err.txt)" = "$err" ] || fail "$* wrote '$(cat err.txt)' on standard error, not '$err'"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

expect 0 "pelmar $version" "" "$pelmar" --version
# The tail as a whole is the script's name: only --version alone is the option.
expect 2 "" "pelmar: unknown option '--version x' (see --help)" "$pelmar" --version x
expect 2 "" "pelmar: cannot follow a script on standard input (-); name its file (./- for a file called -)" \
  "$pelmar" -
echo 'int main() { return 0; }' | {
  expect 2 "" "pelmar: cannot follow a script on standard input (-); name its file (./- for a file called -)" \
    "$pelmar" -
}
expect 3 "" "pelmar: ./-: No such file or directory" "$pelmar" ./-
"$pelmar" --help | grep -q -- '--version' || fail "--help does not mention --version"

# Output that cannot be written: status 4 and the reason, for the help too.
for option in --version --help; do
  status=0
  "$pelmar" "$option" > /dev/full 2> err.txt || status=$?
  [ "$status" = 4 ] || fail "$option > /dev/full exited with $status, not 4"
  [ "$(cat err.txt)" = "pelmar: cannot write the output: No space left on device" ] ||
    fail "$option > /dev/full wrote '$(cat err.txt)'"
done
echo "viewer options test passed"
