#!/usr/bin/env python3
"""Checks split against python3's re.split: random texts of letters in
both cases, blanks, line ends, commas and multibyte characters, cut by a
char! and a string! (matched without regard to case, as PARSE matches
text) and by a charset (matched as it is), from the text's head and from a
later position. The texts go in as JSON (load-json) and the pieces come
back as JSON (to-json); the script runs with the short cuts on and off.

Usage: check_split.py path/to/zel
"""
import json
import os
import random
import re
import sys
import tempfile

from zel_run import run_script

ZEL = sys.argv[1]

ALPHABET = ["a", "b", "x", "X", "y", "Y", ",", ";", " ", "\n", ":", "é", "É", "😀", "ü"]
CHARS = [",", " ", "x", "é", "😀", "\n"]
STRINGS = [",", "xy", "::", "é😀", "aB", "  "]
CHARSETS = [" \n", ",;", "é😀", "xY", "a"]

SCRIPT = """
cases: load-json read %cases.json
out: copy []
foreach c cases [
    t: skip c/1 c/4
    d: switch c/2 ["char" [first c/3] "string" [c/3] "charset" [charset c/3]]
    append/only out split t d
]
write %pieces.json to-json out
"""


def expected(text, kind, dlm, offset):
    text = text[offset:]
    if kind == "charset":
        return re.split("[" + re.escape(dlm) + "]", text)
    return re.split(re.escape(dlm), text, flags=re.IGNORECASE)


def main():
    rng = random.Random(107)
    texts = ["", ",", "a,b", "a,b,", ",,", "aXbxc", "é😀", "😀"]
    texts += ["".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 40))) for _ in range(120)]
    cases = []
    for text in texts:
        for kind, dlms in (("char", CHARS), ("string", STRINGS), ("charset", CHARSETS)):
            for dlm in dlms:
                cases.append([text, kind, dlm, rng.choice([0, 0, 1, 3])])
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "cases.json"), "w", encoding="utf-8") as f:
            json.dump(cases, f, ensure_ascii=False)
        for config in ({}, {"ZEL_SHORTCUTS": "0"}):
            os.environ.update(config)
            done = run_script(ZEL, SCRIPT, folder)
            for name in config:
                del os.environ[name]
            if done.returncode != 0:
                failures.append(f"{config}: zel failed: {done.stdout.decode()} {done.stderr.decode()}")
                continue
            with open(os.path.join(folder, "pieces.json"), encoding="utf-8") as f:
                pieces = json.load(f)
            for case, got in zip(cases, pieces):
                want = expected(*case)
                if got != want:
                    failures.append(f"{config}: split of {case!r} gave {got!r}, python {want!r}")
            if len(pieces) != len(cases):
                failures.append(f"{config}: {len(pieces)} results for {len(cases)} cases")
    for f in failures[:20]:
        print(f)
    print(f"{len(cases)} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
