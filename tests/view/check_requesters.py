#!/usr/bin/env python3
"""What the requesters and `alert` show, read from the frame dump of a script
whose standard input is at its end (so each view paints one frame and its
loop ends), over a folder this check makes: plain files, a subfolder and a
file whose name holds an escape character. `get-files` is checked against
the folder's listing.

Usage: check_requesters.py path/to/zel
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "zel"))
from zel_run import run_script  # noqa: E402

ZEL = sys.argv[1]
ESC_NAME = "e\x1b[8mvil.txt"  # hides what follows it, were the sequence read
ESC_FOLDER = "d\x1b[8mir"
FILES = ["a.txt", "b.zel", ESC_NAME]


def frames(dump):
    """The frames of a dump: each a (size, rows) pair, style lines left out."""
    out = []
    if not os.path.exists(dump):
        return out
    with open(dump, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("frame "):
            size = lines[i].split()[2]
            rows = []
            i += 1
            while i < len(lines) and lines[i] != "end":
                if not lines[i].startswith("style "):
                    rows.append(lines[i])
                i += 1
            out.append((size, rows))
        i += 1
    return out


def shown(tmp, script):
    """The frames a script paints, and its output."""
    dump = os.path.join(tmp, "frames.txt")
    if os.path.exists(dump):
        os.remove(dump)
    folder = os.path.join(tmp, "files")
    text = f'set-env "ZEL_VIEW_DUMP" {zel_string(dump)}\nchange-dir {zel_file(folder)}\n{script}\n'
    done = run_script(ZEL, text, tmp, stdin=b"")
    return frames(dump), done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def zel_string(text):
    return '"' + text.replace("^", "^^").replace('"', '^"') + '"'


def zel_file(path):
    return f"to-zel-file {zel_string(path + '/')}"


def check_alert(tmp):
    problems = []
    cases = [
        ('alert "Saved."', ["Saved."]),
        ('alert ["Sum:" 1 + 2]', ["Sum: 3"]),
        # Longer than the terminal: wrapped within 80 columns.
        ('alert "' + " ".join(["word"] * 40) + '"', ["word word"]),
    ]
    for script, texts in cases:
        got, output = shown(tmp, script)
        if len(got) != 1:
            problems.append(f"{script[:30]}: {len(got)} frames; {output}")
            continue
        size, rows = got[0]
        width = int(size.split("x")[0])
        if width > 80 or any(len(r) > 80 for r in rows):
            problems.append(f"{script[:30]}: wider than the terminal ({size})")
        screen = "\n".join(rows)
        for t in texts + ["OK"]:
            if t not in screen:
                problems.append(f"{script[:30]}: {t!r} not shown:\n{screen}")
    # Every character of a long message is shown, wrapped over several lines.
    message = " ".join(f"w{i}" for i in range(60))
    got, _ = shown(tmp, f'alert "{message}"')
    rows = [r.strip() for r in got[0][1] if r.strip()] if got else []
    if "".join(rows[:-1]).replace(" ", "") != message.replace(" ", ""):
        problems.append(f"long alert: {rows}")
    if len(rows) < 3:
        problems.append(f"long alert not wrapped: {rows}")
    return problems


def check_alert_keys(tmp):
    """The alert's OK button, given a key straight to its on-key actor: Enter,
    Space, Escape and Ctrl-O close the alert alone and answer done, so the
    key goes no further; another key leaves it open."""
    script = """
view/no-wait layout [text "Under"]
foreach key [#"^M" #" " #"^[" #"^O" #"a"] [
    alert "Hi"
    w: last system/view/screens/1/pane
    b: w/pane/2
    answer: b/actors/on-key b make event! [type: 'key key: key]
    print [mold key mold :answer length? system/view/screens/1/pane block? w/state]
    if block? w/state [unview/only w]
]
"""
    _, output = shown(tmp, script)
    expected = ['#"^M" done 1 false', '#" " done 1 false', '#"^[" done 1 false', '#"^O" done 1 false',
                '#"a" none 2 true']
    got = [line for line in output.split("\n") if line]
    return [] if got[:5] == expected and len(got) == 5 else [f"alert keys: {got}"]


def check_request_file(tmp):
    problems = []
    got, output = shown(tmp, "print mold request-file")
    if len(got) != 1:
        return [f"request-file: {len(got)} frames; {output}"]
    size, rows = got[0]
    screen = "\n".join(rows)
    folder = os.path.join(tmp, "files")
    expected = ["Please choose a file:", folder + "/", " Folders ", " Files ", "../", "sub/", "d\ufffd[8mir/",
                "a.txt", "b.zel", "e\ufffd[8mvil.txt", "Selected:", " Open ", " Cancel"]
    for t in expected:
        if t not in screen:
            problems.append(f"request-file: {t!r} not shown")
    if "\x1b" in screen:
        problems.append("request-file: an escape character reached the frame")
    if any(len(r) > 80 for r in rows) or len(rows) > 24:
        problems.append(f"request-file: larger than the terminal ({size})")
    # The view ended with nothing chosen.
    if output.strip().split("\n")[-1] != "none":
        problems.append(f"request-file answered {output!r}")
    if problems:
        problems.append(screen)

    got, _ = shown(tmp, 'request-file/save/title/file/filter "Pick one" "b.zel" ["Text" "*.txt"]')
    screen = "\n".join(got[0][1]) if got else ""
    for t in ["Pick one", " Save ", "a.txt", "e\ufffd[8mvil.txt"]:
        if t not in screen:
            problems.append(f"request-file/save: {t!r} not shown:\n{screen}")
    if "b.zel" in screen.replace("Selected: b.zel", ""):
        problems.append(f"request-file/filter: b.zel listed:\n{screen}")
    return problems


def check_frame_focus(tmp):
    """A frame's border is white while a list inside it has the focus, coal
    when it loses it, as its top-left corner (row 5, column 1) shows: the
    first list takes the focus when the requester opens, keeps it when told
    again, and loses it when its actor is told so."""
    script = """
request-file
w: last system/view/screens/1/pane
lists: collect [foreach-face w [if face/type = 'text-list [keep face]]]
f: lists/1
f/actors/on-focus f none
print mold select f/parent/options 'border-color
do-events/no-wait
f/actors/on-unfocus f none
print mold select f/parent/options 'border-color
do-events/no-wait
"""
    dump = os.path.join(tmp, "frames.txt")
    _, output = shown(tmp, script)
    with open(dump, encoding="utf-8") as f:
        corners = [line.split()[5] for line in f.read().split("\n") if line.startswith("style 5 1 ")]
    problems = []
    if output.split() != ["255.255.255", "64.64.64"]:
        problems.append(f"border colours {output!r}")
    # 231 is white in the palette.
    if len(corners) != 3 or corners[0] != "020000E7" or corners[1] != "020000E7" or corners[2] == corners[1]:
        problems.append(f"corner colours {corners}")
    return problems


def check_request_dir(tmp):
    got, output = shown(tmp, 'print mold request-dir/dir ' + zel_string(os.path.join(tmp, "files") + "/"))
    screen = "\n".join(got[0][1]) if got else output
    problems = ["request-dir: an escape character reached the frame"] if "\x1b" in screen else []
    problems += [f"request-dir: {t!r} not shown:\n{screen}" for t in [" Folders ", "../", "sub/", "d\ufffd[8mir/", " OK ", " Cancel"]
                if t not in screen]
    if "a.txt" in screen:
        problems.append(f"request-dir lists files:\n{screen}")
    return problems


def check_narrow_terminal(tmp):
    """In a terminal 50 columns wide (the screen face's size) each requester
    fits its width as it fits its height, and still shows every part."""
    problems = []
    cases = [
        ("request-file", ["Please choose a file:", " Folders ", " Files ", "a.txt", "Selected:", " Open ", " Cancel"]),
        ("request-dir", [" Folders ", "sub/", "Selected:", " OK ", " Cancel"]),
    ]
    for call, texts in cases:
        got, output = shown(tmp, f"system/view/screens/1/size: 50x24 {call}")
        if len(got) != 1:
            problems.append(f"{call}: {len(got)} frames; {output}")
            continue
        rows = got[0][1]
        wide = [r for r in rows if len(r.rstrip()) > 50]
        if wide:
            problems.append(f"{call}: wider than 50 columns:\n" + "\n".join(wide))
        screen = "\n".join(rows)
        problems += [f"{call}: {t!r} not shown:\n{screen}" for t in texts if t not in screen]
    return problems


def check_get_files(tmp):
    folder = os.path.join(tmp, "files")
    listing = sorted(os.listdir(folder))
    files = sorted(n for n in listing if not os.path.isdir(os.path.join(folder, n)))
    dirs = sorted(n + "/" for n in listing if os.path.isdir(os.path.join(folder, n)))
    script = "\n".join([
        "foreach f TUI-helpers/get-files %./ none [print f]", 'print "--"',
        "foreach f TUI-helpers/get-files/dir %./ none [print f]", 'print "--"',
        'foreach f TUI-helpers/get-files %./ ["*.txt"] [print f]', 'print "--"',
        'foreach f TUI-helpers/get-files %./ [%.zel] [print f]', 'print "--"',
        "print length? TUI-helpers/get-files %no-such-folder/ none",
    ])
    _, output = shown(tmp, script)
    parts = [p.strip("\n").split("\n") if p.strip("\n") else [] for p in output.split("--\n")]
    expected = [files, ["../"] + dirs, [f for f in files if f.endswith(".txt")], ["b.zel"], ["0"]]
    got = [sorted(p) if i != 1 else p[:1] + sorted(p[1:]) for i, p in enumerate(parts)]
    return [] if got == expected else [f"get-files: {got} expected {expected}"]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "files")
        os.makedirs(os.path.join(folder, "sub"))
        os.makedirs(os.path.join(folder, ESC_FOLDER))
        for name in FILES:
            open(os.path.join(folder, name), "w").close()
        failures = 0
        checks = [check_alert, check_alert_keys, check_request_file, check_frame_focus, check_request_dir, check_narrow_terminal,
                  check_get_files]
        for check in checks:
            problems = check(tmp)
            if problems:
                failures += 1
                print(f"FAIL {check.__name__}:\n" + "\n".join(problems))
        print(f"{len(checks) - failures} passed, {failures} failed")
        return 1 if failures else 0


sys.exit(main())
