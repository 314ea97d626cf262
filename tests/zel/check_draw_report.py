#!/usr/bin/env python3
"""Runs `zel` on a view whose face has a bad draw block and checks that the
error is reported once, as an error report, while the frames go on being
painted and the script carries on.

Usage: check_draw_report.py path/to/zel
"""
import os
import sys
import tempfile

from zel_run import run_script

ZEL = sys.argv[1]

SCRIPT = """
canvas: make face! [type: 'base size: 10x2 draw: [line 0x0 3x0 box 1x1]]
label: make face! [type: 'text offset: 0x2 size: 5x1 text: "a"]
view/no-wait make face! [type: 'window size: 10x3 pane: reduce [canvas label]]
repeat n 3 [label/text: form n do-events/no-wait]
print "carried on"
"""


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        dump = os.path.join(folder, "frames.txt")
        os.environ["ZEL_VIEW_DUMP"] = dump
        done = run_script(ZEL, SCRIPT, folder)
        out = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0:
            failures.append(f"status {done.returncode}: {out} {done.stderr.decode()}")
        reports = out.count("*** Script Error: DRAW - invalid input at: []")
        if reports != 1:
            failures.append(f"{reports} reports instead of one:\n{out}")
        if "*** Near : line 0x0 3x0 box 1x1" not in out:
            failures.append(f"the report does not name the draw block:\n{out}")
        if not out.endswith("carried on\n"):
            failures.append(f"the script stopped:\n{out}")
        frames = open(dump, encoding="utf-8").read() if os.path.exists(dump) else ""
        # The face's line shows in the first frame only; the label changes in each.
        firsts = [f.split("\n")[1:4] for f in frames.split("frame ")[1:]]
        if not firsts or firsts[0][0] != "████" or any(f[0] for f in firsts[1:]) or firsts[-1][2] != "3":
            failures.append(f"frames: {firsts}")
    for f in failures:
        print("FAIL", f)
    print(f"{1 - bool(failures)} passed, {int(bool(failures))} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
