#!/usr/bin/env python3
"""Runs the view's frame loop on a terminal (a tmux pane, 80x24), through the
probe program and through scripts' views, and checks the modes it sets while
it runs (mouse reports in the SGR form, the alternate screen for a
full-screen window, the cursor hidden unless a field has it) and that,
however it ends (Escape, a click, a halt by Ctrl-C, an error, quit inside an
actor, SIGTERM, SIGHUP), the terminal's mode (`stty -g`) and its private
modes are as they were before. The scripts' cases also check what a user
sees: the focused button in reverse video, the cursor following typing and
Tab, a timer's count.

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
OK = 'view [button "OK" [unview]] print "viewed"'
FIELDS = 'view [a: field 10 b: field 10 button "Go" [print [a/text b/text] unview]]'
STOPPED = "a stop gives every mode back, a continue takes them again; Escape still ends it"
PRINTS = "actors printing on motion and 2,000 lines before the end leave no answer in the terminal's input"
MODES = "#{alternate_on} #{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}"
tmux = Server("zel-view")


# Each case: (name, window, steps, expected text on the screen after). The
# window is the probe's (inline or full) or a script's source. A step is a
# list of tmux key names, "resize" (to 100x30), a signal number to send to
# the program, text to send as it is (bytes: a mouse report), or a check: a
# function given the session that answers a problem or None.
CASES = [
    ("keys, Enter as 13, Shift+Tab, Escape ends an inline view", "inline",
     [["a", "Enter", "BTab", "Escape"]], "keys: 97 13 9+shift 27\nsizes:\nended\nstatus=0"),
    ("a resize measures the window again", "full", ["resize", ["q"]], "sizes: 100x30\nended"),
    ("Escape ends a full-screen view", "full", [["Escape"]], "keys: 27\nsizes:\nended\nstatus=0"),
    ("ESC and a character is Alt, then q ends", "inline", [["M-a"], ["q"]], "keys: 97+alt 113\nsizes:\nended\nstatus=0"),
    ("Ctrl-C is a halt", "full", [["C-c"]], "halted\nstatus=1"),
    ("an error inside the loop", "full", [["e"]], "failed\nstatus=4"),
    ("the process ended from inside the loop", "full", [["x"]], "status=3"),
    ("SIGTERM", "full", [15], "status=143"),
    ("SIGHUP", "inline", [1], "status=129"),
    # Scripts' views: the inline area starts at the pane's first row.
    ("the focused button in reverse video; Enter clicks it", OK,
     [lambda s: row_holds(s, 1, " \x1b[7mOK"), ["Enter"]], "viewed\nstatus=0"),
    ("Space clicks the button", OK, [["Space"]], "viewed\nstatus=0"),
    ("a mouse click on the button", OK, [b"\x1b[<0;2;2M\x1b[<0;2;2m"], "viewed\nstatus=0"),
    ("typing moves the cursor, Tab the focus; a click on the button", FIELDS,
     [["a", "b", "c"], lambda s: cursor_at(s, 4, 1), ["Tab", "x"], lambda s: cursor_at(s, 13, 1),
      b"\x1b[<0;24;2M\x1b[<0;24;2m"], "abc x\nstatus=0"),
    ("a 20 ms timer counted to ten", 'n: 0 view [base 1x1 rate 50 on-time [n: n + 1 if n = 10 [unview]]] print n',
     [], "10\nstatus=0"),
    ("a full-screen view leaves the alternate screen on Escape", "view/flags [text \"full\"] 'fullscreen print 1",
     [["Escape"]], "1\nstatus=0"),
    ("quit inside an actor", 'view [button "Q" [quit/return 5]]', [["Enter"]], "status=5"),
    ("SIGTERM during a script's view", OK, [15], "status=143"),
    # The loop runs until the halt, which ends the script.
    ("a script's view runs until Ctrl-C", OK, [["C-c"]], "(halted)\nstatus=1"),
    ("a line asked for by an actor: the view steps aside, the line is edited and echoed, the view comes back",
     'view [button "Ask" [n: ask "Name? " print ["got" mold n]] button "Quit" [unview]]',
     [["Enter"], lambda s: modes_are(s, ["0", "0", "1"]), lambda s: shows(s, "Name?"),
      ["B", "o", "b", "BSpace", "x", "Enter"], lambda s: modes_are(s, ["1", "1", "0"]),
      lambda s: shows(s, 'got "Box"'), ["Tab", "Enter"]], 'got "Box"\n\n Ask   Quit\n\nstatus=0'),
    # Each text waits for the test to have seen it: the file go-N.
    ("a window shown without waiting is painted while wait waits, and given back by unview",
     'view/no-wait [t: text "x"] repeat i 2 [t/text: form i until [wait 0.1 exists? rejoin [%go- i]]] unview print "after"',
     [lambda s: shows(s, " 1"), lambda s: go_on(s, "go-1"), lambda s: shows(s, " 2"), lambda s: go_on(s, "go-2")],
     "after\nstatus=0"),
    ("text printed by an on-resize actor stays above the window painted after it",
     'n: 0 view/options [button "OK" [unview]] [actors: make object! [on-resize: func [f e] [n: n + 1 print ["resized" n]]]]',
     ["resize", lambda s: shows(s, "resized 1\n\n OK"), ["Enter"]], "resized 1\n\n OK\n\nstatus=0"),
    ("one Ctrl-C while typed-ahead keys are routed ends the view or halts the script",
     'n: 0 view [field 30 on-key [n: n + 1] base 1x1 rate 1] print "after"',
     [b"a" * 5000, ["C-c"], lambda s: ended_once(s)], "status="),
    # After the program the shell reads what the terminal's input still
    # holds (a cursor position answer the view asked for and did not read).
    (PRINTS, 'n: 0 view [text-list 20x3 data ["a" "b" "c"] on-over [loop 20 [n: n + 1 print ["over" n]]] '
             'button "Quit" [loop 2000 [print "line"] unview]] print "after"',
     [b"".join(b"\x1b[<35;%d;%dM" % (3 + i % 10, 2 + i % 3) for i in range(30)), ["Tab", "Enter"],
      lambda s: input_left_empty(s)], "after\nstatus=0"),
    # Under job control: the shell records the mode once the view stops,
    # and brings it back with fg once the test has looked (the file go).
    (STOPPED, FIELDS, [["a"], 20, lambda s: modes_are(s, ["0", "0", "1"]) or mode_is_found(s),
                       lambda s: go_on(s, "go"), lambda s: modes_are(s, ["1", "1", "1"]), ["b", "Escape"]],
     " ab                    Go\n\nstatus=0"),
]


def row_holds(session, row, text):
    shown = tmux("capture-pane", "-p", "-e", "-t", session).split("\n")
    if row >= len(shown) or not shown[row].startswith(text):
        return f"row {row} does not start with {text!r}"
    return None


def shows(session, text):
    return None if wait_until(lambda: text in tmux("capture-pane", "-p", "-t", session)) else f"{text!r} not shown"


def ended_once(session):
    """The view ended by the halt: the script went on, or was halted, with
    no report of a halt lost on the way."""
    def ended():
        shown = tmux("capture-pane", "-p", "-t", session)
        return "after\nstatus=0" in shown or "(halted)\nstatus=1" in shown
    if not wait_until(ended):
        return "the halt did not end the view"
    return "a halt reported as an error" if "Error" in tmux("capture-pane", "-p", "-t", session) else None


def modes_are(session, want):
    """Mouse reports (any motion, SGR form) and the cursor as wanted."""
    def there():
        return tmux("display", "-p", "-t", session, "#{mouse_any_flag} #{mouse_sgr_flag} #{cursor_flag}").split() == want
    return None if wait_until(there) else f"modes are not {want}"


found_mode = {}  # each session's file of its stty -g before the program ran
folder = {}  # each session's own folder, where its program runs


def go_on(session, name):
    """Makes the file that the program on the session waits for, in a folder
    of the session's own."""
    open(os.path.join(folder[session], name), "w").close()


def mode_is_found(session):
    """The mode the shell recorded while the program was stopped is the one
    it found."""
    stopped = found_mode[session] + ".stopped"
    if not wait_until(lambda: os.path.exists(stopped) and os.path.getsize(stopped) > 0):
        return "the program did not stop"
    return None if mode_kept(found_mode[session], stopped) else "the mode while stopped is not the one found"


def input_left_empty(session):
    left = found_mode[session] + ".left"
    if not wait_until(lambda: os.path.exists(left + ".read")):
        return "the input left was never read"
    with open(left, "rb") as f:
        text = f.read()
    return f"the terminal's input held {text[:40]!r} after the program" if text else None


def cursor_at(session, x, y):
    def there():
        return tmux("display", "-p", "-t", session, "#{cursor_x} #{cursor_y} #{cursor_flag}").split() == [str(x), str(y), "1"]
    return None if wait_until(there) else f"the cursor is not shown at {x},{y}"


def run_case(tmp, number, name, window, steps, expected):
    session = f"v{number}"
    before, after = os.path.join(tmp, f"before{number}"), os.path.join(tmp, f"after{number}")
    found_mode[session] = before
    folder[session] = own = os.path.join(tmp, f"case{number}")
    os.mkdir(own)
    if window in ("inline", "full"):
        program, painted = f"{PROBE} {window}", "PROBE"
    else:
        script = os.path.join(own, "view.zel")
        with open(script, "w") as f:
            f.write(f"Zel []\n{window}\n")
        program, painted = f"{ZEL} {script}", None
    if name == STOPPED:
        program = f"set -m; {program}; stty -g > {before}.stopped; until [ -e go ]; do sleep 0.05; done; fg"
    if name == PRINTS:
        program = (f"{program}; st=$?; s=$(stty -g); stty -icanon -echo min 0 time 5; cat > {before}.left; "
                   f"stty $s; touch {before}.left.read; (exit $st)")
    command = f"{bracketed(f'{program}; echo status=$?', before, after)}; echo done; exec sleep 60"
    problems = []
    with tmux.session(session, own, command, "ASAN_OPTIONS=detect_leaks=0"):
        # Mouse reports on: the loop runs. A view that ends by itself (a
        # timer's) may be over before the test looks: its program has ended.
        if not wait_until(lambda: tmux("display", "-p", "-t", session, "#{mouse_sgr_flag}").strip() == "1"
                          or os.path.exists(after)):
            return ["the view never started"], tmux("capture-pane", "-p", "-t", session)
        running = tmux("display", "-p", "-t", session, MODES).split()
        if painted:
            want = ["1" if window == "full" else "0", "1", "1", "0"]
            if running != want:
                problems.append(f"modes while running {running}, expected {want}")
            if painted not in tmux("capture-pane", "-p", "-t", session):
                problems.append("the window was not painted")
        for step in steps:
            if callable(step):
                if problem := step(session):
                    problems.append(problem)
            elif isinstance(step, bytes):
                tmux("send-keys", "-t", session, "-l", step.decode())
                time.sleep(0.2)
            elif isinstance(step, int):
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
        if not os.path.exists(after):
            problems.append("the program never ended")
        elif not mode_kept(before, after):
            problems.append("the terminal mode changed")
        return problems, shown


def main():
    with tempfile.TemporaryDirectory() as tmp:
        # The cases run side by side (each has its session and files), as
        # most of a case is waiting for the program on its pane.
        return tmux.run_table(CASES, lambda number, case: run_case(tmp, number, *case), 4)


if __name__ == "__main__":
    sys.exit(main())
