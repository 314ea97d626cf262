#!/usr/bin/env python3
"""Runs the view's frame loop on a terminal (a tmux pane, 80x24) through the
probe program and checks the modes it sets while it runs (mouse reports in
the SGR form, the alternate screen for a full-screen window, the cursor
hidden) and that, however it ends (Escape, a halt by Ctrl-C, an error, the
process ended from inside, SIGTERM, SIGHUP), the terminal's mode (`stty -g`)
and its private modes are as they were before.

Usage: check_view_terminal.py path/to/zel-view-probe
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

PROBE = os.path.abspath(sys.argv[1])
SOCKET = f"zel-view-{os.getpid()}"
PATIENCE = 20.0
MODES = "#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}"


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args],
                          capture_output=True, text=True, timeout=30).stdout


def wait_until(done):
    end = time.monotonic() + PATIENCE
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.05)
    return False


def probe_pid(session):
    shell = tmux("display", "-p", "-t", session, "#{pane_pid}").strip()
    with open(f"/proc/{shell}/task/{shell}/children") as f:
        return int(f.read().split()[0])


# Each case: (name, window, steps, expected text on the screen after). A step
# is a list of tmux key names or a signal number to send to the probe.
CASES = [
    ("keys, Enter as 13, Shift+Tab, Escape ends an inline view", "inline",
     [["a", "Enter", "BTab", "Escape"]], "keys: 97 13 9+shift 27\nended\nstatus=0"),
    ("Escape ends a full-screen view", "full", [["Escape"]], "keys: 27\nended\nstatus=0"),
    ("ESC and a character is Alt, then q ends", "inline", [["M-a"], ["q"]], "keys: 97+alt 113\nended\nstatus=0"),
    ("Ctrl-C is a halt", "full", [["C-c"]], "halted\nstatus=1"),
    ("an error inside the loop", "full", [["e"]], "failed\nstatus=4"),
    ("the process ended from inside the loop", "full", [["x"]], "status=3"),
    ("SIGTERM", "full", [15], "status=143"),
    ("SIGHUP", "inline", [1], "status=129"),
]


def run_case(tmp, number, window, steps, expected, found_modes):
    session = f"v{number}"
    before, after = os.path.join(tmp, f"before{number}"), os.path.join(tmp, f"after{number}")
    command = (f"stty -g > {before}; {PROBE} {window}; echo status=$?; stty -g > {after}; "
               f"echo done; exec sleep 60")
    tmux("new-session", "-d", "-x", "80", "-y", "24", "-s", session, "-c", tmp,
         f"env -u TMUX bash --norc --noprofile -c '{command}'")
    problems = []
    try:
        # Mouse reports on: the loop runs.
        if not wait_until(lambda: tmux("display", "-p", "-t", session, "#{mouse_sgr_flag}").strip() == "1"):
            return ["the view never started"], tmux("capture-pane", "-p", "-t", session)
        running = tmux("display", "-p", "-t", session, MODES).split()
        want = ["1" if window == "full" else "0", "1", "1", "0"]
        if running != want:
            problems.append(f"modes while running {running}, expected {want}")
        if "PROBE" not in tmux("capture-pane", "-p", "-t", session):
            problems.append("the window was not painted")
        for step in steps:
            if isinstance(step, int):
                os.kill(probe_pid(session), step)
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
        if modes != found_modes:
            problems.append(f"modes after {modes}, expected {found_modes}")
        with open(before) as f1, open(after) as f2:
            if f1.read() != f2.read():
                problems.append("the terminal mode changed")
        return problems, shown
    finally:
        tmux("kill-session", "-t", session)


def main():
    if not shutil.which("tmux"):
        print("tmux is not installed; skipped")
        return 0
    failures = 0
    tmux("new-session", "-d", "-s", "keeper", "sleep 3600")
    try:
        found_modes = tmux("display", "-p", "-t", "keeper", MODES).split()
        with tempfile.TemporaryDirectory() as tmp:
            for number, (name, window, steps, expected) in enumerate(CASES):
                problems, shown = run_case(tmp, number, window, steps, expected, found_modes)
                if problems:
                    failures += 1
                    print(f"FAIL {name}: {'; '.join(problems)}\n{shown}")
    finally:
        tmux("kill-server")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
