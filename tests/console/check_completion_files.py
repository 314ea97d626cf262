#!/usr/bin/env python3
"""Checks the completion of file names on real names the Zel tests cannot
make: a name that mold writes in quotes completes to that form, which loads
back as the one file; a name that is not UTF-8 is left out (it lists with
U+FFFD in place of its bad bytes, a name no file has), while a name that
really holds U+FFFD completes.

Usage: check_completion_files.py path/to/zel
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "zel"))
from zel_run import run_script  # noqa: E402

ZEL = sys.argv[1]

NAMES = [b"sp ace", b"my file.txt", b"my file.zel", b"bad\xffname", b"good\xef\xbf\xbdname", b"plain"]

# (typed text, the console's line from its head, the other front ends' answer)
CASES = [
    ("%sp", '%"sp ace"', '[file {%"sp ace"}]'),
    ("x: %./sp", 'x: %"./sp ace"', '[file {%"./sp ace"}]'),
    ("%my", '%"my file."', '[file "my file.txt" "my file.zel"]'),
    ("%pl", "%plain", '[file "%plain"]'),
    ("%ba", "none", "[file]"),
    ("%go", "%good\ufffdname", '[file "%good\ufffdname"]'),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp.encode(), b"names")
        os.makedirs(folder)
        for name in NAMES:
            open(os.path.join(folder, name), "wb").close()
        script = "change-dir %names/\n" + "".join(
            f"r: zel-complete-input tail {{{typed}}} true print any [all [r/1 head r/1] 'none]\n"
            f"print mold zel-complete-input tail {{{typed}}} false\n" for typed, _, _ in CASES)
        script += 'print exists? load head first zel-complete-input tail "%sp" true\n'
        done = run_script(ZEL, script, tmp)
        lines = done.stdout.decode("utf-8").split("\n")
        expected = [text for _, line, other in CASES for text in (line, other)] + ["true", ""]
        if done.returncode != 0 or lines != expected:
            failures.append(f"status {done.returncode}")
            for (got, want) in zip(lines + [""] * len(expected), expected):
                if got != want:
                    failures.append(f"got {got!r}, expected {want!r}")
    for f in failures:
        print("FAIL", f)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
