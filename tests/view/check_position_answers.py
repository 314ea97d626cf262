#!/usr/bin/env python3
"""A view on a terminal that answers cursor position queries slowly: each
case runs a script on a pseudo-terminal, plays the terminal (every ESC [ 6 n
the view writes is answered with ESC [ row ; col R a while later), and, once
the process has ended, gives the answers still owed, as a terminal would.
The terminal's input must then hold no byte: an answer the view asked for
and did not read would reach the shell. Actors and code between frames print
a great deal, each print moving the view's area.

Usage: check_position_answers.py path/to/zel
"""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

ZEL = os.path.abspath(sys.argv[1])
QUERY = b"\x1b[6n"
DELAY = 0.3  # how late the terminal answers, in seconds

# Each case: (name, script, keys written once the view shows its first frame).
CASES = [
    ("2,000 prints from a timer actor",
     'view [base 1x1 rate 20 on-time [loop 2000 [print "line"] unview]]', b""),
    ("2,000 prints from a button actor",
     'view [button "B" [loop 2000 [print "line"] unview] base 1x1 rate 1]', b" "),
    ("30 prints between frames",
     'view/no-wait [base 1x1] loop 30 [print "line"] wait 0.1 loop 30 [print "line"] wait 0.1 unview', b""),
]


def run(script, keys):
    """Runs the script on a pty playing a slow terminal; answers the queries
    seen, the bytes left in the terminal's input, the status and the output."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    # The shell's terminal here takes bytes as they come (no line editing),
    # so that whatever is left in its input can be counted.
    tty.setraw(slave)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "view.zel")
        with open(path, "w") as f:
            f.write("Zel []\n" + script + "\n")
        p = subprocess.Popen([ZEL, path], stdin=slave, stdout=slave, stderr=slave, cwd=folder,
                             env=dict(os.environ, HOME=folder, TERM="xterm-256color"))
        owed = []  # times at which answers are due
        queries = 0
        tail = b""
        output = bytearray()
        keys_sent = not keys
        deadline = time.monotonic() + 60
        while p.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.01)
            if ready:
                data = os.read(master, 65536)
                output += data
                seen = tail + data
                n = seen.count(QUERY)
                queries += n
                owed += [time.monotonic() + DELAY] * n
                tail = seen[-(len(QUERY) - 1):]
                if not keys_sent and b"\x1b[0J" in output:
                    os.write(master, keys)
                    keys_sent = True
            now = time.monotonic()
            while owed and owed[0] <= now:
                owed.pop(0)
                os.write(master, b"\x1b[5;1R")
        if p.poll() is None:
            p.kill()
        status = p.wait()
        # The answers still owed arrive after the view ended.
        for _ in owed:
            os.write(master, b"\x1b[5;1R")
        time.sleep(0.1)
        left = struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0"))[0]
        os.close(master)
        os.close(slave)
        return queries, left, status, bytes(output)


def main():
    failures = 0
    for name, script, keys in CASES:
        queries, left, status, output = run(script, keys)
        ok = status == 0 and left == 0 and queries >= 1 and output.count(b"line") >= 60
        if not ok:
            failures += 1
            print(f"FAIL {name}: status {status}, {queries} queries, {left} bytes left in the terminal's input")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
