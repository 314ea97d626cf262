# Writing JSON: the length of the text written from a loaded file (loading
# alone with the word load).
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    data = json.load(f)
if sys.argv[2] == "load":
    print(len(data))
else:
    print(len(json.dumps(data, ensure_ascii=False, separators=(",", ":"))))
