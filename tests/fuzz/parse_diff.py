#!/usr/bin/env python3
"""Differential fuzzer of PARSE.

Makes random rules over random short texts from seeds and runs each script
two ways: as it runs by default (rules blocks prepared on their second use,
their quick steps taken) and with the short cuts off (ZEL_SHORTCUTS=0, every
rule through the general steps); gc-stress adds a run with a collection at every
safe point (ZEL_GC_STRESS=1, which forgets every rules form). The output
must be the same.

Each case parses the same rules block three times, so that its blocks are
prepared and then run prepared. The rules hold characters, strings,
charsets and words holding them, sub-blocks and words holding blocks,
repetitions, counts, to and thru, copy, set, not and ahead, collect and
keep, set-words, and parens that redefine
the words, run a paren held by a word or change a rules block while it
runs; the parse is case-sensitive or not.

    parse_diff.py ZEL --seeds 1-40 [--configs default,shortcut-free,gc-stress]
    parse_diff.py ZEL --show SEED      prints the script of a seed
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

CONFIGS = {
    "default": {},
    "shortcut-free": {"ZEL_SHORTCUTS": "0"},
    "gc-stress": {"ZEL_GC_STRESS": "1"},
}

LETTERS = "abcAB"


class Maker:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def text(self, most):
        return "".join(self.r.choice(LETTERS) for _ in range(self.r.randint(0, most)))

    def terminal(self):
        x = self.r.random()
        if x < 0.35:
            return '#"%s"' % self.r.choice(LETTERS)
        if x < 0.55:
            return '"%s"' % self.text(2)
        if x < 0.75:
            return self.r.choice(["cs", "w1", "w2"])
        return self.r.choice(["skip", "end", '#"a"'])

    def rule(self, depth):
        x = self.r.random()
        if depth < 3 and x < 0.12:
            return "[" + self.alternatives(depth + 1) + "]"
        if depth < 3 and x < 0.18:
            return "blk"
        if x < 0.30:
            body = self.terminal() if self.r.random() < 0.7 else "[" + self.alternatives(depth + 1) + "]"
            return self.r.choice(["any", "some", "opt"]) + " " + body
        if x < 0.38:
            body = self.terminal() if self.r.random() < 0.6 else \
                self.r.choice(["any", "some", "to", "thru"]) + " " + self.terminal()
            return self.r.choice(["copy x", "set y", "not", "ahead"]) + " " + body
        if x < 0.43:
            return self.r.choice(["p:", "q:"])
        if x < 0.47:
            return self.r.choice(['(n: n + 1)', '(w1: #"b")', '(w2: 2)', '(w2: "a")', '(cs: charset "ab")',
                                  '(poke rb 1 #"b")'])
        if x < 0.50:
            return "pr"
        if x < 0.54:
            return self.r.choice(["to", "thru"]) + " " + self.terminal()
        if x < 0.57:
            # a count written or held by w2 (which a paren may set to 2)
            return self.r.choice(["2", "0", "w2"]) + " " + self.r.choice(["skip", self.terminal()])
        if x < 0.60:
            return self.r.choice(["keep (x)", "keep skip", "keep copy x " + self.terminal()])
        if depth < 3 and x < 0.62:
            return "collect [" + self.alternatives(depth + 1) + "]"
        return self.terminal()

    def alternatives(self, depth):
        return " | ".join(" ".join(self.rule(depth) for _ in range(self.r.randint(1, 3)))
                          for _ in range(self.r.randint(1, 3)))

    def script(self, cases):
        lines = ["Zel []", "out: copy []"]
        for _ in range(cases):
            lines.append('w1: #"a" w2: "b" cs: charset "%s" n: 0 x: y: p: q: none blk: [%s] '
                         'pr: first [(n: n + 10)] rb: [%s]'
                         % (self.r.choice(["ab", "Ab"]), self.alternatives(1), self.alternatives(1)))
            lines.append('loop 3 [append out mold/all try [reduce [%s "%s" rb n x y p q]]]'
                         % (self.r.choice(["parse", "parse/case"]), self.text(6)))
        lines.append("foreach o out [print o]")
        return "\n".join(lines) + "\n"


def run(zel, path, config):
    env = dict(os.environ)
    env.update(CONFIGS[config])
    p = subprocess.run([zel, path], env=env, capture_output=True, timeout=300)
    return p.returncode, p.stdout


def seeds_of(text):
    first, _, last = text.partition("-")
    return range(int(first), int(last or first) + 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zel")
    ap.add_argument("--seeds", default="1-40")
    ap.add_argument("--configs", default="default,shortcut-free")
    ap.add_argument("--cases", type=int, default=150)
    ap.add_argument("--show", type=int)
    a = ap.parse_args()
    if a.show is not None:
        sys.stdout.write(Maker(a.show).script(a.cases))
        return 0
    configs = a.configs.split(",")
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for seed in seeds_of(a.seeds):
            path = os.path.join(folder, "seed%d.zel" % seed)
            with open(path, "w") as f:
                f.write(Maker(seed).script(a.cases))
            outcomes = {c: run(a.zel, path, c) for c in configs}
            reference = outcomes[configs[-1]] if "shortcut-free" not in outcomes else outcomes["shortcut-free"]
            differing = [c for c, o in outcomes.items() if o != reference]
            if differing:
                failed += 1
                print("seed %d: %s differ from the reference (parse_diff.py ZEL --show %d)"
                      % (seed, ", ".join(differing), seed))
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
