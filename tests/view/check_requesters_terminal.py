#!/usr/bin/env python3
"""The requesters and `alert` on a terminal (a tmux pane, 80x24), driven by
keys: an alert over a window closes alone on Enter, Space or Escape, the
window under it staying open; `request-file` over a folder of plain files,
a subfolder and a file whose name holds an escape character shows the names
safely and answers the chosen file's full path.

Usage: check_requesters_terminal.py path/to/zel
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_pane import Server, wait_until  # noqa: E402

ZEL = os.path.abspath(sys.argv[1])
tmux = Server("zel-requesters")

ALERT = """Zel []
view/no-wait layout [text "Under" button "Quit" [unview]]
alert "Hello from alert"
print ["open:" length? system/view/screens/1/pane]
unview/all
"""

REQUEST = """Zel []
change-dir %files/
print ["picked:" mold request-file]
"""

# Each case: (name, script, keys sent once the screen shows `ready`,
# texts the screen must show before the keys, text it must show after).
CASES = [
    ("Enter closes the alert alone", ALERT, ["Enter"], ["Hello from alert", "OK"], "open: 1"),
    ("Space closes the alert alone", ALERT, ["Space"], ["Hello from alert", "OK"], "open: 1"),
    ("Escape closes the alert alone", ALERT, ["Escape"], ["Hello from alert", "OK"], "open: 1"),
    # The folder list has the focus: Right goes to the files, Down to the
    # second file, Enter copies its name, Tab twice reaches Open, which Space presses.
    ("request-file answers the chosen file", REQUEST, ["Right", "Down", "Enter", "Tab", "Tab", "Space"],
     ["a.txt", "b.zel", "e\ufffd[8mvil.txt", "sub/", " Open"], "picked: %{folder}/files/b.zel"),
    ("request-file's Cancel answers none", REQUEST, ["Tab", "Tab", "Tab", "Tab", "Space"],
     ["a.txt"], "picked: none"),
]


def run_case(tmp, number, case):
    name, script, keys, before, after = case
    path = os.path.join(tmp, f"case{number}.zel")
    with open(path, "w") as f:
        f.write(script)
    session = f"r{number}"
    command = f"{ZEL} {path}; echo status=$?; exec sleep 60"
    problems = []
    with tmux.session(session, tmp, command, "ASAN_OPTIONS=detect_leaks=0"):
        screen = lambda: tmux("capture-pane", "-p", "-t", session)  # noqa: E731
        if not wait_until(lambda: all(t in screen() for t in before)):
            return [f"never showed {before}"], screen()
        shown = screen()
        if "\x1b" in shown or any(len(line) > 80 for line in shown.split("\n")):
            problems.append("the window passes the terminal or shows a raw escape")
        for key in keys:
            tmux("send-keys", "-t", session, key)
            time.sleep(0.15)
        want = after.format(folder=tmp)
        if not wait_until(lambda: want in screen() and "status=0" in screen()):
            problems.append(f"expected {want!r} and status=0")
        return problems, screen()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = os.path.realpath(tmp)
        folder = os.path.join(tmp, "files")
        os.makedirs(os.path.join(folder, "sub"))
        for n in ["a.txt", "b.zel", "e\x1b[8mvil.txt"]:
            open(os.path.join(folder, n), "w").close()
        return tmux.run_table(CASES, lambda number, case: run_case(tmp, number, case))


sys.exit(main())
