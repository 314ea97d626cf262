#!/usr/bin/env python3
"""Runs the console on a terminal (a tmux pane of 80x24) and checks the
banner and the prompt, a result, lines typed ahead, Ctrl-C stopping an evaluation, a wait
and a child, and coming back to the prompt, Ctrl-C at the prompt quitting, and the terminal's
settings (stty -g) the same after the console as before it.

Usage: check_terminal.py path/to/zel
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ZEL = os.path.abspath(sys.argv[1])
SOCKET = f"zel-console-{os.getpid()}"
SESSION = "console"
FAILURES = []


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args],
                          capture_output=True, text=True, timeout=30)


def screen():
    return tmux("capture-pane", "-p", "-t", SESSION).stdout


def wait_until(done):
    """Waits until done() is true; false when it does not come (in a minute,
    far beyond what a slow build on a loaded machine takes)."""
    end = time.monotonic() + 60
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.05)
    return False


def wait_for(text, after=0):
    """Waits until the pane shows the text past the given count of its
    occurrences; false when it does not come."""
    return wait_until(lambda: screen().count(text) > after)


def check(name, ok):
    if not ok:
        FAILURES.append(name)
        print(f"FAIL {name}; the pane shows:\n{screen()}")


def main():
    if not shutil.which("tmux"):
        print("tmux is missing: skipped")
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        before, after = os.path.join(tmp, "before"), os.path.join(tmp, "after")
        done = os.path.join(tmp, "done")
        command = (f"stty -g > {before}; HOME={tmp} {ZEL}; echo status $? > {done}; stty -g > {after}; "
                   f"sleep 60")
        tmux("new-session", "-d", "-x", "80", "-y", "24", "-s", SESSION, "-c", tmp,
             f"env -u TMUX bash --norc --noprofile -c '{command}'")
        try:
            check("the banner", wait_for("Type HELP for starting information."))
            check("the prompt", wait_for(">>"))  # the pane drops trailing blanks
            tmux("send-keys", "-t", SESSION, "1 + 2", "Enter")
            check("a result", wait_for("== 3"))
            # Lines typed while the one before runs are read, none lost.
            tmux("send-keys", "-t", SESSION, "wait 0.3 5 * 6", "Enter", "7 * 8", "Enter", "9 * 10", "Enter")
            check("lines typed ahead", wait_for("== 30") and wait_for("== 56") and wait_for("== 90"))
            # Lines pasted at once are gathered, each after the cue of the
            # delimiter still open, until the outer one closes, though inner
            # ones close on later lines; a closing bracket that fits nothing
            # is reported at once.
            for name, text, shown in [
                    ("a function of ten lines pasted at once",
                     "f: func [a b] [\n    either a > b [\n        reduce [\n            a (b\n"
                     "            + 1)\n        ]\n    ] [\n        #[k [1]]\n    ]\n]\nf 2 1\n",
                     ["[        either a > b [", "== [2 2]"]),
                    ("nested blocks closing on later lines", "x: [\n  a [b]\n  c\n]\n(length? x) * 11\n",
                     ["[      c", "== 33"]),
                    ("a brace string holding a brace string on its own line", "print mold {a\n{two}\n}\n",
                     ["{    {two}", "\n\"a^/{two}^/\"\n"]),
                    ("a closing bracket after a word", "y: ]\n5 * 5\n",
                     ["*** Syntax Error: (line 1) missing [ at ]", "== 25"])]:
                tmux("set-buffer", "-b", "zel", text)
                tmux("paste-buffer", "-b", "zel", "-t", SESSION)
                check(name, all(wait_for(t) for t in shown) and "Syntax Error" not in screen().replace(shown[0], ""))
            # Ctrl-C goes once the line shows it runs (its text on the pane
            # once as typed, again as printed): sent while the line editor
            # still reads, it would be a key at the prompt.
            tmux("send-keys", "-t", SESSION, 'print "looping" forever [1]', "Enter")
            check("the loop runs", wait_for("looping", after=1))
            tmux("send-keys", "-t", SESSION, "C-c")
            check("Ctrl-C halts an evaluation", wait_for("(halted)"))
            tmux("send-keys", "-t", SESSION, "3 + 4", "Enter")
            check("the prompt after a halt", wait_for("== 7"))
            # Ctrl-C ends a wait and a child that ignores it long before they
            # would end, and a new word after the halt gets its value. The
            # halt goes once the wait has said it begins, or the child has
            # made its file.
            child_up = os.path.join(tmp, "child-up")
            for n, (line, begun, word, result) in enumerate(
                    [('print "waiting" wait 30', lambda: wait_for("waiting", after=1), "new-word: 6 * 7", "== 42"),
                     ("call/wait/shell {trap '' INT; touch child-up; exec sleep 30}",
                      lambda: wait_until(lambda: os.path.exists(child_up)), "other-word: 8 * 8", "== 64")]):
                tmux("send-keys", "-t", SESSION, line, "Enter")
                check(f"{line} begins", begun())
                tmux("send-keys", "-t", SESSION, "C-c")
                check(f"Ctrl-C ends {line}", wait_for("(halted)", after=n + 1))
                tmux("send-keys", "-t", SESSION, word, "Enter")
                check(f"a new word after Ctrl-C in {line}", wait_for(result))
            tmux("send-keys", "-t", SESSION, "C-c")
            wait_until(lambda: os.path.exists(done) and os.path.exists(after) and os.path.getsize(after))
            status = open(done).read().strip() if os.path.exists(done) else None
            check("Ctrl-C at the prompt quits with status 0", status == "status 0")
            same = os.path.exists(after) and open(before).read() == open(after).read()
            check("the terminal's settings are as before", same)
            check("the settings are written by quitting",
                  os.path.exists(os.path.join(tmp, ".zel", "Zel-Console", "console-cfg.zel")))
        finally:
            tmux("kill-server")
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
