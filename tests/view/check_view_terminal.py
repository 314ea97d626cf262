#!/usr/bin/env python3
"""Runs the view's frame loop on a terminal (a tmux pane, 80x24) through the
probe program and checks the modes it sets while it runs (mouse reports in
the SGR form, the alternate screen for a full-screen window, the cursor
hidden) and that, however it ends (Escape, a halt by Ctrl-C, an error, the
process ended from inside, SIGTERM, SIGHUP), the terminal's mode (`stty -g`)
and its private modes are as they were before. A script's `view` runs the
same loop until Ctrl-C halts it.

Usage: check_view_terminal.py path/to/zel-view-probe path/to/zel
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_pane import Server, bracketed, mode_kept, wait_until  # noqa: E402

PROBE = os.path.abspath(sys.argv[1])
ZEL = os.path.abspath(sys.argv[2])
SCRIPT = 'Zel [] view [button "OK" [unview]] print "viewed"\n'
MODES = "#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}"
tmux = Server("zel-view")


# Each case: (name, window, steps, expected text on the screen after). A step
# is a list of tmux key names, "resize" (to 100x30) or a signal number to send
# to the probe.
CASES = [
    ("keys, Enter as 13, Shift+Tab, Escape ends an inline view", "inline",
     [["a", "Enter", "BTab", "Escape"]], "keys: 97 13 9+shift 27\nsizes: 80x24\nended\nstatus=0"),
    ("a resize measures the window again", "full", ["resize", ["q"]], "sizes: 80x24 100x30\nended"),
    ("Escape ends a full-screen view", "full", [["Escape"]], "keys: 27\nsizes: 80x24\nended\nstatus=0"),
    ("ESC and a character is Alt, then q ends", "inline", [["M-a"], ["q"]], "keys: 97+alt 113\nsizes: 80x24\nended\nstatus=0"),
    ("Ctrl-C is a halt", "full", [["C-c"]], "halted\nstatus=1"),
    ("an error inside the loop", "full", [["e"]], "failed\nstatus=4"),
    ("the process ended from inside the loop", "full", [["x"]], "status=3"),
    ("SIGTERM", "full", [15], "status=143"),
    ("SIGHUP", "inline", [1], "status=129"),
    # A script's view: the loop runs until the halt, which ends the script.
    ("a script's view runs until Ctrl-C", "script", [["C-c"]], "(halted)\nstatus=1"),
]


def run_case(tmp, number, window, steps, expected):
    session = f"v{number}"
    before, after = os.path.join(tmp, f"before{number}"), os.path.join(tmp, f"after{number}")
    if window == "script":
        script = os.path.join(tmp, "view.zel")
        with open(script, "w") as f:
            f.write(SCRIPT)
        program, painted = f"{ZEL} {script}", " OK"
    else:
        program, painted = f"{PROBE} {window}", "PROBE"
    command = f"{bracketed(f'{program}; echo status=$?', before, after)}; echo done; exec sleep 60"
    problems = []
    with tmux.session(session, tmp, command, "ASAN_OPTIONS=detect_leaks=0"):
        # Mouse reports on: the loop runs.
        if not wait_until(lambda: tmux("display", "-p", "-t", session, "#{mouse_sgr_flag}").strip() == "1"):
            return ["the view never started"], tmux("capture-pane", "-p", "-t", session)
        running = tmux("display", "-p", "-t", session, MODES).split()
        want = ["1" if window == "full" else "0", "1", "1", "0"]
        if running != want:
            problems.append(f"modes while running {running}, expected {want}")
        if painted not in tmux("capture-pane", "-p", "-t", session):
            problems.append("the window was not painted")
        for step in steps:
            if isinstance(step, int):
                os.kill(tmux.child_pid(session), step)
            elif step == "resize":
                tmux("resize-window", "-t", session, "-x", "100", "-y", "30")
                time.sleep(0.2)
            else:
                for key in step:
                    tmux("send-keys", "-t", session, key)
                time.sleep(0.2)
        if not wait_until(lambda: "done" in tmux("capture-pane", "-p", "-t", session)):
            problems.append("the probe never ended")
        shown = tmux("capture-pane", "-p", "-t", session)
        if expected not in shown:
            problems.append(f"expected {expected!r} on the screen")
        modes = tmux("display", "-p", "-t", session, MODES).split()
        found_modes = tmux("display", "-p", "-t", "keeper", MODES).split()  # a pane nothing changed
        if modes != found_modes:
            problems.append(f"modes after {modes}, expected {found_modes}")
        if not mode_kept(before, after):
            problems.append("the terminal mode changed")
        return problems, shown


def main():
    with tempfile.TemporaryDirectory() as tmp:
        return tmux.run_table(CASES, lambda number, case: run_case(tmp, number, *case[1:]))


if __name__ == "__main__":
    sys.exit(main())
