#!/usr/bin/env python3
"""Runs the console with its input from a pipe and checks what it prints and
how it ends: gathering lines until delimiters close, errors followed by more
input, result lines, prompt and result marks, halts and escapes, scripts with
their options and arguments, exit statuses and the shell commands.

Usage: check_repl.py path/to/zel
"""
import os
import signal
import subprocess
import sys
import socket
import tempfile
import threading

ZEL = os.path.abspath(sys.argv[1])
BANNER = b"Type HELP for starting information. \n\n"


def run(args, stdin, home, cwd=None):
    env = dict(os.environ, HOME=home)
    done = subprocess.run([ZEL] + args, input=stdin, capture_output=True, timeout=60, env=env, cwd=cwd)
    return done.stdout, done.returncode


def session(stdin, home, cwd=None):
    """The console's output after its banner, and its status."""
    out, code = run([], stdin, home, cwd)
    at = out.find(BANNER)
    return (out[at + len(BANNER):] if at >= 0 else b"<no banner> " + out), code


# (name, standard input, expected output after the banner); each session
# ends with its input, status 0.
SESSIONS = [
    ("a result line", b"1 + 2\n", b"== 3\n"),
    ("an empty line evaluates nothing", b"\n\n1\n", b"== 1\n"),
    ("lines gathered until the block closes", b"length? [1 2\n3]\n", b"== 3\n"),
    ("a function over several lines", b"f: func [x] [\n  x * 2\n]\nf 4\n", b"== func [x][\n    x * 2\n]\n== 8\n"),
    ("a string over several lines", b"print {a\nb}\n", b"a\nb\n"),
    ("a raw string over several lines", b"length? %{a\nb}%\n", b"== 3\n"),
    ("a binary over several lines", b"#{01\n02}\n", b"== #{0102}\n"),
    ("a tag over several lines", b"length? <a\nb>\n", b"== 3\n"),
    ("ESC drops what was gathered", b"print {a\nb\x1b\n1\n", b"(escape)\n== 1\n"),
    ("a closing bracket alone is a syntax error at once, and input goes on", b")\n1 + 1\n",
     b"*** Syntax Error: (line 1) missing ( at )\n"),
    ("a runtime error, then more input", b"1 / 0\n2 + 2\n", b"*** Math Error: attempt to divide by zero\n"),
    ("an unclosed string that cannot go on is a syntax error", b'"abc\n5\n', b"*** Syntax Error:"),
    ("a float is formed, a string molded", b'1.5\n"s"\n', b'== 1.5\n== "s"\n'),
    ("an unset result prints nothing", b"print 1\n()\n", b"1\n"),
    ("halt returns to the prompt", b"loop 3 [halt]\n7\n", b"(halted)\n== 7\n"),
    ("the word halt-request also halts", b"'halt-request\n", b"(halted)\n"),
    # A halt leaves the context as it found it: new words still get values.
    ("a halt, then new words", b"halt\nnew-word: 1\nto-word {other-word}\n", b"(halted)\n== 1\n== other-word\n"),
    ("halt caught at the console's level, then new words",
     b"catch/name [halt] 'console\nnew-word: 1\n", b"(halted)\n== 1\n"),
    ("a stray break is caught", b"break\n8\n", b"*** Throw Error: no loop to break\n"),
    ("the result mark", b'system/console/result: "=>"\n3\n', b'=> "=>"\n=> 3\n'),
    ("a result mark that fails is named once and replaced",
     b"system/console/result: does [1 / 0]\n4\n5\n",
     b"*** Math Error: attempt to divide by zero\n*** Where: system/console/result\n"),
    ("a prompt that fails is named once and replaced",
     b"system/console/prompt: does [1 / 0]\n6\n7\nsystem/console/prompt\n",
     b"== func [][1 / 0]\n*** Math Error: attempt to divide by zero\n*** Where: system/console/prompt\n"),
    ("ask on a pipe takes the next line, with no prompt shown", b'x: ask "Q? "\nhello\nx\n',
     b'== "hello"\n== "hello"\n'),
    ("malformed UTF-8 becomes U+FFFD and the loop goes on", b'"a\xffb"\n1\n', '== "a\ufffdb"\n== 1\n'.encode()),
    ("input without a last line feed", b"1 + 1", b"== 2\n"),
    ("expand shows a block after the preprocessor", b"expand [#if true [1 + 2] #if false [3]]\n",
     b"[1 + 2]\n== [1 + 2]\n"),
    ("input that ends inside a block", b"[1 2\n", b""),
    # Inner series that close on later lines leave the outer one open: the
    # lines are gathered until it closes too.
    ("nested blocks closing on later lines", b"x: [\n  a [b]\n  c\n]\nlength? x\n",
     b"== [\n    a [b]\n    c\n]\n== 3\n"),
    ("blocks closing two at a time", b"a: [b [c [d [e\n]]]\n]\nlength? a\n", b"== [b [c [d [e]]]]\n== 2\n"),
    ("a function whose inner blocks close on later lines",
     b"f: func [a] [\neither a [\n1\n] [2]\n]\nf true\nf false\n",
     b"== func [a][\n    either a [\n        1\n    ] [2]\n]\n== 1\n== 2\n"),
    ("a map holding a block, over lines", b"m: #[\na 1\nb [2]\n]\nm/b\n", b"== #[\n    a: 1\n    b: [2]\n]\n== [2]\n"),
    ("a paren and a block, over lines", b"[a (b\n[c] ()\n)]\n", b"== [a (b\n[c] ())]\n"),
    ("a paren in a path, over lines", b"x: 1 a: [5 6]\nprint a/(x\n+ 1)\n", b"== [5 6]\n6\n"),
    ("a brace string holding a brace string on its own line", b"print {a\n{two}\n}\n", b"a\n{two}\n\n"),
    ("a closing bracket after a word is a syntax error at once", b"y: ]\n1\n",
     b"*** Syntax Error: (line 1) missing [ at ]\n"),
    ("a wrong closing bracket in an open block is a syntax error at once", b"[a\nb )\n1\n",
     b"*** Syntax Error: (line 2) missing ( at )\n"),
    ("a path ending in a slash is a syntax error at once", b"[a/\n1\n", b"*** Syntax Error: (line 1) invalid path at a/\n"),
]

# Sessions whose output must hold each of the texts, in order.
SESSIONS_HOLDING = [
    ("after a syntax error", b")\n1 + 1\n", [b"*** Syntax Error:", b"== 2\n"]),
    ("after a runtime error, an empty line", b"1 / 0\n2 + 2\n", [b"*** Stack:", b"\n\n== 4\n"]),
    ("after a stray break", b"break\n8\n", [b"== 8\n"]),
    ("a failing result mark is replaced by the default", b"system/console/result: does [1 / 0]\n4\n5\n",
     [b"== 4\n== 5\n"]),
    ("a function of ten lines pasted at once",
     b"f: func [a b] [\n    either a > b [\n        reduce [\n            a (b\n            + 1)\n        ]\n"
     b"    ] [\n        #[k [1]]\n    ]\n]\nf 2 1\nf 1 2\n",
     [b"== func [a b][\n", b"\n== [2 2]\n== #[\n    k: [1]\n]\n"]),
    ("a syntax error at once, then more lines", b"y: ]\n1\n", [b"*** Syntax Error:", b"\n== 1\n"]),
    ("a failing prompt is printed once", b"system/console/prompt: does [1 / 0]\n6\n7\nsystem/console/prompt\n",
     [b"== 6\n== 7\n== \">> \"\n"]),
]


def clipping_cases(home):
    """Results longer than the window end in "..." within its width."""
    failures = 0
    for width in (40, 80, 0):
        out, code = session(f'system/console/size: {width}x10\nappend/dup copy "" "x" 200\n'.encode(), home)
        lines = out.decode().splitlines()
        shown = width or 80
        ok = code == 0 and len(lines) == 2 and lines[1].startswith('== {xx') and lines[1].endswith("...")
        if not ok or len(lines[1]) > shown:
            failures += 1
            print(f"FAIL clipping at {width} columns: {out!r}")
    return failures


# Scripts: (name, arguments with SCRIPT for the script's path, script text,
# standard input, expected output, expected status).
SCRIPTS = [
    ("arguments reach the script",
     ["SCRIPT", "a", "b c"], b"Zel []\nprint mold reduce [system/options/args system/script/args]\n", b"",
     b'[["a" "b c"] {a "b c"}]\n', 0),
    ("--catch starts the console after the script",
     ["--catch", "SCRIPT", "x"], b"Zel []\nprint mold system/options/args\n", b"1 + 1\n",
     b'["x"]\n== 2\n', 0),
    ("--catch after an error", ["--catch", "SCRIPT"], b"Zel []\n1 / 0\n", b"3\n",
     b"*** Math Error: attempt to divide by zero\n", 0),
    ("-- makes the next argument the script", ["--", "SCRIPT"], b"Zel []\nprint system/console/catch?\n", b"",
     b"false\n", 0),
    ("other options are stepped over", ["--other", "SCRIPT", "--catch"], b"Zel []\nprint mold system/options/args\n",
     b"", b'["--catch"]\n', 0),
    ("quit/return", ["SCRIPT"], b"Zel []\nquit/return 3\n", b"", b"", 3),
    ("an uncaught error", ["SCRIPT"], b"Zel []\ncause-error 'user 'message [\"no\"]\n", b"",
     b"*** User Error: no\n", 254),
    ("no header", ["SCRIPT"], b"print 1\n", b"", b"*** Error: Zel header not found!\n", 254),
    ("Zel/System code", ["SCRIPT"], b"Zel/System []\nprint 1\n", b"",
     b"*** Error: contains Zel/System code which requires compilation!\n", 254),
    ("text before the header", ["SCRIPT"], b"#!/usr/bin/env zel\nZel [Title: \"t\"]\nprint 2\n", b"", b"2\n", 0),
    ("the header may span lines", ["SCRIPT"], b"Zel\n[\n]\nprint 2\n", b"", b"2\n", 0),
    ("the header may span CR LF lines", ["SCRIPT"], b"Zel\r\n[\r\n]\r\nprint 2\r\n", b"", b"2\n", 0),
    ("directives are carried out", ["SCRIPT"], b"Zel []\n#if true [print 3]\n#if false [print 4]\n", b"",
     b"3\n", 0),
    ("halt caught at the console's level by a function, then new words", ["SCRIPT"],
     b"Zel []\nf: func [] [catch/name [halt] (quote console)] f probe load {newwordy} probe to-word {other}\n", b"",
     b"newwordy\nother\n", 0),
    ("a directive that fails", ["SCRIPT"], b"Zel []\n#include %no-such-file.zel\nprint 5\n", b"",
     b"*** Access Error: cannot open: %", 254),
]


def script_cases(tmp, home):
    failures = 0
    folder = os.path.join(tmp, "scripts")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "script.zel")
    for name, args, text, stdin, expected, status in SCRIPTS:
        with open(path, "wb") as f:
            f.write(text)
        out, code = run([path if a == "SCRIPT" else a for a in args], stdin, home, cwd=folder)
        if not out.startswith(expected) or code != status:
            failures += 1
            print(f"FAIL {name}: status {code} (want {status}), output {out!r} (want {expected!r}...)")
    # The script's folder becomes the current one; options/script names it
    # as the command line did.
    with open(path, "wb") as f:
        f.write(b"Zel []\nprint mold reduce [what-dir system/options/script]\n")
    out, code = run(["scripts/script.zel"], b"", home, cwd=tmp)
    if out != f"[%{folder}/ %scripts/script.zel]\n".encode() or code != 0:
        failures += 1
        print(f"FAIL the script's folder: {out!r}")
    # A script in a folder that does not exist is reported and the console
    # starts in the current folder.
    missing = os.path.join(tmp, "no-folder", "script.zel")
    out, code = run([missing], b"what-dir\n", home, cwd=tmp)
    want = f"*** Access Error: cannot open: %{missing}\n".encode()
    if not out.startswith(want) or f"== %{tmp}/\n".encode() not in out or code != 0:
        failures += 1
        print(f"FAIL a script in a missing folder: status {code}, {out!r}")
    return failures


def shell_cases(tmp, home):
    failures = 0
    folder = os.path.join(tmp, "listing")
    os.makedirs(os.path.join(folder, "sub"), exist_ok=True)
    long_name = "n" * 19  # exactly the width of a column of 80 cells: shortened too
    for name in ("a.txt", "b.txt", long_name):
        open(os.path.join(folder, name), "w").close()
    os.makedirs(os.path.join(tmp, "empty"), exist_ok=True)
    row = "\ta.txt" + " " * 15 + "\tb.txt" + " " * 15 + "\t" + "n" * 15 + "...  \n"
    cases = [
        ("ls lists the current folder in columns", b"ls\n", f"{row}\tsub/" + " " * 16 + "\n"),
        ("ll lists one column", b"ll\n",
         "".join(f"\t{n}{' ' * (67 - len(n))}\n" for n in ("a.txt", "b.txt", long_name, "sub/"))),
        ("dir is ls", b"dir %sub/\n", ""),
        ("an empty folder prints nothing", b"ls %../empty/\n", ""),
        ("pwd", b"pwd\n", f"%{folder}/\n"),
        ("cd", b"cd sub\npwd\n", f"== %{folder}/sub/\n%{folder}/sub/\n"),
        ("list-dir with a wrong argument", b"list-dir 42\n", "*** Script Error: list-dir does not allow integer! for its dir argument\n"),
        ("a window of 0 columns is taken as 80", b"system/console/size: 0x0\nls\n", f"== 0x0\n{row}"),
    ]
    for name, stdin, expected in cases:
        out, code = session(stdin, home, cwd=folder)
        if not out.startswith(expected.encode()) or code != 0:
            failures += 1
            print(f"FAIL {name}: status {code}, output {out!r} (want {expected.encode()!r}...)")
    return failures


# Loops that Ctrl-C (SIGINT) stops as halt does, back at the prompt: bodies
# done in place and an empty body as well.
HALTED_LOOPS = ["forever [1]", "loop 2000000000 [1]", "while [true] []", "until [false]", "forever []",
                "x: 0 forever [x: x + 1]"]


# Calls that block for 30 seconds, which Ctrl-C ends at once: a wait, an HTTP
# read or write from a server that accepts and then says nothing (PORT), a
# child that ignores the interrupt. The process must be back at the prompt
# long before the call would end by itself.
BLOCKING_CALLS = ["wait 30", "read http://127.0.0.1:PORT/", "x: attempt [read http://127.0.0.1:PORT/]",
                  "write http://127.0.0.1:PORT/ {text}", "call/wait/shell {trap '' INT; exec sleep 30}",
                  "call/wait/shell/output {trap '' INT; exec sleep 30} copy {}"]


def stalled_server():
    """A port on 127.0.0.1 whose server takes connections and never answers."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    held = []

    def accept():
        while True:
            held.append(server.accept()[0])
    threading.Thread(target=accept, daemon=True).start()
    return server.getsockname()[1]


def interrupted(home, body, timeout):
    """Sends SIGINT while the line runs the body; answers the output after
    it and the status. The word made after the halt shows that the global
    context took no harm."""
    env = dict(os.environ, HOME=home)
    p = subprocess.Popen([ZEL], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    # "ready" comes from the line that blocks or loops, so the signal finds
    # that line evaluating.
    p.stdin.write(f'print "ready" {body}\nnew-word: 3 + 4\n'.encode())
    p.stdin.close()
    while p.stdout.readline() not in (b"ready\n", b""):
        pass
    p.send_signal(signal.SIGINT)
    try:
        code = p.wait(timeout=timeout)
        return p.stdout.read(), code
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return b"<still running>", None


def halt_cases(home):
    failures = 0
    port = stalled_server()
    cases = [(body, 60) for body in HALTED_LOOPS] + [(call.replace("PORT", str(port)), 10) for call in BLOCKING_CALLS]
    for body, timeout in cases:
        out, code = interrupted(home, body, timeout)
        if out != b"(halted)\n== 7\n" or code != 0:
            failures += 1
            print(f"FAIL Ctrl-C in {body}: status {code}, output {out!r}")
    return failures


def inherited_ignore_case(home):
    """A signal the console was started with ignored (nohup's SIGHUP) stays
    ignored: the session goes on after it."""
    env = dict(os.environ, HOME=home)
    p = subprocess.Popen([ZEL], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                         preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    p.stdin.write(b'print "ready"\n')
    p.stdin.flush()
    while p.stdout.readline() not in (b"ready\n", b""):
        pass
    p.send_signal(signal.SIGHUP)
    out, _ = p.communicate(b"3 + 4\n", timeout=60)
    if out != b"== 7\n" or p.returncode != 0:
        print(f"FAIL an ignored SIGHUP: status {p.returncode}, output {out!r}")
        return 1
    return 0


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        for name, stdin, expected in SESSIONS:
            out, code = session(stdin, home)
            if not out.startswith(expected) or code != 0:
                failures += 1
                print(f"FAIL {name}: status {code}, output {out!r} (want {expected!r}...)")
        for name, stdin, texts in SESSIONS_HOLDING:
            out, code = session(stdin, home)
            at = 0
            for text in texts:
                at = out.find(text, at)
                if at < 0:
                    break
            if at < 0 or code != 0:
                failures += 1
                print(f"FAIL {name}: status {code}, output {out!r} (want {texts!r} in order)")
        failures += clipping_cases(home)
        failures += script_cases(tmp, home)
        failures += shell_cases(tmp, home)
        failures += halt_cases(home)
        failures += inherited_ignore_case(home)
        # A script's end of input ends the console with status 0.
        out, code = run([], b"", home)
        if code != 0:
            failures += 1
            print(f"FAIL end of input: status {code}")
    print(f"{failures} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
