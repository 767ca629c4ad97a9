#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each of them for
# SECONDS (default 120), one after the other, on every core at once (the
# fuzzer's fork mode: one worker a core). Not part of the test suite: the
# suite replays the saved findings (tests/fuzz-regressions/) instead.
#
#   ./fuzz.sh [SECONDS]
#
# The workers matter: the interpreter target found a case where the two
# evaluators disagreed (a call that gives no value, used for its value) in
# 51 s on 8 workers, and only after 38 minutes on one.
#
# Each target starts from the inputs it found before (build-fuzz/corpus/,
# kept between runs), the saved findings, and, for the script targets, the
# scripts of tests/scripts/, examples/ and main.inc. A fault stops that
# target; its input lands in build-fuzz/findings/TARGET/ (crash-*, leak-*,
# timeout-*, oom-*), and the script exits non-zero after the other targets
# ran. To keep a finding: fix the fault, then copy the input to
# tests/fuzz-regressions/TARGET/ under a name that says what it found.
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"

seconds="${1:-120}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: ./fuzz.sh [SECONDS]   (SECONDS per target, a whole number, default 120)" >&2
  exit 2
fi

./tools/install-deps.sh clang libclang-rt-14-dev

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DPELMAR_FUZZ=ON -DPELMAR_BUILD_TESTS=OFF -DPELMAR_BUILD_BENCHMARKS=OFF \
  -DPELMAR_BUILD_VIEWER=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target pelmar_fuzz_Tokenizer pelmar_fuzz_Interpreter \
  pelmar_fuzz_Renderer pelmar_fuzz_Parser

# The seed scripts, gathered once into one folder.
seeds="build-fuzz/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
n=0
while IFS= read -r -d '' file; do
  cp "$file" "$seeds/seed$((n += 1)).inc"
done < <(find tests/scripts examples main.inc -name '*.inc' -type f -print0 2>/dev/null)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

failed=()
for target in Tokenizer Interpreter Renderer Parser; do
  name="$(echo "$target" | tr '[:upper:]' '[:lower:]')"
  corpus="build-fuzz/corpus/$name"
  findings="build-fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  echo "== fuzzing the $name for $seconds s on $jobs workers ==" >&2
  # Scripts and the tokenizer share seeds and dictionary; every target gets
  # its own saved findings back as seeds.
  inputs=("$corpus" "$seeds")
  if [ -d "tests/fuzz-regressions/$name" ]; then inputs+=("tests/fuzz-regressions/$name"); fi
  if build-fuzz/bin/pelmar_fuzz_"$target" "${inputs[@]}" \
      -fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
      -dict=fuzz/script.dict -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
      -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" 2>"build-fuzz/$name.log"; then
    tail -n 12 "build-fuzz/$name.log" | grep -E '^(stat::|Done|#)' | tail -n 4 >&2 || true
  else
    failed+=("$name")
    grep -E 'ERROR|SUMMARY|fuzz:|Test unit written' "build-fuzz/$name.log" | head -n 8 >&2 || true
    echo "   (full log: build-fuzz/$name.log)" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Faults found by: ${failed[*]}; inputs in build-fuzz/findings/" >&2
  exit 1
fi
echo "No fault found." >&2
