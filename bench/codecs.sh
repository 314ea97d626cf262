#!/usr/bin/env bash
# Times reading and writing JSON and CSV: load-json and load-csv, then
# to-json and to-csv, beside python3's json and csv modules doing the same
# work (bench/codecs/), on files of 5, 10 and 20 MB made by
# bench/codecs/make_data.py, so that the growth of the times with the size
# shows. The twins must print the same count; each is timed by its CPU time
# (user + system, from the child's resource usage), the median of its rounds
# (RUNS, default 5), the two twins running in turn so that a change of the
# machine's load falls on both alike. A writer's time is that of the twin
# that loads the file and writes it again less that of the same twin when it
# only loads the file (its median each), so the write alone is compared.
# Not a test: nothing here is part of `make test`.
# ZEL_BUILD names another build directory (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEL_BUILD:-build/release}
source bench/interpreters.sh
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

"$python" - "$build/zel" "$python" "$data" <<'PY'
import os, statistics, subprocess, sys

zel, python, data = sys.argv[1:4]
runs = int(os.environ.get("RUNS", "5"))


def cpu(argv):
    child = subprocess.Popen(argv, stdout=subprocess.PIPE)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if status:
        sys.exit("%s failed" % " ".join(argv))
    return usage.ru_utime + usage.ru_stime, out


def median_cpu(argvs):
    times, outs = [[] for _ in argvs], [None] * len(argvs)
    for _ in range(runs):
        for k, argv in enumerate(argvs):
            t, outs[k] = cpu(argv)
            times[k].append(t)
    return [statistics.median(t) for t in times], outs


print("%-10s %5s %9s %9s %8s" % ("work", "MB", "zel", "python", "zel/py"))
for mb in (5, 10, 20):
    folder = os.path.join(data, str(mb))
    os.mkdir(folder)
    subprocess.run([python, "bench/codecs/make_data.py", folder, str(mb)], check=True)
    for work, file in (("load_json", "data.json"), ("load_csv", "data.csv")):
        path = os.path.join(folder, file)
        (tz, tp), (oz, op) = median_cpu([[zel, "bench/codecs/%s.zel" % work, path],
                                         [python, "bench/codecs/%s.py" % work, path]])
        if oz.split() != op.split():
            print("%-10s %5d the twins print different results" % (work, mb))
            continue
        print("%-10s %5d %9.3f %9.3f %8.2f" % (work, mb, tz, tp, tz / tp))
    for work, file in (("write_json", "data.json"), ("write_csv", "data.csv")):
        path = os.path.join(folder, file)
        twins = [[zel, "bench/codecs/%s.zel" % work, path], [python, "bench/codecs/%s.py" % work, path]]
        (lz, lp, wz, wp), outs = median_cpu([t + ["load"] for t in twins] + [t + ["write"] for t in twins])
        if outs[0].split() != outs[1].split() or outs[2].split() != outs[3].split():
            print("%-10s %5d the twins print different results" % (work, mb))
            continue
        tz, tp = wz - lz, wp - lp
        print("%-10s %5d %9.3f %9.3f %8.2f" % (work, mb, tz, tp, tz / tp if tp > 0 else float("nan")))
PY
