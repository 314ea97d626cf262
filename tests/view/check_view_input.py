#!/usr/bin/env python3
"""Views driven by keys and mouse reports piped into `zel` (standard input no
terminal, decoded as a terminal's bytes): each case runs a script whose
actors print what reaches them, and checks the output and the status. The
bytes are written in chunks, and what lies between chunks keeps them apart
however slowly the view runs:
- a number is a pause in seconds, which starts once the view has read every
  byte written before it: the bytes after it come in a later read (a
  sequence cut across reads, a lone Escape), unless the view stalls for the
  whole pause, which changes what such a case exercises but not its answer;
- a text is a line the output must reach before anything more is written,
  so the events before it have been routed and their actors have run: the
  events after it come in a later decoding (a motion that must not be
  merged with the one before), and a pause after it counts from then on
  (two clicks further apart than a double click's 500 ms, the first one's
  time taken when it was routed). READY waits for the line "ready" that a
  case prints once its window is shown (view/no-wait) and it runs the loop,
  and leaves that line out of the output; every other line waited for
  stays in it.
A view whose input has ended and that has no timer ends by itself; a case
whose window must be closed by its input keeps a timer running (`rate 1`),
so only the input can end it.

Under collection stress (--stress) only the cases of STRESSED run: those
whose actors free the widgets being routed to and make the kinds call into
the language, and whose outcome does not depend on time (a double click's
500 ms pass between two clicks written together there).

Usage: check_view_input.py path/to/zel [--stress]
"""
import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import termios
import time

ZEL = os.path.abspath(sys.argv[1])
ESC = b"\x1b"
READY = "ready"


def press(col, row, button=0):
    """An SGR mouse press at a 1-based column and row, and its release."""
    return b"\x1b[<%d;%d;%dM" % (button, col, row)


def release(col, row, button=0):
    return b"\x1b[<%d;%d;%dm" % (button, col, row)


def click(col, row):
    return press(col, row) + release(col, row)


def motion(col, row, held=False):
    return b"\x1b[<%d;%d;%dM" % (32 if held else 35, col, row)


# Prints what an actor sees: the event's type, key and flags.
SEEN = 'seen: func [face event] [print [face/type event/type mold event/key mold event/flags]]\n'

# Prints the last frame painted (to the frame dump): its caret, then its rows.
FRAME = ('set-env "ZEL_VIEW_DUMP" "frames.txt"\n'
         'last-frame: does [t: find/last read %frames.txt "frame " rows: split copy/part t find t "^/end" newline '
         'print find/tail first rows "caret " foreach r next rows [unless find/match r "style " [print r]]]\n')

# Each case: (name, script, input chunks, expected output, expected status);
# the output is expected whole, or as a list of lines it holds in that order.
# In the windows below the first face sits at column 2, row 2 (1-based) and
# a second one of the same row after it.
CASES = [
    ("a key and an arrow reach the focused field, key-down first",
     SEEN + 'view [field on-key-down :seen on-key :seen]',
     [b"a" + ESC + b"[A"],
     "field key-down #\"a\" []\nfield key #\"a\" []\nfield key-down up []\nfield key up []\n", 0),
    ("a key reaches a key actor above the field, an event function, and an actor given later",
     'insert-event-func \'mine [if event/type = \'key [print ["mine" mold event/key]] none] '
     'view [panel [f: field 10 on-enter [f/actors: make object! [on-key: func [face event] [print ["late" mold event/key]]]]] '
     'on-key [print ["panel" mold event/key]]] print mold f/text',
     [b"a\rb"],
     "mine #\"a\"\npanel #\"a\"\nmine #\"^M\"\nmine #\"b\"\nlate #\"b\"\npanel #\"b\"\n\"ab\"\n", 0),
    ("typing edits the field at its caret; the arrows move it",
     'view [f: field 10] print mold f/text',
     [b"ab" + ESC + b"[Dc" + ESC + b"[C" + ESC + b"[Cd\x7fe"],
     "\"acbe\"\n", 0),
    ("a field takes no more than it can show",
     'view [f: field 4] print mold f/text',
     [b"abcdefg"],
     "\"abcd\"\n", 0),
    ("Enter (CR or LF) in a field is its on-enter",
     'view [field on-enter [print ["enter" mold face/text]]]',
     [b"ab\rc\n"],
     "enter \"ab\"\nenter \"abc\"\n", 0),
    ("Tab moves the focus on, Shift+Tab back",
     'view [a: field 5 b: field 5 c: field 5] print mold reduce [a/text b/text c/text]',
     [b"1\t2\t3" + ESC + b"[Z4"],
     "[\"1\" \"24\" \"3\"]\n", 0),
    ("the first field takes the focus; a click on another moves it there, unfocus first",
     'view [a: field 5 on-focus [print "focus a"] on-unfocus [print "unfocus a"] '
     'b: field 5 on-focus [print "focus b"] on-enter [print mold face/text]]',
     [click(8, 2) + b"xy\r"],
     "focus a\nunfocus a\nfocus b\n\"xy\"\n", 0),
    ("Space and Enter on a button click it",
     'view [button "OK" [print "clicked"]]',
     [b" \r"],
     "clicked\nclicked\n", 0),
    ("a mouse press and release on a button click it; its window closes",
     'view [button "OK" [print "clicked" unview] button "No" [print "no"]] print "after"',
     [click(2, 2)],
     "clicked\nafter\n", 0),
    ("two clicks close together are a double click, a third a click again",
     'view [button "OK" [print "click"] on-dbl-click [print "double"]]',
     [click(2, 2) * 3],
     "click\nclick\ndouble\nclick\n", 0),
    ("two clicks far apart, or on two widgets, are no double click",
     'view/no-wait [a: button "A" [print "A"] on-dbl-click [print "double"] b: button "B" [print "B"]] '
     'print "ready" do-events',
     [READY, click(2, 2), "A", 1, click(2, 2) + click(2, 2) + click(8, 2)],
     "A\nA\nA\ndouble\nB\n", 0),
    ("a press dragged away: over with away, then the up, and no click",
     'view [base 4x1 all-over on-over [print ["over" event/away?]] on-up [print "up"] on-click [print "click"] '
     'on-down [print "down"]]',
     [motion(2, 2) + press(2, 2) + motion(30, 4, True) + release(31, 4)],
     "over false\ndown\nover true\nover false\nup\n", 0),
    ("a mouse event's key is #\"^@\"",
     'view [button "B" on-down [print mold event/key] [unview]]',
     [click(2, 2)],
     "#\"^@\"\n", 0),
    ("an image in a terminal of 256 colours: red behind, blue in front",
     'set-env "COLORTERM" "" set-env "TERM" "xterm-256color" set-env "ZEL_VIEW_DUMP" "frames.txt" '
     'img: make image! [1x2 255.0.0] poke img 2 0.0.255 '
     'view/no-wait make face! [type: \'window size: 1x1 pane: reduce [make face! [type: \'base size: 1x1 image: img]]] '
     'do-events/no-wait unview parse read %frames.txt [thru "style " copy s to newline] print s',
     [],
     "0 0 1 fg 02000015 bg 020000C4 attrs 000\n", 0),
    ("a lone Escape closes the window, unseen by the actors",
     SEEN + 'view [field rate 1 on-key :seen] print "closed"',
     [b"x", 0.2, ESC],
     "field key #\"x\" []\nclosed\n", 0),
    ("a window whose focused field was freed still closes on Escape",
     'view [panel [field 5 on-enter [clear face/parent/pane]] base 1x1 rate 1] print "closed"',
     [b"\r", 0.3, ESC],
     "closed\n", 0),
    ("Escape, a letter and Enter in one read: Alt+letter, then Enter",
     SEEN + 'view [field on-key :seen on-enter :seen]',
     [ESC + b"a\r"],
     "field key #\"a\" [alt]\nfield enter #\"^M\" []\n", 0),
    ("an OSC ended by BEL is skipped; the key after it arrives",
     SEEN + 'view [field on-key :seen]',
     [ESC + b"]0;title\x07k"],
     "field key #\"k\" []\n", 0),
    ("an OSC cut by frames without input waits for its end; the key after it arrives",
     SEEN + 'view/no-wait [field on-key :seen] print "ready" do-events',
     [READY, ESC + b"]0;ti", 0.2, b"tle\x07k"],
     "field key #\"k\" []\n", 0),
    ("an OSC longer than 256 bytes is skipped whole",
     SEEN + 'view [field on-key :seen]',
     [ESC + b"]0;" + b"q" * 300 + b"\x07k"],
     "field key #\"k\" []\n", 0),
    ("a mouse report cut by frames without input is a click, not keys",
     'view/no-wait [f: field 10 on-down [print "down"]] print "ready" do-events print mold f/text',
     [READY, ESC + b"[<0;", 0.2, b"2;2M" + ESC + b"[<0;2;2m"],
     "down\nnone\n", 0),
    ("Backspace as 8 or 127 is key 127",
     SEEN + 'view [f: field 10 on-key :seen] print mold f/text',
     [b"ab\x08c\x7f"],
     "field key #\"a\" []\nfield key #\"b\" []\nfield key #\"^~\" []\nfield key #\"c\" []\n"
     "field key #\"^~\" []\n\"a\"\n", 0),
    ("a click on a check toggles it once; Space again",
     'view [c: check "C" on-change [print ["change" c/data]]]',
     [click(2, 2) + b" "],
     "change true\nchange false\n", 0),
    ("a click on a radio sets it and clears its sibling; one change each",
     'view [a: radio "A" data yes on-change [print ["A" a/data]] b: radio "B" on-change [print ["B" b/data]]] '
     'print [a/data b/data]',
     [click(8, 2)],
     "B true\nfalse true\n", 0),
    ("a text-list: a click selects, clamped to its data; Down and Up move it",
     'view [t: text-list 10x5 data ["a" "b" "c"] on-change [print ["change" t/selected]]] print t/selected',
     [click(2, 3), click(2, 6), ESC + b"[A" + ESC + b"[A" + ESC + b"[A" + ESC + b"[B"],
     "change 2\nchange 3\nchange 2\nchange 1\nchange 2\n2\n", 0),
    ("a timer's time events counted to ten",
     'n: 0 view [base 1x1 rate 50 on-time [n: n + 1 if n = 10 [unview]]] print n',
     [],
     "10\n", 0),
    ("an error in an actor is reported and the view goes on",
     'view [button "E" [1 / 0] on-key [print "key"]] print "end"',
     [b" x"],
     ["key", "*** Math Error: attempt to divide by zero", "key", "end"], 0),
    ("quit inside an actor ends the process with its status",
     'view [button "Q" [quit/return 3]] print "not here"',
     [b" "],
     "", 3),
    ("a field's text cleared in place by its actor is painted so, the caret at its end",
     FRAME + 'view [f: field 20 on-enter [clear f/text] base 1x1 rate 1] last-frame',
     [b"hello", 0.2, b"\r", 0.2, ESC],
     "1 1\n\n\n\n", 0),
    ("a field's text appended to in place: painted so, typing goes on at its end",
     FRAME + 'view [f: field 20 on-enter [append f/text "!"] base 1x1 rate 1] last-frame',
     [b"hi", 0.2, b"\r", 0.2, b"x", 0.2, ESC],
     "5 1\n\n hi!x\n\n", 0),
    ("a text-list's data shortened in place by an actor is painted so",
     FRAME + 'items: copy ["a" "b" "c"] view [text-list 10x4 data items button "R" [remove at items 2] base 1x1 rate 1] '
     'last-frame',
     [b"\t ", 0.2, ESC],
     "none\n\n a          R\n c\n\n\n\n", 0),
    ("set-focus in a button's actor run by a click moves the focus there, every time",
     'view [f: field 10 on-key [print ["f" event/key]] button "Go" [set-focus f] on-key [print ["Go" event/key]] '
     'base 1x1 rate 1]',
     [click(13, 2), 0.1, b"x", click(13, 2), 0.6, b"y", 0.1, ESC],
     "f x\nf y\n", 0),
    ("a parent's down, click and wheel actors run once for an event on its child",
     'view [panel 20x3 on-down [print "panel down"] on-click [print "panel click"] on-wheel [print "panel wheel"] '
     '[base 5x1 on-down [print "base down"] on-wheel [print "base wheel"]]]',
     [click(3, 3) + b"\x1b[<64;3;3M"],
     "base down\npanel down\npanel click\nbase wheel\npanel wheel\n", 0),
    ("a parent's over actor runs once for each motion over its child",
     'view/no-wait [panel 20x3 all-over on-over [print ["panel over" event/away?]] '
     '[base 5x1 on-over [print ["base over" event/away?]]]] print "ready" do-events',
     [READY, motion(3, 3), "panel over false", motion(4, 3), "panel over false", motion(12, 3)],
     "base over false\npanel over false\npanel over false\n"
     "base over true\npanel over true\npanel over false\n", 0),
    ("a release over a child of the pressed parent reaches the parent's up actor once, the drag its over once",
     'view [panel 20x3 all-over on-down [print "panel down"] on-up [print "panel up"] '
     'on-over [print ["panel over" event/away?]] [base 5x1 on-up [print "base up"]]]',
     [motion(12, 3) + press(12, 3) + motion(4, 3, True) + release(4, 3)],
     "panel over false\npanel down\npanel over false\nbase up\npanel up\n", 0),
    ("VID's focus gives the field the focus; its data follows what is typed",
     'view [a: field 10 b: field 10 focus base 1x1 rate 1] print mold reduce [a/text b/text b/data]',
     [b"12", 0.2, b"\x7f", 0.2, ESC],
     "[none \"1\" 1]\n", 0),
    ("keys typed ahead with Enter in one read: the data is in step when on-enter runs",
     'view [field 20 on-enter [print mold face/data]]',
     [b"12\r34\r"],
     "12\n1234\n", 0),
    ("a field's on-change actor runs when no reaction exists (the reactivity check answers none)",
     'view [field 20 on-change [print ["changed" mold face/text]] on-enter [print ["enter" mold face/data]]]',
     [b"ab", 0.3, b"\r", 0.2, ESC],
     "changed \"ab\"\nenter ab\n", 0),
    ("a window shown, closed by its timer and shown again",
     'w: layout [base 1x1 rate 50 on-time [unview]] loop 3 [view w prin none? w/state]',
     [],
     "truetruetrue", 0),
]


STRESSED = {
    "a key and an arrow reach the focused field, key-down first",
    "a mouse press and release on a button click it; its window closes",
    "a click on a check toggles it once; Space again",
    "a click on a radio sets it and clears its sibling; one change each",
    "a text-list: a click selects, clamped to its data; Down and Up move it",
    "a window shown, closed by its timer and shown again",
    "an error in an actor is reported and the view goes on",
}


def unread(pipe):
    """The bytes written into the pipe that its reader has not read yet."""
    return struct.unpack("i", fcntl.ioctl(pipe.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]


def run(script, chunks):
    """Runs the script as zel_run.py's scripts run (from a folder of its own,
    HOME there), writing its input chunk by chunk; answers the output and
    the status."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "view.zel")
        with open(path, "w") as f:
            f.write("Zel []\n" + script + "\n")
        p = subprocess.Popen([ZEL, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             cwd=folder, env=dict(os.environ, HOME=folder))
        seen = b""  # the output read while waiting for lines
        try:
            for chunk in chunks:
                if isinstance(chunk, str):
                    # A line that never comes ends the input: the output
                    # then shows what came instead.
                    while (line := p.stdout.readline()) not in (chunk.encode() + b"\n", b""):
                        seen += line
                    if not line:
                        break
                    if chunk != READY:
                        seen += line
                elif isinstance(chunk, (int, float)):
                    patience = time.monotonic() + 30
                    while unread(p.stdin) and p.poll() is None and time.monotonic() < patience:
                        time.sleep(0.01)
                    time.sleep(chunk)
                else:
                    p.stdin.write(chunk)
                    p.stdin.flush()
            p.stdin.close()
        except BrokenPipeError:
            pass  # the view ended before its input
        out = seen + p.stdout.read()
        status = p.wait(timeout=30)
        return out.decode("utf-8", "replace"), status


def holds_lines(out, lines):
    rest = out.splitlines()
    for line in lines:
        if line not in rest:
            return False
        rest = rest[rest.index(line) + 1:]
    return True


def main():
    failures = 0
    cases = CASES
    if "--stress" in sys.argv:
        cases = [c for c in CASES if c[0] in STRESSED]
        assert len(cases) == len(STRESSED)
    for name, script, chunks, expected, status in cases:
        out, got = run(script, chunks)
        ok = got == status and (holds_lines(out, expected) if isinstance(expected, list) else out == expected)
        if not ok:
            failures += 1
            print(f"FAIL {name}: status {got}, expected {status}\n--- output\n{out}--- expected\n{expected}")
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
