"""Programs on a terminal for the tests: a private tmux server whose panes
run them, the child a pane's shell started, and the loop over a table of
cases that reports each failure with the screen it left."""
import concurrent.futures
import contextlib
import os
import shutil
import subprocess
import time

# Seconds before something awaited counts as never coming: far beyond what
# a slow build on a loaded machine takes, as it only bounds a failure.
PATIENCE = 60.0


class Server:
    def __init__(self, name):
        self.socket = f"{name}-{os.getpid()}"
        self.shells = {}  # the shell's process id of each session, asked once

    def __call__(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, timeout=30).stdout

    @contextlib.contextmanager
    def session(self, name, cwd, command, env=""):
        """A pane of 80x24 in which bash runs the command (env: variables
        set before it), killed when the block ends."""
        self("new-session", "-d", "-x", "80", "-y", "24", "-s", name, "-c", cwd,
             f"env -u TMUX {env} bash --norc --noprofile -c '{command}'")
        try:
            yield
        finally:
            self("kill-session", "-t", name)
            self.shells.pop(name, None)

    def child_pid(self, session):
        """The first child of the pane's shell: the program under test."""
        if session not in self.shells:
            self.shells[session] = self("display", "-p", "-t", session, "#{pane_pid}").strip()
        shell = self.shells[session]
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            return int(f.read().split()[0])

    def run_table(self, cases, run_case, workers=1):
        """Runs run_case(number, case) for each case, which answers the
        problems found and the screen; prints each failing case's name (its
        first item) and answers the process status. With several workers the
        cases run side by side, so each must keep to a session and files of
        its own; the failures are printed in the table's order."""
        if not shutil.which("tmux"):
            print("tmux is not installed; skipped")
            return 0
        failures = 0

        def outcome(number, case):
            try:
                return run_case(number, case)
            except AssertionError as e:
                return [str(e)], ""
        # A server left without sessions ends, and a case starting while it
        # ends would find no server: one idle session keeps it to the end.
        self("new-session", "-d", "-s", "keeper", "sleep 3600")
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
                outcomes = pool.map(outcome, range(len(cases)), cases)
                for case, (problems, shown) in zip(cases, outcomes):
                    if problems:
                        failures += 1
                        print(f"FAIL {case[0]}: {'; '.join(problems)}\n{shown}")
        finally:
            self("kill-server")
        print(f"{len(cases) - failures} passed, {failures} failed")
        return 1 if failures else 0


def wait_until(done):
    end = time.monotonic() + PATIENCE
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.05)
    return False


def bracketed(command, before, after):
    """The command run between two records of the terminal's mode."""
    return f"stty -g > {before}; {command}; stty -g > {after}"


def mode_kept(before, after):
    """True when the two records of bracketed are the same mode."""
    with open(before) as f1, open(after) as f2:
        return f1.read() == f2.read()
