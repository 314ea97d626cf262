#!/usr/bin/env python3
"""Start-up from the carried heap against start-up from the sources
(ZEL_BOOT_SOURCES=1): a script writes what start-up left in `system` (the
options, the script, the console, the view, the build record, the system
object's words, the count of global words), and both starts must write the
same, under several environments (HOME unset, HOME with a trailing slash,
another folder, arguments with blanks and quotes, a terminal of 100x30).
Then the second build stage must write the same heap whatever its own
environment, so that no state of the build machine is carried.

Usage: check_carried_start.py path/to/zel path/to/zel-make-made
"""
import fcntl
import os
import struct
import subprocess
import sys
import tempfile
import termios

ZEL = os.path.abspath(sys.argv[1])
WRITER = os.path.abspath(sys.argv[2])

SCRIPT = """Zel []
out: copy ""
foreach w [options script console view build] [
    append out mold/all get in system w
    append out newline
]
append out mold words-of system
append out newline
append out length? words-of system/words
write to-file get-env "CHECK_OUT" out
"""


def run(env, cwd, args, tty, out):
    env = dict(env, CHECK_OUT=out)
    if not tty:
        return subprocess.run([ZEL, *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    try:
        return subprocess.run([ZEL, *args], env=env, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                              timeout=60)
    finally:
        os.close(slave)
        os.close(master)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "system.zel")
        with open(script, "w") as f:
            f.write(SCRIPT)
        folder = os.path.join(tmp, "a folder")
        os.mkdir(folder)
        base = {k: v for k, v in os.environ.items() if k not in ("HOME", "ZEL_BOOT_SOURCES")}
        cases = [
            # (name, environment, folder, arguments after the script, on a terminal)
            ("plain", dict(base, HOME=tmp), tmp, [], False),
            ("HOME unset", base, tmp, [], False),
            ("HOME with a trailing slash", dict(base, HOME=tmp + "/"), tmp, [], False),
            ("another folder", dict(base, HOME=tmp), folder, ["x"], False),
            ("arguments with blanks", dict(base, HOME=tmp), tmp, ["a b", 'c"d', "", "--e"], False),
            ("a terminal", dict(base, HOME=tmp), tmp, ["t"], True),
        ]
        for name, env, cwd, args, tty in cases:
            written = []
            for sources in ("1", "0"):
                out = os.path.join(tmp, "out-" + sources)
                done = run(dict(env, ZEL_BOOT_SOURCES=sources), cwd, [script, *args], tty, out)
                with open(out, "rb") as f:
                    written.append(f.read())
                os.remove(out)
                if done.returncode != 0:
                    print("FAIL %s: status %d" % (name, done.returncode))
                    failures += 1
            if written[0] != written[1]:
                print("FAIL %s: the two starts differ\n  sources: %r\n  carried: %r" %
                      (name, written[0][:2000], written[1][:2000]))
                failures += 1
            elif args and args[0].encode() not in written[1]:
                print("FAIL %s: the arguments are missing from system: %r" % (name, written[1][:2000]))
                failures += 1

        images = []
        for name, env, cwd, _, _ in cases:
            image = os.path.join(tmp, "made.bin")
            done = subprocess.run([WRITER, image, os.path.join(tmp, "made.cpp"), os.path.join(tmp, "stamp")],
                                  env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            if done.returncode != 0:
                print("FAIL the writer, %s: status %d %r" % (name, done.returncode, done.stdout[:500]))
                failures += 1
                continue
            with open(image, "rb") as f:
                images.append((name, f.read()))
            os.remove(image)
        for name, image in images[1:]:
            if image != images[0][1]:
                print("FAIL the writer, %s: another heap than under %s" % (name, images[0][0]))
                failures += 1
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
