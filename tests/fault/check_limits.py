#!/usr/bin/env python3
"""Runs `zel` where the process meets the limits of its surroundings and checks
that each ends in a language error, not an abort or endless work:

- standard output that refuses bytes (/dev/full, a pipe whose reader left):
  the script ends with a non-zero status and the report on standard error;
- a memory limit (ulimit -v) met while reading an endless device or capturing
  a huge output: the no-memory error, which try catches; the script loader
  given an endless device reports that error and starts the console;
- memory exhausted by what a script keeps (many small series, a few big ones,
  one growing string, maps, objects), again after a first error, and at the
  console's prompt: a no-memory error that try catches, the data kept intact,
  and a process that goes on once the data is dropped.
- a collection while memory is short: it asks the system for room it was
  refused once, not at every value it marks (counted by strace when it can
  trace).

Usage: check_limits.py path/to/zel [--no-memory-limit]
(the memory cases are skipped when the build reserves address space of its
own, as the address sanitizer does)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

ZEL = sys.argv[1]
MEMORY_CASES = "--no-memory-limit" not in sys.argv[2:]
LIMIT_KB = 1000000
failures = 0
checked = 0


def check(name, ok, detail):
    global failures, checked
    checked += 1
    if not ok:
        failures += 1
        print(f"FAIL {name}: {detail}")


def script(tmp, name, text):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write("Zel []\n" + text)  # the console runs scripts with a header
    return path


def limited(args, limit_kb=LIMIT_KB, stdin=None):
    """Runs zel under the memory limit, in a shell of its own."""
    command = f"ulimit -v {limit_kb}; exec " + " ".join(args)
    return subprocess.run(["bash", "-c", command], capture_output=True, timeout=300, input=stdin,
                          stdin=None if stdin is not None else subprocess.DEVNULL)


# Exhaustion under a smaller limit, so that filling it is quick. Each script
# fills memory inside try and prints the error's id; "after" then checks the
# data the script kept and drops it.
EXHAUST_KB = 300000
DROP = 'b: none recycle x: copy [] loop 1000 [append x copy "abc"] print length? x\n'
EXHAUSTION = [
    ("many small blocks",
     'b: copy [] r: try [forever [append/only b copy [1 2 3]]] print r/id\n'
     'n: 0 foreach x b [n: n + x/1 + x/3] print n = (4 * length? b)\n',
     "no-memory\ntrue\n"),
    ("big binaries", 'b: copy [] r: try [forever [append/only b make binary! 10000000]] print r/id\n',
     "no-memory\n"),
    ("one string doubling", 'b: copy "abcdefgh" r: try [forever [append b b]] print r/id\n', "no-memory\n"),
    ("maps",
     'b: copy [] r: try [forever [append b make map! [a 1 b 2]]] print r/id\n'
     'm: last b print all [b/1/a = 1 m/b = 2]\n',
     "no-memory\ntrue\n"),
    ("objects", 'b: copy [] r: try [forever [append b make object! [a: 1 c: "x"]]] print r/id\n', "no-memory\n"),
    ("a second time while the data is kept",
     'b: copy [] loop 2 [r: try [forever [append/only b copy [1 2 3]]] print r/id]\n', "no-memory\nno-memory\n"),
]


with tempfile.TemporaryDirectory() as tmp:
    ok = script(tmp, "ok.zel", 'print "ok"\n')
    with open("/dev/full", "w") as full:
        p = subprocess.run([ZEL, ok], stdout=full, stderr=subprocess.PIPE, timeout=60)
    check("print into /dev/full", p.returncode == 254 and b"*** Access Error: cannot open: %/dev/stdout" in p.stderr,
          f"status {p.returncode}, stderr {p.stderr!r}")

    caught = script(tmp, "caught.zel", 'e: try [print "x"] quit/return either error? e [3] [4]\n')
    with open("/dev/full", "w") as full:
        p = subprocess.run([ZEL, caught], stdout=full, stderr=subprocess.PIPE, timeout=60)
    check("a failed print is an error try catches", p.returncode == 3, f"status {p.returncode}, stderr {p.stderr!r}")

    loop = script(tmp, "loop.zel", 'forever [print "line"]\n')
    pipeline = subprocess.Popen(f"'{ZEL}' '{loop}' | head -1", shell=True, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, _ = pipeline.communicate(timeout=60)
        check("printing forever into a pipe that closes", out == b"line\n", f"stdout {out!r}")
    except subprocess.TimeoutExpired:
        os.killpg(pipeline.pid, signal.SIGKILL)
        pipeline.communicate()
        check("printing forever into a pipe that closes", False, "still printing after 60 s")

    if MEMORY_CASES:
        zero = script(tmp, "zero.zel", "e: try [read/binary %/dev/zero] print e/id\n")
        p = limited([ZEL, zero])
        check("read of an endless device", p.returncode == 0 and p.stdout == b"no-memory\n",
              f"status {p.returncode}, stdout {p.stdout!r}, stderr {p.stderr[-300:]!r}")

        huge = script(tmp, "huge.zel",
                      'out: copy #{} e: try [call/output "head -c 3000000000 /dev/zero" out] print e/id\n')
        p = limited([ZEL, huge])
        check("capture of a huge output", p.returncode == 0 and p.stdout == b"no-memory\n",
              f"status {p.returncode}, stdout {p.stdout!r}, stderr {p.stderr[-300:]!r}")

        # A script that cannot be read is reported and the console starts;
        # its input is empty, so it ends at once.
        p = limited([ZEL, "/dev/zero"])
        check("an endless device as the script", p.returncode == 0 and b"not enough memory" in p.stdout,
              f"status {p.returncode}, stdout {p.stdout[-300:]!r}, stderr {p.stderr[-300:]!r}")

        # Small series fill the larger limit too: there the node table, the
        # collector's mark stack and the error's own frame met the limit first.
        for (name, text, printed), limit in [(c, EXHAUST_KB) for c in EXHAUSTION] + [(EXHAUSTION[0], LIMIT_KB)]:
            path = script(tmp, "exhaust.zel", text + DROP)
            p = limited([ZEL, path], limit)
            expected = (printed + "1000\n").encode()
            check(f"memory exhausted by {name} ({limit} KB)", p.returncode == 0 and p.stdout == expected,
                  f"status {p.returncode}, stdout {p.stdout[-300:]!r}, stderr {p.stderr[-300:]!r}")

        # Kept through more errors than the reserve can be taken back for:
        # every error is caught, or the process ends with the fatal
        # out-of-memory report, never silently.
        path = script(tmp, "kept.zel", 'b: copy [] n: 0 loop 4 [r: try [forever [append/only b copy [1 2 3]]]'
                                       ' if error? r [n: n + 1]]\nb: none recycle print n\n')
        p = limited([ZEL, path], 1500000)
        check("memory exhausted four times, all data kept",
              (p.returncode == 0 and p.stdout == b"4\n")
              or (p.returncode == 94 and p.stdout.startswith(b"\n*** Runtime Error 94: out of memory\n")),
              f"status {p.returncode}, stdout {p.stdout[-300:]!r}, stderr {p.stderr[-300:]!r}")

        # At the prompt the error is reported and the console goes on.
        typed = b'b: copy [] forever [append/only b copy [1 2 3]]\nb: none recycle print "after"\n'
        p = limited([ZEL], EXHAUST_KB, stdin=typed)
        check("memory exhausted at the console's prompt",
              p.returncode == 0 and b"not enough memory" in p.stdout and p.stdout.endswith(b"after\n"),
              f"status {p.returncode}, stdout {p.stdout[-300:]!r}, stderr {p.stderr[-300:]!r}")

        # A collection with memory short after errors: the collector's
        # scratch piles cannot grow to what a block of 1.5 million blocks
        # asks for, and the collection goes on within the room they have,
        # asking the system for more once, not at every value it marks
        # (each refusal a failed mapping: minutes of them). strace counts
        # the refusals; the time limit only guards against a hang. Whether
        # the script then has room to print depends on where its last frame
        # ended under the limit (it does at some limits and not at others
        # 2 MB away), so the limit is one where it has.
        if shutil.which("strace") and subprocess.run(["strace", "-o", os.devnull, "true"]).returncode == 0:
            path = script(tmp, "short.zel",
                          'b: copy [] loop 1500000 [append/only b copy [a]]\n'
                          's: copy []\n'
                          'fill: does [try [forever [x: make block! 1000 loop 1000 [append x copy "ab"] append/only s x]]]\n'
                          'loop 2 [fill recycle]\nprint length? b\n')
            counts = os.path.join(tmp, "strace.txt")
            command = f"ulimit -v 466000; exec strace -f -c -e trace=mmap,mremap -o {counts} {ZEL} {path}"
            try:
                p = subprocess.run(["bash", "-c", command], capture_output=True, timeout=600, stdin=subprocess.DEVNULL)
                refused = 0
                with open(counts) as f:
                    for line in f:
                        fields = line.split()
                        if len(fields) == 6 and fields[-1] in ("mmap", "mremap"):
                            refused += int(fields[4])
                check("a collection with memory short asks for room once",
                      p.returncode == 0 and p.stdout == b"1500000\n" and refused < 1000,
                      f"status {p.returncode}, stdout {p.stdout[-300:]!r}, refused mappings {refused}")
            except subprocess.TimeoutExpired:
                check("a collection with memory short asks for room once", False, "no end after 600 s")

print(f"{checked - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
