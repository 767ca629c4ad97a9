#!/usr/bin/env bash
# Runs the interpreter benchmarks: each program in the script language, in
# Python and in Lua, side by side under hyperfine, alternating (warm-up
# rounds, then timed rounds, medians), then the peak memory of each and the
# start-up time on an empty main. Prints a table of ratios of the median
# wall times (ratio: pelmar / python; lua_ratio: pelmar / lua; cpu_ratio:
# pelmar / python in processor time) and the geometric means of the ratios.
#
# Usage: bench/interp/run.sh [PELMAR_SCRIPT] [RUNS]
#   PELMAR_SCRIPT  the pelmar-script binary (default: build/bin/pelmar-script,
#                  built in Release if missing)
#   RUNS           timed rounds per program (default 10)
#
# Not part of the test suite: timings depend on the machine and its load.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
pelmar="${1:-$root/build/bin/pelmar-script}"
runs="${2:-10}"

case "${1:-}" in
    -h | --help)
        sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
esac

# Tools: hyperfine, lua5.4 and GNU time, from the distribution.
missing=()
command -v hyperfine > /dev/null || missing+=(hyperfine)
command -v lua5.4 > /dev/null || missing+=(lua5.4)
[ -x /usr/bin/time ] || missing+=(time)
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing ${missing[*]} ..." >&2
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" apt-get install -y "${missing[@]}" > /dev/null ||
        { "${sudo[@]}" apt-get update > /dev/null && "${sudo[@]}" apt-get install -y "${missing[@]}" > /dev/null; }
fi

# The distribution's Python if there is one (the reference figures are for
# it), else whatever python3 is on the PATH.
if [ -x /usr/bin/python3 ]; then python=/usr/bin/python3; else python="$(command -v python3)"; fi
lua="$(command -v lua5.4)"

if [ ! -x "$pelmar" ]; then
    echo "Building pelmar-script (Release) ..." >&2
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$root/build" -j2 --target pelmar-script > /dev/null
fi

echo "pelmar: $pelmar"
echo "python: $python ($("$python" --version 2>&1))"
echo "lua:    $lua ($("$lua" -v 2>&1 | head -n 1))"
echo "rounds: $runs per program, after 3 warm-up rounds, each language once a round; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

programs=(fib while_loop mandelbrot string_append vector)
# Timed and shown like the others, but not part of the geometric mean.
extras=(print_lines)
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT

# Every program is timed in rounds: each round runs the three languages
# once, one after the other (hyperfine, one run each), so that a change in
# the machine's load meets all three alike. The first rounds warm up and are
# dropped. A program's timed rounds are the files PREFIX.timed.*.json.

# The median wall time of one command over the timed rounds, in seconds.
median() {
    "$python" -c 'import glob, json, statistics, sys
times = [json.load(open(f))["results"][int(sys.argv[2])]["times"][0]
         for f in glob.glob(sys.argv[1] + ".timed.*.json")]
print("%.6f" % statistics.median(times))' "$1" "$2"
}

# The median processor time (user + system) of one command over the timed
# rounds, in seconds: less sensitive than wall time to other work on a
# shared machine.
cpu() {
    "$python" -c 'import glob, json, statistics, sys
times = []
for f in glob.glob(sys.argv[1] + ".timed.*.json"):
    r = json.load(open(f))["results"][int(sys.argv[2])]
    times.append(r["user"] + r["system"])
print("%.6f" % statistics.median(times))' "$1" "$2"
}

# The largest peak resident set size of COUNT runs of a command, in KiB.
peak_rss() {
    local count="$1" best=0 kib
    shift
    for ((n = 0; n < count; ++n)); do
        kib="$(/usr/bin/time -f '%M' "$@" 2>&1 > /dev/null | tail -n 1)"
        [ "$kib" -gt "$best" ] && best="$kib"
    done
    echo "$best"
}

# Seconds since the epoch, with fractions.
now() { date +%s.%N; }

# Expected output: the three languages must agree. The same runs tell how
# long the slowest takes: a program with a run over 5 s is timed once,
# without warm-up, so that one pathological run does not take an hour.
declare -A program_runs program_warmup
for program in "${programs[@]}" "${extras[@]}" empty; do
    t0="$(now)"; a="$("$pelmar" "$here/$program.inc")"
    t1="$(now)"; b="$("$python" "$here/$program.py")"
    t2="$(now)"; c="$("$lua" "$here/$program.lua")"
    t3="$(now)"
    if [ "$a" != "$b" ] || [ "$a" != "$c" ]; then
        echo "$program: outputs differ: pelmar '$a', python '$b', lua '$c'" >&2
        exit 1
    fi
    slowest="$("$python" -c "print(max($t1 - $t0, $t2 - $t1, $t3 - $t2))")"
    if "$python" -c "import sys; sys.exit(0 if $slowest > 5 else 1)"; then
        echo "note: $program has a run of ${slowest%.*} s: timed once, without warm-up"
        program_runs[$program]=1
        program_warmup[$program]=0
    else
        program_runs[$program]="$runs"
        program_warmup[$program]=3
    fi
done

for program in "${programs[@]}" "${extras[@]}" empty; do
    rounds=$((program_warmup[$program] + program_runs[$program]))
    for ((round = 1; round <= rounds; ++round)); do
        kind=timed
        [ "$round" -le "${program_warmup[$program]}" ] && kind=warmup
        hyperfine --style none --runs 1 -N \
            --export-json "$results/$program.$kind.$round.json" \
            "$pelmar $here/$program.inc" \
            "$python $here/$program.py" \
            "$lua $here/$program.lua" > /dev/null 2> "$results/$program.log" ||
            { cat "$results/$program.log" >&2; exit 1; }
    done
done

printf '%-14s %10s %10s %10s %7s %9s %11s %11s %11s %9s\n' \
    program pelmar_s python_s lua_s ratio lua_ratio pelmar_KiB python_KiB lua_KiB cpu_ratio
logsum=0
lualogsum=0
for program in "${programs[@]}" "${extras[@]}"; do
    p="$(median "$results/$program" 0)"
    y="$(median "$results/$program" 1)"
    l="$(median "$results/$program" 2)"
    ratio="$("$python" -c "print('%.3f' % ($p / $y))")"
    lua_ratio="$("$python" -c "print('%.3f' % ($p / $l))")"
    if [[ " ${programs[*]} " == *" $program "* ]]; then
        logsum="$("$python" -c "import math; print($logsum + math.log($p / $y))")"
        lualogsum="$("$python" -c "import math; print($lualogsum + math.log($p / $l))")"
    fi
    count=3
    [ "${program_runs[$program]}" -eq 1 ] && count=1
    mp="$(peak_rss "$count" "$pelmar" "$here/$program.inc")"
    my="$(peak_rss "$count" "$python" "$here/$program.py")"
    ml="$(peak_rss "$count" "$lua" "$here/$program.lua")"
    cpu_ratio="$("$python" -c "print('%.3f' % ($(cpu "$results/$program" 0) / $(cpu "$results/$program" 1)))")"
    printf '%-14s %10s %10s %10s %7s %9s %11s %11s %11s %9s\n' \
        "$program" "$p" "$y" "$l" "$ratio" "$lua_ratio" "$mp" "$my" "$ml" "$cpu_ratio"
done
echo
echo "geometric mean of the ratios (the first ${#programs[@]} programs): $("$python" -c "import math; print('%.3f' % math.exp($logsum / ${#programs[@]}))") against python, $("$python" -c "import math; print('%.3f' % math.exp($lualogsum / ${#programs[@]}))") against lua"
printf 'start-up on an empty main: pelmar %s s, python %s s, lua %s s\n' \
    "$(median "$results/empty" 0)" "$(median "$results/empty" 1)" \
    "$(median "$results/empty" 2)"
