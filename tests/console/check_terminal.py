#!/usr/bin/env python3
"""Runs `zel` on a terminal (a tmux pane, 80x24) and checks the line reader,
Ctrl-C during an evaluation, the window size, and that the terminal's mode
(`stty -g`) after the program is the mode before it, whatever ended it.

Usage: check_terminal.py path/to/zel
"""
import os
import signal
import sys
import tempfile
import termios
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tmux_pane import Server, bracketed, mode_kept, wait_until  # noqa: E402

ZEL = os.path.abspath(sys.argv[1])
tmux = Server("zel-term")
# The cases run side by side, each in a pane and a folder of its own: most of
# a case is waiting for the program on the pane.
WORKERS = 4


def screen(session):
    return tmux("capture-pane", "-p", "-t", session)


def wait_for(session, text):
    if not wait_until(lambda: text in screen(session)):
        raise AssertionError(f"never shown: {text!r}\n{screen(session)}")
    return screen(session)


def rows_of(text, columns):
    """The rows a terminal of the given width shows the text in: an East
    Asian wide character takes two cells and starts the next row when one
    cell is left."""
    rows, row, used = [], "", 0
    for c in text:
        width = 2 if unicodedata.east_asian_width(c) in "WF" else 1
        if used + width > columns:
            rows.append(row)
            row, used = "", 0
        row += c
        used += width
    return rows + [row]


WIDE_LINE = 'print "' + "漢ab" * 100


# Each case: (name, script, steps, expected text on the screen). A step is a
# list of tmux key names to send, "read" to wait until zel reads its first
# line, "wait:TEXT" to wait for a text on the screen (a prompt is written
# once the terminal is raw, so a later read waits for its own prompt), "resize" to make the window
# 100x30 ("resize:WxH" to another size), "paste:TEXT" to paste a text, "cursor:X,Y" to wait until the cursor
# stands in column X of row Y, or a signal number to send to zel once it reads. An expected
# text starting with "^" must begin the screen. A case without a script runs
# the interactive console twice, one run after the other, in the same HOME.
CASES = [
    ("a line typed and echoed", "x: input print [\"got\" mold x]",
     ["read", ["h", "e", "l", "l", "o", "Enter"]], 'got "hello"'),
    ("the prompt, Backspace", 'x: ask "Name? " print mold x',
     ["read", ["a", "b", "X", "BSpace", "c", "Enter"]], 'Name? abc\n"abc"'),
    ("Backspace across a wrapped row", 'x: ask "> " print length? x',
     ["read", ["x"] * 80 + ["BSpace", "BSpace", "Enter"]], "\n78\n"),
    ("hidden input shows stars", 'x: ask/hide "Pw: " print mold x',
     ["read", ["s", "e", "c", "Enter"]], 'Pw: ***\n"sec"'),
    ("hidden input takes a Tab as a character, never completing",
     'x: ask/hide "Pw: " print mold x',
     ["read", ["p", "r", "i", "Tab", "Enter"]], 'Pw: ****\n"pri^-"'),
    ("Ctrl-C at the prompt gives q", 'x: ask "> " print mold x',
     ["read", ["a", "C-c"]], '"q"'),
    ("Ctrl-D on an empty line gives q, elsewhere nothing",
     'x: ask "1> " print mold x y: ask "2> " print mold y',
     ["read", ["C-d"], "wait:2>", ["a", "C-d", "Enter"]], '"q"\n2> a\n"a"'),
    ("Esc ends the line with an ESC", 'x: ask "> " print mold x',
     ["read", ["a", "Escape"]], '"a^["'),
    ("cursor keys move, function keys are left alone", 'x: ask "> " print mold x',
     ["read", ["a", "b", "Left", "F5", "Home", "c", "End", "d", "Enter"]], '> cabd\n"cabd"'),
    ("UTF-8 typed", 'x: ask "> " print mold x',
     ["read", ["é", "€", "Enter"]], '"é€"'),
    ("the history takes lines typed, newest first, no repeats, nothing hidden",
     'h: copy [] repeat i 3 [ask/history rejoin [i "> "] h] ask/hide/history "4> " h print mold h',
     ["read", ["a", "Enter"], "wait:2>", ["a", "Enter"], "wait:3>", ["b", "Enter"], "wait:4>", ["s", "Enter"]],
     '["b" "a"]'),
    ("Backspace and Delete inside the line, Home and End",
     'x: ask "> " print mold x',
     ["read", ["a", "b", "c", "d", "Left", "Left", "BSpace", "Delete", "Home", "x", "End", "y", "Enter"]],
     '> xady\n"xady"'),
    ("the Ctrl keys: Ctrl-A, Ctrl-E, Ctrl-B, Ctrl-F, Ctrl-K, and Ctrl-D inside a line deletes",
     'x: ask "> " print mold x',
     ["read", ["a", "b", "c", "d", "C-a", "C-f", "C-k", "C-b", "z", "C-e", "q", "r", "C-b", "C-d", "Enter"]],
     '"zaq"'),
    ("Up and Down walk the history, past its ends an empty line",
     'h: copy ["two" "one"] x: ask/history "1> " h y: ask/history "2> " h print mold reduce [x y]',
     ["read", ["Up", "Up", "Down", "Down", "Enter"], "wait:2>", ["C-p", "C-p", "C-p", "z", "Enter"]],
     '["two" "z"]'),
    ("Tab completes a unique path and refinement",
     'x: ask "> " print mold x',
     ["read", ["s", "y", "s", "t", "e", "m", "/", "o", "p", "t", "Tab", "Space", "a", "p", "p", "e", "n", "d",
               "/", "o", "Tab", "Enter"]], '"system/options append/only"'),
    ("Tab on an ambiguous word lists the candidates and keeps the common prefix",
     'x: ask "> " print mold x',
     ["read", ["p", "r", "i", "Tab", "t", "Enter"]], '> pri\nprin   print\n> print\n"print"'),
    ("Tab completes a file name in the current folder",
     'make-dir %comp/ change-dir %comp/ write %alpha.txt "" write %alpine.txt "" write %beta ""\n'
     'x: ask "> " print mold x',
     ["read", ["%", "a", "Tab", "h", "Tab", "Enter"]], 'alpha.txt   alpine.txt\n> %alpha.txt\n"%alpha.txt"'),
    ("Tab completes a file name with a space as mold writes it",
     'make-dir %comp/ change-dir %comp/ write %"sp ace" "" x: ask "> " print mold load x',
     ["read", ["%", "s", "Tab", "Enter"]], '> %"sp ace"\n%"sp ace"'),
    ("an error inside the completion inserts the Tab and the editing goes on",
     'zel-complete-ctx/complete-input: func [s c] [1 / 0] x: ask "> " print mold x',
     ["read", ["a", "Tab", "b", "Enter"]], '> a    b\n"a^-b"'),
    ("wide characters and combining marks take their cells",
     'x: ask "> " print mold x print length? x',
     ["read", ["日", "本", "Left", "x", "End", "e", "\u0301", "\U0001F600", "!", "Enter"]],
     '> 日x本e\u0301\U0001F600!\n"日x本e\u0301\U0001F600!"\n7'),
    ("a wide character that meets the last column starts the next row",
     'x: ask "> " print length? x',
     ["read", ["x"] * 77 + ["日", "y", "Enter"]], "> " + "x" * 77 + "\n日y\n79"),
    ("a long line edited in the middle redraws in place",
     'x: ask "> " print length? x',
     ["read", ["x"] * 100 + ["Home", "a", "End", "b", "Enter"]], "> a" + "x" * 77 + "\n" + "x" * 23 + "b\n102"),
    ("a line taller than the window: Home shows its first row, typed characters land at the cursor",
     'x: ask "> " print [length? x copy/part x 3 last x]',
     ["resize:40x6", "read", "paste:" + "x" * 300, "cursor:22,5", ["Home"], "cursor:2,0",
      "wait:" + "> " + "x" * 38 + "\n", ["a", "b"], "cursor:4,0", "wait:" + "> ab" + "x" * 36 + "\n",
      ["End"], "cursor:24,5", ["c", "Enter"]],
     "x" * 24 + "c\n303 abx c"),
    ("a line taller than the window: the cursor walks back up it row by row, Enter shows its end",
     'x: ask "> " print [length? x copy/part x 3 last x]',
     ["resize:40x6", "read", "paste:" + "x" * 150 + "y" * 148, "cursor:20,5", ["Left"] * 240, "cursor:20,0",
      ["Z"], "cursor:21,0", "wait:" + "x" * 20 + "Z" + "x" * 19 + "\n", ["Home", "Enter"]],
     "y" * 21 + "\n299 xxx y"),
    ("a line taller than the window holding wide characters, edited at its start, is drawn whole",
     'x: ask ">> " print [length? x copy/part x 8 last x]',
     ["resize:40x10", "read", "paste:" + WIDE_LINE, "cursor:10,9", ["Home"], "cursor:3,0", ["Space"], "cursor:4,0",
      "wait:" + "\n".join(rows_of(">>  " + WIDE_LINE, 40)[:10]) + "\n", ["End"], "cursor:12,9",
      "wait:" + "\n".join(rows_of(">>  " + WIDE_LINE, 40)[1:]) + "\n", ["Enter"]],
     '308  print " b'),
    ("a control character of a history line is shown, not sent",
     'h: reduce [rejoin ["a" "^(1B)[31m" "b"]] x: ask/history "> " h print length? x',
     ["read", ["Up", "Enter"]], "> a^[[31mb\n7"),
    ("pasted lines read as lines typed",
     'x: ask "1> " y: ask "2> " print mold reduce [x y]',
     ["read", "paste:one\ntwo\n"], '["one" "two"]'),
    ("a resize while editing redraws the line in place",
     'x: ask "> " print mold x',
     ["read", ["a", "b", "c"], "resize", ["d", "Enter"]], '^> abcd\n"abcd"'),
    ("a wrapped line after other output, narrowed while edited, stays whole in place",
     'prin "abc" x: ask "> " print length? x',
     ["read", ["y"] * 100, "wait:" + "y" * 25, "resize:60x24", ["z", "Enter"]],
     "^abc> " + "y" * 55 + "\n" + "y" * 45 + "z\n101"),
    ("the window size, measured again after a resize",
     'system/console: make object! [history: copy [] size: 0x0]\n'
     'ask "1> " print system/console/size ask "2> " print system/console/size',
     ["read", ["Enter"], "wait:2>", "resize", ["Enter"]], "80x24\n2>\n100x30"),
    ("Ctrl-C stops an evaluation at its next safe point as halt does",
     'halt: func [] [throw/name \'halt-request \'console]\n'
     'print mold catch/name [print "ready" forever [x: 1]] \'console',
     ["wait:ready", ["C-c"]], "halt-request\nstatus=0"),
    ("SIGTERM while reading restores the terminal", "input",
     ["read", 15], "status=143"),
    ("SIGHUP while reading restores the terminal", "input",
     ["read", 1], "status=129"),
    # Every signal whose default action ends the process restores it too.
    *[(f"signal {sig} while reading restores the terminal", "input", ["read", sig], f"status={128 + sig}")
      for sig in (signal.SIGQUIT, signal.SIGABRT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                  signal.SIGXCPU, signal.SIGPROF, signal.SIGRTMIN + 1, signal.SIGRTMAX)],
    ("a fatal report while reading restores the terminal", "input",
     ["read", 11], "*** Runtime Error 32: segmentation fault"),
    ("quit after reading", 'input quit-return 3', ["read", ["Enter"]], "status=3"),
    ("the history comes back in the next run through the configuration file", None,
     ["read", ["p", "r", "i", "n", "t", "Space", "4", "0", "Enter"], "wait:40", ["q", "Enter"],
      "wait:status=0", "read", ["Up", "Up", "Space", "+", "Space", "2", "Enter"], "wait:42",
      ["q", "Enter"]],
     ">> print 40 + 2\n42\n>> q\nstatus=0"),
]


def run_case(tmp, number, script, steps, expected):
    session = f"t{number}"  # a new name for each case, so no case meets another one's pane
    tmp = os.path.join(tmp, session)  # its HOME and current folder, no settings of another case
    os.makedirs(tmp)
    path = os.path.join(tmp, "case.zel")
    with open(path, "w") as f:
        f.write("Zel []\n" + (script or "") + "\n")  # the console runs scripts with a header
    run = f"HOME={tmp} {ZEL} {path}; echo status=$?"
    if script is None:
        run = f"HOME={tmp} {ZEL}; echo status=$?; HOME={tmp} {ZEL}; echo status=$?"
    before, after = os.path.join(tmp, "before"), os.path.join(tmp, "after")
    # The file `ended` is there once the shell printed "done": the wait for
    # the end looks for it, far cheaper than a copy of the screen.
    ended = os.path.join(tmp, "ended")
    command = f"{bracketed(run, before, after)}; echo done; touch {ended}; exec sleep 60"
    env = "PS1='$ ' ASAN_OPTIONS=handle_segv=0:detect_leaks=0"
    with tmux.session(session, tmp, command, env):
        for step in steps:
            if isinstance(step, list):
                # One client sends the list, its keys in order.
                tmux("send-keys", "-t", session, *step)
            elif isinstance(step, int):
                wait_for_reader(session)
                os.kill(tmux.child_pid(session), step)
            elif step.startswith("resize"):
                width, height = (step[len("resize:"):] or "100x30").split("x")
                tmux("resize-window", "-t", session, "-x", width, "-y", height)
                wait_until(lambda: tmux("display", "-p", "-t", session, "#{pane_width}").strip() == width)
            elif step.startswith("paste:"):
                tmux("set-buffer", "-b", session, step[len("paste:"):])  # the server's buffers are shared
                tmux("paste-buffer", "-b", session, "-t", session)
            elif step.startswith("cursor:"):
                at = step[len("cursor:"):]
                if not wait_until(lambda: tmux("display", "-p", "-t", session, "#{cursor_x},#{cursor_y}").strip() == at):
                    raise AssertionError(f"the cursor never stood at {at}\n{screen(session)}")
            elif step == "read":
                wait_for_reader(session)
            else:
                wait_for(session, step[len("wait:"):])
        wait_until(lambda: os.path.exists(ended))
        shown = wait_for(session, "done")
        problems = []
        if expected.startswith("^") and not shown.startswith(expected[1:]):
            problems.append(f"expected the screen to begin with {expected[1:]!r}")
        elif not expected.startswith("^") and expected not in shown:
            problems.append(f"expected {expected!r} on the screen")
        if not mode_kept(before, after):
            problems.append("the terminal mode changed")
        return problems, shown


# zel reads a line once the terminal is in raw mode (no canonical input).
def wait_for_reader(session):
    def reading():
        try:
            fd = os.open(f"/proc/{tmux.child_pid(session)}/fd/0", os.O_RDONLY | os.O_NOCTTY)
            try:
                return not termios.tcgetattr(fd)[3] & termios.ICANON
            finally:
                os.close(fd)
        except (OSError, IndexError, ValueError, termios.error):
            return False
    if not wait_until(reading):
        raise AssertionError("zel never started reading\n" + screen(session))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        return tmux.run_table(CASES, lambda number, case: run_case(tmp, number, *case[1:]), WORKERS)


if __name__ == "__main__":
    sys.exit(main())
