#!/usr/bin/env python3
"""Runs copies of `zel` whose embedded boot image or carried heap is damaged:
start-up must refuse it with a clear report and a failing status, never run
a script on a half-loaded system. The boot image is read by start-up from
the sources (ZEL_BOOT_SOURCES=1); the carried heap by every other start.

Usage: check_boot_image.py path/to/zel
"""
import os
import subprocess
import sys
import tempfile

ZEL = sys.argv[1]
MAGIC = b"ZELBIN\x01\x05"
MADE_MAGIC = b"ZMAD\x04\x00\x00\x00"
MADE_REFUSED = b"*** Start-up error in the carried heap: it was not made for this program\n"


def varint(data, at):
    value, shift = 0, 0
    while True:
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, at


def payload_start(data, at):
    """The first payload byte of the compact stream at `at`."""
    _, p = varint(data, at + 8)          # record count
    _, p = varint(data, p)               # payload length
    count, p = varint(data, p)
    names, p = varint(data, p)
    return p + 4 * count + names


def find_all(data, pattern):
    at = data.find(pattern)
    while at >= 0:
        yield at
        at = data.find(pattern, at + 1)


def word(data, at):
    return int.from_bytes(data[at:at + 4], "little")


def carried_first_buffer(program, made):
    """The first buffer's offset of a carried heap at `made`, or None when
    what follows is no such header. The header's words: magic, version,
    three marks, the class id, the private context, the error module's five
    kept cells, the bound roots' count and table, the routine count, the
    global index (words covered, slot count, the slots); then the run count,
    the first run's length, its segment count, the first segment's length
    and its bytes, which start with the first buffer."""
    bound = word(program, made + 108)
    if bound > 100000:
        return None
    index = made + 112 + 4 * bound + 4
    slots = word(program, index + 4)
    runs_at = index + 8 + 4 * slots
    if runs_at + 16 > len(program):
        return None
    runs, length = word(program, runs_at), word(program, runs_at + 4)
    segments, first = word(program, runs_at + 8), word(program, runs_at + 12)
    if not 0 < runs < 64 or not 0 < segments <= length or not 0 < first <= min(length, len(program) - runs_at - 16):
        return None
    return runs_at + 16


def damaged(program, at, patch):
    data = bytearray(program)
    data[at:at + len(patch)] = patch
    return bytes(data)


def main():
    with open(ZEL, "rb") as f:
        program = f.read()
    at = program.find(MAGIC)
    if at < 0 or program.find(MAGIC, at + 1) >= 0:
        print("FAIL: the program does not embed exactly one boot image")
        return 1
    first = payload_start(program, at)
    # The carried heap is embedded at a 64-byte boundary; the code may hold
    # its first words as a constant elsewhere, even so aligned, but only the
    # heap goes on with a header whose counts fit the program.
    made_at = [(m, first) for m in find_all(program, MADE_MAGIC) if m % 64 == 0
               for first in [carried_first_buffer(program, m)] if first]
    if len(made_at) != 1:
        print("FAIL: the program does not embed exactly one carried heap")
        return 1
    made, first_buffer = made_at[0]
    sources = {"ZEL_BOOT_SOURCES": "1"}
    cases = [
        # (name, patched program, environment, expected stdout start, expected status)
        ("bad magic", damaged(program, at, b"ZELBIX"), sources, b"Error: Not a Zelbin file!\n", 1),
        ("corrupted record", damaged(program, first, b"\xc5"), sources,
         b"*** Start-up error in the boot image\n*** Script Error: ZELBIN - invalid record at index", 254),
        ("packed image that does not unpack", damaged(program, at + 7, b"\x07"), sources,
         b"Error: Zelbin compressed data corrupted!\n", 1),
        ("carried heap's magic", damaged(program, made, b"ZMAX"), {}, MADE_REFUSED, 254),
        ("carried heap of another node mark", damaged(program, made + 8, b"\x01\x00\x00\x00"), {},
         MADE_REFUSED, 254),
        ("carried buffer of a bad size", damaged(program, first_buffer + 8, b"\x07"), {}, MADE_REFUSED, 254),
        ("carried buffer of a bad unit", damaged(program, first_buffer, b"\x03"), {}, MADE_REFUSED, 254),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "s.zel")
        with open(script, "w") as f:
            f.write('Zel []\nprint "ran"\n')
        for name, data, env, want, status in cases:
            copy = os.path.join(tmp, "zel")
            with open(copy, "wb") as f:
                f.write(data)
            os.chmod(copy, 0o755)
            done = subprocess.run([copy, script], capture_output=True, timeout=60, env=dict(os.environ, **env))
            if not done.stdout.startswith(want) or done.returncode != status or b"ran" in done.stdout:
                print("FAIL %s: status %d, output %r" % (name, done.returncode, done.stdout[:300]))
                failures += 1
    print("%d cases, %d failed" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
