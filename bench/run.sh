#!/usr/bin/env bash
# Runs the benchmarks: the C++ kernel benchmarks, then every Zel program in
# bench/ beside its Python and Lua twins, printing the ratio of Zel's time to
# each. The three twins of a program must print the same thing (whitespace
# aside); a program whose outputs differ is reported and not timed. Times are
# CPU seconds (user + system), the median of five rounds in which the three
# twins run in turn, so that a change in the load of a shared machine falls
# on all three alike. Python and Lua are the distribution's own interpreters
# (bench/interpreters.sh).
# Benchmarks are not tests: nothing here is part of `make test`.
# ZEL_BUILD names another build directory (default build/release); RUNS the
# number of rounds (default 5); arguments name programs to run (default all).
# --markdown first prints the programs' table as markdown instead, headed by
# the commit measured, the date, the rounds and the machine's load, for
# docs/performance.md (the kernel benchmarks are left out).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEL_BUILD:-build/release}
markdown=0
[ "${1:-}" = --markdown ] && markdown=1 && shift

if [ $# -eq 0 ] && [ $markdown -eq 0 ] && [ -x "$build/bench/zel-bench" ]; then
  "$build/bench/zel-bench" --benchmark_min_time=0.2
fi

shopt -s nullglob
programs=(bench/*.zel)
[ $# -gt 0 ] && programs=("${@/#/bench/}") && programs=("${programs[@]/%/.zel}")
[ ${#programs[@]} -eq 0 ] && exit 0

medians() {  # interpreter script ...: the median CPU time of each, run in turn
  "$python" - "${RUNS:-5}" "$@" <<'PY'
import os, statistics, subprocess, sys
runs, args = int(sys.argv[1]), sys.argv[2:]
commands = [args[k:k + 2] for k in range(0, len(args), 2)]
times = [[] for _ in commands]
for _ in range(runs):
    for argv, t in zip(commands, times):
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, _, usage = os.wait4(child.pid, 0)
        t.append(usage.ru_utime + usage.ru_stime)
print(" ".join(str(statistics.median(t)) for t in times))
PY
}

source bench/interpreters.sh

output() { "$@" 2>&1 | tr -s ' \t' ' '; }

if [ $markdown -eq 1 ]; then
  commit=$(git rev-parse --short HEAD)
  git diff --quiet HEAD -- . ':!docs' || commit="$commit with uncommitted changes"
  printf 'Measured at commit %s on %s, the median of %s rounds, load average %s at the start.\n\n' \
    "$commit" "$(date -u '+%Y-%m-%d %H:%M UTC')" "${RUNS:-5}" "$(cut -d' ' -f1 /proc/loadavg)"
  printf '| program | zel s | python s | lua s | zel/python | zel/lua |\n|---|---:|---:|---:|---:|---:|\n'
  row='| %s | %.3f | %.3f | %.3f | %.2f | %.2f |\n'
  differ='| %s | the twins print different results |||||\n'
else
  printf '%-24s %9s %9s %9s %8s %8s\n' program zel python lua zel/py zel/lua
  row='%-24s %9.3f %9.3f %9.3f %8.2f %8.2f\n'
  differ='%-24s the twins print different results\n'
fi
for z in "${programs[@]}"; do
  name=$(basename "$z" .zel)
  oz=$(output "$build/zel" "$z")
  if [ "$oz" != "$(output "$python" "bench/$name.py")" ] || [ "$oz" != "$(output "$lua" "bench/$name.lua")" ]; then
    printf "$differ" "$name"
    continue
  fi
  read -r tz tp tl < <(medians "$build/zel" "$z" "$python" "bench/$name.py" "$lua" "bench/$name.lua")
  printf "$row" "$name" "$tz" "$tp" "$tl" \
    "$(echo "$tz / $tp" | bc -l)" "$(echo "$tz / $tl" | bc -l)"
done
