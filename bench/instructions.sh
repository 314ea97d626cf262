#!/usr/bin/env bash
# Counts the instructions (valgrind's callgrind) two builds of zel take on
# the bench programs at a tenth of their work (every integer literal of
# 100,000 or more divided by ten, fib 27), on bench/shapes/ (code the
# compiled programs take only in part: functions with refinements or a
# string's find, blocks run by do, small reduce/compose/parse, a loop's
# branch, a body with switch and case, code run once (fresh_code), an
# object's methods; fib 27 counting its calls in a global, a field (by its
# path or through set and get of in) or a map, against bench/fib), on load-json and
# load-csv of 1 MB files and on three layouts of a 200-entry block, and
# prints each count and the second build's change. The load does not move
# instruction counts, so this is the measure for a fast path's worth.
# Usage: bench/instructions.sh ZEL_A ZEL_B [program ...]
# (a program is a file name under bench/ or bench/shapes/ without .zel, or
# load_json, load_csv, layout). JOBS sets the parallel runs (default 4).
# Not a test: nothing here is part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 ZEL_A ZEL_B [program ...]" >&2; exit 2; }
a=$(realpath "$1") b=$(realpath "$2"); shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for f in bench/*.zel bench/shapes/*.zel; do
  name=$(basename "$f" .zel)
  python3 - "$f" > "$work/$name.zel" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
text = re.sub(r"\b\d{6,}\b", lambda m: str(int(m.group()) // 10), text)
text = text.replace("fib 32", "fib 27").replace("loop 1000 [", "loop 100 [")
sys.stdout.write(text)
PY
done
python3 bench/codecs/make_data.py "$work" 1
sed 's/loop 20 \[/loop 2 [/' bench/view/layout.zel > "$work/layout.zel"
printf '%s\n' "Zel []" "print length? load-json read %$work/data.json" > "$work/load_json.zel"
printf '%s\n' "Zel []" "print length? load-csv read %$work/data.csv" > "$work/load_csv.zel"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$work"/*.zel; do names+=("$(basename "$f" .zel)"); done
fi
for n in "${names[@]}"; do
  [ -f "$work/$n.zel" ] || { echo "no program $n" >&2; exit 2; }
  echo "a $n"; echo "b $n"
done | xargs -P "${JOBS:-4}" -n 2 sh -c '
  zel=$([ "$0" = a ] && echo "'"$a"'" || echo "'"$b"'")
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$zel" "'"$work"'/$1.zel" \
    2>&1 >/dev/null | sed -n "s/.*Collected : //p" > "'"$work"'/$1.$0"'

printf '%-20s %15s %15s %8s\n' program a b change
for n in "${names[@]}"; do
  python3 - "$n" "$(cat "$work/$n.a")" "$(cat "$work/$n.b")" <<'PY'
import sys
name, a, b = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
print("%-20s %15s %15s %+7.2f%%" % (name, f"{a:,}", f"{b:,}", 100.0 * (b - a) / a))
PY
done
