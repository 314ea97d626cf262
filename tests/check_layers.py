#!/usr/bin/env python3
"""Includes point down the layers.

The source folders are layers, each allowed to include its own and those
below it: platform, kernel, core, datatypes, io, interpreter, library, then
console and view (one layer: the two front ends share the key decoder and the
terminal). Every `#include "..."` in those folders is read; an include of a
higher layer fails the check unless it is one of the EXCEPTIONS below, each
with the reason it stays, and an exception no include needs fails it too.
tools/, tests/ and bench/ stand above every layer and are not checked.

Before judging the sources the check judges a few small trees of its own (an
upward include, a clean tree, a stale exception), so that a fault in the
check cannot pass every tree unnoticed: exit status 2 when it misjudges one,
1 for a fault in the sources, 0 when every include points down.

Usage: check_layers.py [source root]   (default: the folder above tests/)
"""
import os
import re
import sys
import tempfile

LAYERS = {
    "platform": 0,
    "kernel": 1,
    "core": 2,
    "datatypes": 3,
    "io": 4,
    "interpreter": 5,
    "library": 6,
    "console": 7,
    "view": 7,
}

# (including file, included file or folder prefix): why the include stays.
EXCEPTIONS = {
    ("kernel/collector.cpp", "core/"):
        "the collector marks by type, so it knows the roots and structures core keeps (stacks, contexts, symbols, ownership)",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".inc")


def layer_of(path):
    return LAYERS.get(path.split("/", 1)[0])


def covers(exception, source, target):
    who, what = exception
    return source == who and (target == what or (what.endswith("/") and target.startswith(what)))


def check(root, exceptions):
    """The complaints about the tree at root: upward includes outside the
    exceptions, then exceptions that no include needs any more."""
    upward = []
    used = set()
    for folder in LAYERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                source = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if "/" not in target:  # beside the file: its own folder
                            continue
                        if layer_of(target) is None or layer_of(target) <= layer_of(source):
                            continue
                        allowed = [k for k in exceptions if covers(k, source, target)]
                        if allowed:
                            used.update(allowed)
                            continue
                        upward.append(f"{source}:{number}: includes {target}, a higher layer")
    stale = [f"exception no longer needed: {who} -> {what}" for (who, what) in exceptions if (who, what) not in used]
    return upward, stale


def write_tree(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


# Trees the check must judge rightly before its verdict on the sources is
# worth anything: (files, exceptions, upward complaints, stale complaints).
SELF_CASES = [
    ({"core/a.cpp": '#include "core/a.h"\n#include "datatypes/b.h"\n', "core/a.h": "", "datatypes/b.h": ""},
     {}, ["core/a.cpp:2: includes datatypes/b.h, a higher layer"], []),
    ({"core/a.cpp": '#include "a.h"\n#include "kernel/c.h"\n#include <vector>\n',
      "datatypes/b.cpp": '#include "core/a.h"\n#include "platform/p.h"\n'},
     {}, [], []),
    ({"kernel/k.cpp": '#include "core/a.h"\n', "io/i.cpp": '#include "kernel/k.h"\n'},
     {("kernel/k.cpp", "core/"): "", ("io/i.cpp", "library/l.h"): ""},
     [], ["exception no longer needed: io/i.cpp -> library/l.h"]),
]


def self_check():
    """Complaints about the check itself: a case it judges wrongly."""
    wrong = []
    for number, (files, exceptions, upward, stale) in enumerate(SELF_CASES, 1):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            found = check(root, exceptions)
        if found != (upward, stale):
            wrong.append(f"the check judges its own case {number} wrongly: {found}, not {(upward, stale)}")
    return wrong


def main():
    wrong = self_check()
    if wrong:
        print("\n".join(wrong))
        return 2
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    upward, stale = check(root, EXCEPTIONS)
    for line in upward + stale:
        print(line)
    if upward or stale:
        print(f"{len(upward)} upward include(s), {len(stale)} stale exception(s)")
        return 1
    print("every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
