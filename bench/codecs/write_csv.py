# Writing CSV: the lines of a loaded file written again (loading alone with
# the word load).
import csv
import io
import sys

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    data = list(csv.reader(f))
if sys.argv[2] != "load":
    csv.writer(io.StringIO(), lineterminator="\n").writerows(data)
print(len(data))
