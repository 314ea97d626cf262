#!/usr/bin/env python3
"""Checks decompress against python3's zlib and gzip: streams python makes
(stored, fixed and dynamic blocks, several blocks, gzip headers with a name
and a comment) decode to their data, also with bytes put between the final
deflate block and the trailer, which stays at the end.

Usage: check_compress.py path/to/zel
"""
import gzip
import hashlib
import random
import sys
import tempfile
import zlib

from zel_run import output_lines

ZEL = sys.argv[1]


def zlib_stream(data, level):
    return zlib.compress(data, level)


def multi_block(data):
    # A full flush between halves ends a block that is not the final one.
    c = zlib.compressobj(6)
    half = len(data) // 2
    return c.compress(data[:half]) + c.flush(zlib.Z_FULL_FLUSH) + c.compress(data[half:]) + c.flush()


def gzip_named(data):
    # FNAME and FCOMMENT set, texts NUL-terminated, then the raw deflate data.
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = raw.compress(data) + raw.flush()
    header = bytes([0x1F, 0x8B, 8, 8 | 16, 0, 0, 0, 0, 0, 3]) + b"name.txt\0" + b"a comment\0"
    trailer = zlib.crc32(data).to_bytes(4, "little") + len(data).to_bytes(4, "little")
    return header + body + trailer


def between(stream, trailer, extra):
    return stream[:-trailer] + extra + stream[-trailer:]


def main():
    rng = random.Random(70)
    texts = [b"", b"abc", b"hello hello hello hello", bytes(rng.randrange(256) for _ in range(3000)),
             b"".join(rng.choice([b"zel ", b"value ", b"block "]) for _ in range(4000))]
    cases = []  # (method, stream, data)
    for data in texts:
        for level in (0, 1, 9):
            s = zlib_stream(data, level)
            cases += [("zlib", s, data), ("zlib", between(s, 4, b"\xff"), data),
                      ("zlib", between(s, 4, b"\x00\x01\x02"), data)]
        s = multi_block(data)
        cases += [("zlib", s, data), ("zlib", between(s, 4, b"\x07"), data)]
        s = gzip.compress(data, mtime=0)
        cases += [("gzip", s, data), ("gzip", between(s, 8, b"\x00\xff"), data)]
        s = gzip_named(data)
        cases += [("gzip", s, data), ("gzip", between(s, 8, b"\x01"), data)]
    # Each case prints the SHA-256 of what it decoded, or ERROR.
    lines = [f"r: try [checksum decompress #{{{s.hex()}}} '{m} 'sha256] "
             "print either error? :r [\"ERROR\"] [enbase/base r 16]" for m, s, _ in cases]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        out = output_lines(ZEL, "\n".join(lines) + "\n", folder, failures, timeout=120)
    for i, (method, stream, data) in enumerate(cases):
        got = out[i] if i < len(out) else "(no line)"
        if got != hashlib.sha256(data).hexdigest().upper():
            failures.append(f"{method} {stream.hex()[:60]}...: got {got[:60]}")
    for f in failures:
        print(f)
    print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
