#!/usr/bin/env python3
"""Checks load-json/to-json and load-csv/to-csv against python3's json and
csv modules: each side writes the same data and the other side's reading of
it must give that data back.

Usage: check_codecs.py path/to/zel
"""
import csv
import io
import json
import math
import os
import sys
import tempfile

from zel_run import output_lines

ZEL = sys.argv[1]
failures = []


def check(name, ok, detail=""):
    if not ok:
        failures.append(f"{name}: {detail}")


def run_zel(script, directory):
    return output_lines(ZEL, script, directory, failures, timeout=120)


def write_cases(directory, texts):
    """Each text in a file of its own, in the order of their names; the
    files of earlier cases are removed."""
    for name in os.listdir(directory):
        if name.endswith(".in"):
            os.remove(os.path.join(directory, name))
    for i, text in enumerate(texts):
        with open(os.path.join(directory, f"{i:04}.in"), "w", encoding="utf-8", newline="") as f:
            f.write(text)


# Applies a Zel expression of `text` (the case file's contents) to each case
# and prints for each: the JSON text of the result (the result itself when
# it is already JSON text), or ERROR for an error returned or raised.
def per_case(directory, expression, encode=True):
    return f"""
dir: %{directory}/
foreach file sort read dir [
    if %.in = suffix? file [
        text: read dir/:file
        result: try [{expression}]
        print either error? :result ["ERROR"] [{"to-json" if encode else ""} :result]
    ]
]
"""


def normal(value):
    """A value as Zel reads it: integers beyond 32 bits become floats."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, int):
        return value if -2**31 <= value < 2**31 else float(value)
    if isinstance(value, list):
        return [normal(v) for v in value]
    if isinstance(value, dict):
        return {k: normal(v) for k, v in value.items()}
    return value


def same(a, b):
    """Equal values, floats bit for bit (so -0.0 differs from 0.0)."""
    if isinstance(a, float) and isinstance(b, float):
        return math.copysign(1, a) == math.copysign(1, b) and a == b
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def upper_escapes(text):
    """Python writes \\u escapes in lower case, Zel in upper case."""
    out, i = [], 0
    while i < len(text):
        if text.startswith("\\u", i):
            out.append("\\u" + text[i + 2:i + 6].upper())
            i += 6
        elif text[i] == "\\":
            out.append(text[i:i + 2])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


VALID_JSON = [
    '{"a": {"b": [1, {"c": [[], {}, [[[]]]]}], "d": "e"}, "f": []}',
    '[{}, [], "", 0, -0, 1, -1]',
    '"\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u0000 \\u001f \\u007f \\u00e9 \\uFFFF \\u4e2d"',
    '"\\ud83d\\ude00 \\uD834\\uDD1E \\udbff\\udfff \\ud800\\udc00"',
    '"é中😀 raw"',
    '[2147483647, -2147483648, 2147483648, -2147483649, 12345678901, 123456789012345678901234567890]',
    '[0.5, -0.5e+2, 1e3, 1E-3, 1.7976931348623157e308, 5e-324, 2.2250738585072014e-308, '
    '0.30000000000000004, -0.0, 1.5e300, 123.456e-10, 0e0, 0.0]',
    ' \t\r\n[ 1 ,\n 2 ]\r\n ',
    '{"first-name": 1, "1st": 2, "a b": 3, "": 4, "-1": 5, "é": 6, "a": 7}',
    'true', 'false', 'null', '"x"', '  42  ',
    '{"a": 1, "a": 2}',
    '{"\u3000x": 1, "x": 2, "\u007f": 3, "x\u200b": 4, "　y": 5, "y": 6}',
    # Longer than the lexer's float texts: the nearest float all the same.
    '[0.' + '3' * 400 + ', 1' + '0' * 400 + 'e-400, ' + '9' * 305 + '.' + '9' * 20 + ', -' + '123456789' * 34 + '.' + '5' * 10 + ']',
    # Nested as deep as the oracle's own recursion goes; deeper nesting
    # is in deep_json.zel.
    '[' * 300 + '1.5' + ']' * 300,
    '{"a": ' * 300 + '{}' + '}' * 300,
    '[1, ' + '{"k": [' * 150 + '"x", null' + ']}' * 150 + ', {"b": [[], {}]}, true]',
]

INVALID_JSON = [
    '', ' ', '[1,]', '{"a": 1,}', '[,1]', '[1 2]', '[01]', '00', '-01', '+1', '.5', '5.', '1.e5',
    '1e', '1e+', '-', '0x10', 'TRUE', 'Null', 'nul', '[1', '{"a" 1}', '{a: 1}', "{'a': 1}",
    '["a\tb"]', '"a\nb"', '"\x01"', '"\\x"', '"\\u12"', '"\\u12g4"', '"abc', '[1] 2', '{} {}',
    '\u00a01', '[1]\u00a0', 'NaN', 'Infinity', '-Infinity',
    # Brackets deep and unbalanced, mismatched, or with a fault at the bottom.
    '[' * 100000, ']' * 1000, '[' * 1000 + ']' * 999, '[' * 1000 + ']' * 1001,
    '[' * 1000 + '}' * 1000, '{"a": ' * 1000 + '1' + ']' * 1000, '{"a": ' * 1000 + '1' + '}' * 999,
    '[' * 1000 + '1,' + ']' * 1000, '[' * 1000 + '1 2' + ']' * 1000, '{"a" ' * 1000 + '1' + '}' * 1000,
    '[' * 1000 + ']' * 1000 + '[]',
]

# Python accepts lone surrogates, which no text can hold; Zel refuses them.
LONE_SURROGATES = ['"\\ud83d"', '"\\udc00"', '"\\ud83d\\u0041"', '"\\ud83dx"']

# Data that python writes and Zel reads back, and Zel writes and python
# reads back.
JSON_DATA = [
    {"name": "x", "list": [1, 2.5, True, False, None, "s"], "nested": {"a": {"b": {}}}, "empty": []},
    ["\"\\/\b\f\n\r\t\x00\x1f\x7f", "é", "中", "😀", "\U0010FFFF", ""],
    [0, -1, 2**31 - 1, -2**31, 1e-7, 1e21, 0.1, 1 / 3, -2.5e-300],
    [[[[[[]]]]], {"": {"": {}}}],
    {"k" + str(i): i for i in range(50)},
    # Texts whose characters need one, two and four bytes each, in every
    # order, so that the writer's text widens at each place.
    ["ascii then é", "é then ascii", "😀 then ascii", "ascii then 😀", "\u0100\u00ff\u0080", "\x7f\x80",
     {"é": ["ü", "中文", "x" * 40 + "😀" + "y" * 40]}, "\ud7ff\ue000\uffff\U00010000"],
    # Floats that both write alike (no exponent), among nested containers.
    [[0.125, -2.0, 1.5, [{"x": -0.75, "y": [1024.0, 3.25e2]}]], {"a": [{}, [], [[]], {"b": None}]}],
]


def random_json(rng, depth=0):
    """Random data of every JSON kind; floats that both sides write alike."""
    kind = rng.randrange(9 if depth < 5 else 5)
    if kind == 0:
        return rng.randrange(-2**31, 2**31)
    if kind == 1:
        return rng.randrange(-4000, 4000) / 8
    if kind == 2:
        return rng.choice([True, False, None])
    if kind in (3, 4):
        return "".join(rng.choice(TEXT_PIECES) for _ in range(rng.randrange(6)))
    if kind in (5, 6):
        return [random_json(rng, depth + 1) for _ in range(rng.randrange(5))]
    # Keys that no two spell alike regardless of case (a map's keys are
    # compared so), some of them no words.
    keys = rng.sample(["id", "name", "a b", "é", "x-1", "1st", "", "k\"q", "tab\t", "😀"], rng.randrange(5))
    return {k: random_json(rng, depth + 1) for k in keys}


TEXT_PIECES = ["a", "bc", " ", '"', "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x00", "\x1f", "\x7f",
               "é", "ÿ", "\u0100", "中", "\uffff", "😀", "\U0010ffff", "plain words"]


def check_json(directory):
    # Zel reads what python reads; what it writes reads back to the same.
    texts = VALID_JSON + INVALID_JSON + LONE_SURROGATES
    write_cases(directory, texts)
    lines = run_zel(per_case(directory, "load-json text"), directory)
    for i, text in enumerate(texts):
        got = lines[i] if i < len(lines) else None
        if i < len(VALID_JSON):
            if got is None or got == "ERROR":
                check(f"json read {text!r}", False, f"refused: {got}")
                continue
            expected = normal(json.loads(text))
            if isinstance(expected, dict):  # repeated keys: the last one stays
                expected = dict(expected)
            check(f"json read {text!r}", same(json.loads(got), expected), got)
        else:
            check(f"json refuse {text!r}", got == "ERROR", got)

    # Both write the same data; each text reads back to it, and the compact
    # texts are the same but for the float notation.
    for i, data in enumerate(JSON_DATA):
        write_cases(directory, [json.dumps(data)])
        for suffix in ("", "/ascii"):
            ascii_only = suffix == "/ascii"
            out = run_zel(per_case(directory, f"to-json{suffix} load-json text", False), directory)[0]
            check(f"json write{suffix} {i}", same(json.loads(out), normal(data)), out)
            if ascii_only:
                check(f"json ascii {i}", all(ord(c) < 128 for c in out), out)
            if i != 2:
                py = json.dumps(data, separators=(",", ":"), ensure_ascii=ascii_only)
                if ascii_only:
                    py = py.replace("\\u007f", "\x7f")
                check(f"json text{suffix} {i}", upper_escapes(py) == out, f"{out} <> {py}")
        pretty = run_zel(per_case(directory, 'to-json/pretty load-json text "  "', False), directory)
        out = "\n".join(pretty[:-1])  # the pretty text spans lines
        if i != 2:
            py = json.dumps(data, indent="  ", ensure_ascii=False)
            check(f"json pretty {i}", upper_escapes(py) == out, f"{out} <> {py}")


def check_json_random(directory):
    """Random data loaded by Zel and written again: the compact text is
    python's, and so is the pretty one, and the /ascii one but for the
    escapes' case and DEL, which Zel writes as it is."""
    import random
    rng = random.Random(7)
    data = [random_json(rng) for _ in range(300)]
    write_cases(directory, [json.dumps(d) for d in data])
    compact = run_zel(per_case(directory, "to-json load-json text", False), directory)
    ascii_out = run_zel(per_case(directory, "to-json/ascii load-json text", False), directory)
    for i, d in enumerate(data):
        py = json.dumps(d, separators=(",", ":"), ensure_ascii=False)
        check(f"json random {i}", i < len(compact) and compact[i] == upper_escapes(py), f"{compact[i:i + 1]} <> {py}")
        py = json.dumps(d, separators=(",", ":")).replace("\\u007f", "\x7f")
        check(f"json random ascii {i}", i < len(ascii_out) and ascii_out[i] == upper_escapes(py),
              f"{ascii_out[i:i + 1]} <> {py}")
    # Pretty texts span lines: one case a run.
    for i, d in enumerate(data[:40]):
        write_cases(directory, [json.dumps(d)])
        out = run_zel(per_case(directory, 'to-json/pretty load-json text "   "', False), directory)
        py = json.dumps(d, indent="   ", ensure_ascii=False)
        check(f"json random pretty {i}", "\n".join(out[:-1]) == upper_escapes(py), "\n".join(out)[:80])
    # A map whose pairs were removed writes its live pairs only.
    lines = run_zel("""
m: make map! [a 1 b 2 c 3] remove/key m 'b
print to-json m
remove/key m 'a remove/key m 'c
print to-json m
print to-json/pretty m "  "
print to-json/pretty reduce [m make object! []] "  "
""", directory)
    check("json removed pairs", lines[:4] == ['{"a":1,"c":3}', "{}", "{}", "["], lines)
    check("json removed pairs pretty", "\n".join(lines[3:7]) == json.dumps([{}, {}], indent="  "), lines)


def check_json_deep(directory):
    """Values nested thousands of levels deep, through arrays and objects:
    what Zel writes, compact and pretty, is what python writes. (Python's
    pretty writer passes each piece up through every level, so its value
    is shallower.)"""
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(100000)
    try:
        for depth, expression, dump in (
                (10000, "to-json load-json text", lambda d: json.dumps(d, separators=(",", ":"))),
                (1500, 'to-json/pretty load-json text ""', lambda d: json.dumps(d, indent=""))):
            data = ["x"]
            for i in range(depth):
                data = [i, {"k": data, "e": []}] if i % 2 else {"a": [data, None]}
            write_cases(directory, [json.dumps(data)])
            out = run_zel(per_case(directory, expression, False), directory)
            check(f"json deep {expression}", "\n".join(out[:-1]) == dump(data), "\n".join(out[:3])[:80])
    finally:
        sys.setrecursionlimit(limit)

CSV_ROWS = [
    [["a", "b", "c"], ["1", "2", "3"]],
    [["x,y", 'say "hi"', "line\nfeed", "carriage\rreturn", "both\r\n"], ["", " ", "  lead", "trail  ", '"']],
    [["", ""], ["", ""]],
    [["é", "中", "😀"], ["a\tb", "c;d", "'q'"]],
    [["only"]],
]


def python_csv(rows, **fmt):
    out = io.StringIO()
    csv.writer(out, **fmt).writerows(rows)
    return out.getvalue()


def python_rows(text, **fmt):
    return list(csv.reader(io.StringIO(text, newline=""), **fmt))


def check_csv(directory):
    # Zel reads what python writes: plain, with other delimiters and quote
    # characters, and in each of the shapes.
    cases = []
    for rows in CSV_ROWS:
        width = len(rows[0])
        columns = {h: [r[i] for r in rows[1:]] for i, h in enumerate(rows[0])}
        names = [chr(ord("A") + i) for i in range(width)]
        cases += [
            (python_csv(rows), "load-csv text", rows),
            (python_csv(rows, delimiter=";"), "load-csv/with text #\";\"", rows),
            (python_csv(rows, delimiter="\t"), "load-csv/with text tab", rows),
            (python_csv(rows, quotechar="'"), "load-csv/quote text #\"'\"", rows),
            (python_csv(rows, delimiter="|", quotechar="'"), "load-csv/with/quote text \"|\" #\"'\"", rows),
            (python_csv(rows), "load-csv/flat text", [v for r in rows for v in r]),
            (python_csv(rows), "load-csv/as-records text", [dict(zip(names, r)) for r in rows]),
            (python_csv(rows), "load-csv/as-columns text",
             {n: [r[i] for r in rows] for i, n in enumerate(names)}),
        ]
        if len(rows) > 1:
            cases.append((python_csv(rows), "load-csv/as-records/header text",
                          [dict(zip(rows[0], r)) for r in rows[1:]]))
        if len(rows) > 1 and len(set(rows[0])) == width:
            cases.append((python_csv(rows), "load-csv/header text", columns))
    cases.append(('  a  , "b c" \nd,"e"\n', "load-csv/trim text", [["a", "b c"], ["d", "e"]]))
    cases.append(("a,b\r\n1,2\r\n", "load-csv text", python_rows("a,b\r\n1,2\r\n")))
    cases.append(("a,b\r1,2", "load-csv text", python_rows("a,b\r1,2")))

    write_cases(directory, [c[0] for c in cases])
    script = "".join(
        f"""print either error? r: try [load-csv-case {i}] ["ERROR"] [to-json r]\n"""
        for i in range(len(cases)))
    functions = "".join(
        f"""case-{i}: func [text] [{c[1]}]\n""" for i, c in enumerate(cases))
    runner = f"""
dir: %{directory}/
{functions}
load-csv-case: func [i] [
    do reduce [to word! rejoin ["case-" i] read rejoin [dir pad/left/with i 4 #"0" %.in]]
]
{script}
"""
    lines = run_zel(runner, directory)
    for i, (text, expr, expected) in enumerate(cases):
        got = lines[i] if i < len(lines) else None
        ok = got not in (None, "ERROR") and json.loads(got) == expected
        check(f"csv read {expr} {text!r}", ok, got)

    # Python reads what Zel writes (CR and LF inside values included), with
    # the same delimiters and quote characters.
    formats = [("to-csv data", {}), ('to-csv/with data #";"', {"delimiter": ";"}),
               ("to-csv/with data tab", {"delimiter": "\t"}), ("to-csv/quote data #\"'\"", {"quotechar": "'"})]
    for i, rows in enumerate(CSV_ROWS):
        write_cases(directory, [json.dumps(rows)])
        for expression, fmt in formats:
            out = run_zel(f"""
data: load-json read %{directory}/0000.in
write %{directory}/out.csv {expression}
print "done"
""", directory)
            with open(os.path.join(directory, "out.csv"), encoding="utf-8", newline="") as f:
                written = f.read()
            check(f"csv write {i} {expression}", out[:1] == ["done"] and python_rows(written, **fmt) == rows,
                  repr(written))

    # Random lines without spaces nor lone carriage returns, which python
    # leaves unquoted: Zel's text is python's, byte for byte.
    import random
    rng = random.Random(11)
    pieces = ["a", "bc", ",", ";", '"', "'", "\n", "\t", "é", "ÿ", "\u0100", "中", "😀", "12", "-3.5", "|"]
    rows = [["".join(rng.choice(pieces) for _ in range(rng.randrange(5))) for _ in range(6)] for _ in range(500)]
    write_cases(directory, [json.dumps(rows)])
    for expression, fmt in formats + [('to-csv/with/quote data "|" #"\'"', {"delimiter": "|", "quotechar": "'"})]:
        out = run_zel(f"""
data: load-json read %{directory}/0000.in
write %{directory}/out.csv {expression}
print "done"
""", directory)
        with open(os.path.join(directory, "out.csv"), encoding="utf-8", newline="") as f:
            written = f.read()
        expected = python_csv(rows, lineterminator="\n", **fmt)
        check(f"csv text {expression}", out[:1] == ["done"] and written == expected,
              next((f"line {k}: {a!r} <> {b!r}" for k, (a, b) in enumerate(zip(written.split("\n"), expected.split("\n")))
                    if a != b), repr(written[:80])))

    # Unaligned data are refused by to-csv, as an error! value.
    lines = run_zel("""
print error? to-csv [[1 2] [3]]
print error? to-csv/skip [1 2 3] 2
print error? to-csv make map! [a [1 2] b [3]]
""", directory)
    check("csv unaligned refused", lines[:3] == ["true"] * 3, lines)


def main():
    with tempfile.TemporaryDirectory(prefix="zel-codecs-") as directory:
        check_json(directory)
        check_json_random(directory)
        check_json_deep(directory)
        check_csv(directory)
    for f in failures:
        print("FAIL", f)
    print(f"{'FAILED' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
