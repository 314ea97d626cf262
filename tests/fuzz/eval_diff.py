#!/usr/bin/env python3
"""Differential fuzzer of the evaluator.

Makes random small Zel programs from seeds and runs each one three ways: as
the program runs by default, with every short cut of the evaluator off
(ZEL_SHORTCUTS=0), and with a collection at every safe point
(ZEL_GC_STRESS=1; compiled programs live across collections, so the stress
meets them too). The output and exit status must be the same; a program that
differs is cut down to the fewest top-level lines that still differ, and
printed with the seed and the outputs.

With --slower, a program whose default run takes far more CPU time than its
shortcut-free run (see SLOWER_RATIO) is reported too, whole: a short cut
must never cost more than the general path.

The programs loop: every block is run enough times to compile and run
compiled, loops at the top level long enough that their blocks compile and
run compiled too, through functions called in
loops, recursion, redefinitions and rebinding while they run, blocks changed
while they run, objects, maps, errors and every non-local exit. What code
assumes is changed from the loop's body, from called functions and from
handlers (an object's on-change*, a port's actor, a string given to do): an
operator word given another op! or a value of another class, a word that
holds an integer, a function or an op! in turn, blocks of expressions
written by every writer while they run, collections. Every loop is bounded
by a counter of its own that nothing else assigns, so every program ends.

    eval_diff.py ZEL --seeds 1-40 [--jobs 2] [--configs default,shortcut-free,gc-stress]
                     [--stress-every N]   gc-stress on every Nth seed only
                     [--slower]           a default run far slower than its twin differs too
    eval_diff.py ZEL --show SEED      prints the program of a seed
"""
import argparse
import concurrent.futures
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

# Prints a value, or an error's id and where it was raised (an error's report
# must not depend on which path ran).
PRELUDE = """Zel []
show: func [v [any-type!]] [print either error? get/any 'v [rejoin ["error " v/id " near " mold/flat v/near]] [mold/all/flat get/any 'v]]
shows: func [v [any-type!]] [print either error? get/any 'v [replace/all form v newline " | "] [mold/all/flat get/any 'v]]
register-scheme make system/standard/scheme [name: 'runs actor: make object! [insert: func [port value part? part only? dup? dup] [do value port]]]
hook: make port! [scheme: 'runs]
"""


class Gen:
    """One program: a list of top-level lines, each one statement."""

    def __init__(self, seed):
        self.seed = seed
        self.r = random.Random(seed)
        self.ints = ["a", "b"]          # words that always hold an integer
        self.funcs = []                 # (name, arity), each gives an integer or raises
        self.efuncs = []                # (name, arity) of effect_function's, n their depth
        self.rfuncs = []                # (name, arity) of return_function's, in funcs too
        self.ofuncs = []                # (name, arity) of own_function's, in funcs and rfuncs too
        self.loose = []                 # functions whose value may be anything
        self.blocks = []                # words holding code blocks run with do
        self.exprs = []                 # words holding blocks of one integer expression
        self.handler = False            # oc, whose on-change* changes what code assumes
        self.counter = 0
        self.deep = False               # recursion to the stack's limit

    def pick(self, *options):
        return self.r.choice(options)

    def chance(self, p):
        return self.r.random() < p

    def fresh(self, stem):
        self.counter += 1
        return f"{stem}{self.counter}"

    # Expressions ---------------------------------------------------------
    def integer(self, depth=0):
        r = self.r.random()
        if depth > 2 or r < 0.25:
            return str(self.r.randint(-2, 9))
        if r < 0.45:
            # v holds an integer, a function or an op! in turn
            return "v" if self.chance(0.1) else self.r.choice(self.ints)
        if r < 0.6 and self.funcs:
            return self.call(depth)
        if r < 0.75:
            # pl holds an op! that is replaced, or a value of another class
            return f"{self.integer(depth + 1)} {self.pick('+', '-', '*', '+', 'pl')} {self.integer(depth + 1)}"
        if r < 0.8:
            return f"({self.integer(depth + 1)})"
        if r < 0.86:
            # oo/p holds o, o2 or a copy in turn (a path through objects)
            return f"{self.pick('o', 'o', 'oo/p')}/{self.pick('x', 'y')}"
        if r < 0.9:
            return f"m/{self.pick('k1', 'k2')}"
        # natives and actions of two arguments whose second may be a call:
        # arguments held while another call answers
        op = self.pick("add", "subtract", "max", "min", "multiply")
        return f"{op} {self.integer(depth + 1)} {self.integer(depth + 1)}"

    def call(self, depth):
        name, arity = self.r.choice(self.funcs)
        args = " ".join(self.integer(depth + 1) for _ in range(arity))
        return f"{name} {args}".strip()

    def operand(self, depth):
        # an operator's left operand is the whole expression before it:
        # compound ones go in parens so that comparisons compare integers
        text = self.integer(depth)
        return f"({text})" if " " in text else text

    def condition(self, depth=0):
        r = self.r.random()
        if r < 0.5:
            # lt holds a comparison's op! that is replaced, or another value
            return f"{self.operand(depth + 1)} {self.pick('<', '>', '=', '<>', '<=', 'lt')} {self.operand(depth + 1)}"
        if r < 0.65:
            return f"{self.pick('even?', 'odd?')} {self.operand(depth + 1)}"
        if r < 0.75:
            return self.pick("true", "false", "none")
        if r < 0.85:
            return f"{self.pick('all', 'any')} [{self.condition(depth + 1)} {self.condition(depth + 1)}]"
        return f"not {self.condition(depth + 1)}"

    def value(self, depth=0):
        r = self.r.random()
        if r < 0.5:
            return self.integer(depth)
        if r < 0.6:
            return f"reduce [{self.integer(depth + 1)} {self.integer(depth + 1)}]"
        if r < 0.65 and self.loose:
            name, arity = self.r.choice(self.loose)
            return f"{name} {' '.join(self.integer(depth + 1) for _ in range(arity))}".strip()
        if r < 0.7 and (self.blocks or self.exprs):
            return f"do {self.r.choice(self.blocks + self.exprs)}"
        if r < 0.75:
            return "length? out"
        if r < 0.77:
            return f"either {self.condition(depth + 1)} [{self.integer(depth + 1)}] [{self.value(depth + 1)}]"
        if r < 0.8:
            return self.select(depth + 1, lambda: self.integer(depth + 1), lambda: self.value(depth + 1))
        if r < 0.85:
            # word keys, string keys of either case (put m "s" stores one)
            return "select m " + self.pick("'k1", "'k2", "'k3", '"s"', '"S"', '"^(FF)s"', '"^(178)S"')
        if r < 0.9:
            return f"pick out {self.integer(depth + 1)}"
        if r < 0.95:
            return self.condition(depth)
        return "copy/part out 2"

    def select(self, depth, first, other):
        # case (its last condition true or not: none where none holds) or
        # switch of integer keys, two sharing a block, one with no block
        # after it (none), in parens where an operator may follow
        if self.chance(0.5):
            last = self.pick("true", self.condition(depth))
            return f"(case [{self.condition(depth)} [{first()}] {last} [{other()}]])"
        keys = self.r.sample(range(-1, 6), 4)
        return f"(switch {self.operand(depth)} [{keys[0]} [{first()}] {keys[1]} {keys[2]} [{other()}] {keys[3]}])"

    # Statements ----------------------------------------------------------
    def body(self, depth, in_loop=False, in_func=False, count=None):
        n = count if count is not None else self.r.randint(1, 3)
        return " ".join(self.statement(depth, in_loop, in_func) for _ in range(n))

    def statement(self, depth, in_loop=False, in_func=False):
        r = self.r.random()
        if depth > 3:
            r = self.r.random() * 0.35
        if r < 0.12:
            return f"{self.r.choice(self.ints)}: {self.integer()}"
        if r < 0.18:
            w = self.r.choice(self.ints)
            return f"{w}: {w} {self.pick('+', '-')} {self.r.randint(1, 3)}"
        if r < 0.26:
            return f"append out {self.value()}"
        if r < 0.3:
            return f"show {self.value()}"
        if r < 0.33:
            return f"o/{self.pick('x', 'y')}: {self.integer()}"
        if r < 0.36:
            return f"put m '{self.pick('k1', 'k2')} {self.integer()}"
        if r < 0.39:
            # predicates starting a statement, their values of any type
            return self.pick(f"zero? {self.value()}", f"not {self.value()}", "empty? out",
                             f"same? out {self.pick('out', 'm')}", f"type? {self.value()}")
        if r < 0.5:
            return self.loop(depth + 1, in_func)
        if r < 0.58:
            kind = self.pick("if", "unless", "either")
            # a condition assigned to a word (an integer one of the words
            # that hold one, which the branches may read)
            condition = self.condition() if self.chance(0.7) else \
                self.pick(f"{self.r.choice(self.ints)}: {self.integer()}", f"cv: {self.condition()}")
            if kind == "either":
                if self.chance(0.3):  # branches with effects and exits
                    return self.select(depth + 1, lambda: self.body(depth + 1, in_loop, in_func),
                                       lambda: self.body(depth + 1, in_loop, in_func))[1:-1]
                return (f"either {condition} [{self.body(depth + 1, in_loop, in_func)}] "
                        f"[{self.body(depth + 1, in_loop, in_func)}]")
            return f"{kind} {condition} [{self.body(depth + 1, in_loop, in_func)}]"
        if r < 0.66 and in_loop:
            exit_ = self.pick("break", "continue", f"break/return {self.value()}")
            return f"if {self.condition()} [{exit_}]"
        if r < 0.7 and in_func:
            return f"if {self.condition()} [{self.pick('return ' + self.integer(), 'exit')}]"
        if r < 0.74:
            return f"append out catch [{self.body(depth + 1, in_loop, in_func)} if {self.condition()} [throw {self.integer()}] 0]"
        if r < 0.78:
            return f"append out attempt [{self.body(depth + 1, in_loop, in_func)} {self.integer()}]"
        if r < 0.82 and self.funcs:
            return self.redefine()
        if r < 0.88 and self.blocks:
            return self.change_block()
        if r < 0.9 and self.chance(0.6):
            if self.handler and self.chance(0.3):
                return f"oc/x: {self.integer()}"
            return self.change_assumption()
        if r < 0.92:
            if self.chance(0.5):
                return f"show {self.value()}"
            # natives called through paths of refinements, compose with a
            # block written among its values
            return self.pick(f"append/only out reduce [{self.integer()}]",
                             f"append/dup out {self.integer()} 2",
                             f"cp: copy/part out {self.r.randint(0, 3)}",
                             f"append out length? compose [{self.integer()} [({self.integer()})] ({self.integer()})]")
        if r < 0.95:
            # o given another object: a copy with its own context, or o2 in
            # turn (the paths through o were bound to the other one)
            if self.chance(0.3):
                return self.pick("set [o o2] reduce [o2 o]", "oo/p: o2", "oo/p: o", "oo/p: 5")
            if self.chance(0.25):
                # a prototype's method in an object made from it: its body
                # (a nested block too) bound to the new object alone
                return (f"pm: make make object! [x: 1 f: func [d] [x: x + d [x]] g: does [self]] "
                        f"[x: {self.integer()}] append out reduce [do pm/f {self.integer()} same? pm pm/g]")
            return f"o: make o [{self.pick('x', 'y')}: {self.integer()}]"
        return f"append out {self.call(depth) if self.funcs else self.integer()}"

    def plain_step(self):
        # what a loop block's program runs as flat steps: integer
        # assignments, fields, lone values and calls of words and literals
        w = self.r.choice(self.ints)
        r = self.r.randrange(7)
        if r == 0:
            return f"{w}: {w} {self.pick('+', '-')} {self.r.randint(1, 3)}"
        if r == 1:
            return f"{w}: {self.r.choice(self.ints)} {self.pick('+', '-', '*')} {self.r.randint(0, 3)}"
        if r == 2:
            return f"o/{self.pick('x', 'y')}: o/{self.pick('x', 'y')} + 1"
        if r == 3:
            return f"{w}: o/{self.pick('x', 'y')}"
        if r == 4:
            return self.pick("length? out", "length? [1 2]", f"{w}")
        if r == 5 and self.funcs:
            name, arity = self.r.choice(self.funcs)
            return f"{name} {' '.join(self.pick(w, str(self.r.randint(0, 3))) for _ in range(arity))}".strip()
        if r == 6 and self.chance(0.3):
            return f"{w}: {w} pl {self.r.randint(0, 3)}"
        return f"{w}: {self.pick('max', 'min', 'add')} {w} {self.r.randint(0, 3)}"

    def plain_body(self, counter, limit):
        steps = [self.plain_step() for _ in range(self.r.randint(1, 3))]
        if self.chance(0.3):
            steps.insert(self.r.randrange(len(steps) + 1),
                         f"if {counter} = {self.r.randint(1, limit)} [{self.pick('break', 'break/return 9', 'continue')}]")
        if self.chance(0.15):
            steps.insert(self.r.randrange(len(steps) + 1),
                         f"if {counter} = {self.r.randint(1, limit)} [{self.change_assumption()}]")
        return " ".join(steps)

    def flat_steps(self, counter=None, limit=0):
        # what a loop's block runs as flat steps when nothing in it runs
        # code: integer stores of words and literals, parens, either, the
        # counter's lone break or continue
        steps = []
        for _ in range(self.r.randint(1, 3)):
            w, v = self.r.choice(self.ints), self.r.choice(self.ints)
            r = self.r.randrange(6)
            if r == 0:
                steps.append(f"{w}: {w} {self.pick('+', '-')} {self.r.randint(1, 3)}")
            elif r == 1:
                steps.append(f"{w}: {v} {self.pick('+', '-', '*')} {self.pick(str(self.r.randint(0, 2)), w)}")
            elif r == 2:
                steps.append(f"{w}: ({v} % {self.r.randint(1, 4)}) + {self.pick(w, '1')}")
            elif r == 3:
                steps.append(f"{w}: either {v} < {self.r.randint(0, 6)} [{v}] [{self.r.randint(0, 3)}]")
            elif r == 4:
                steps.append(f"{w}: {self.pick(v, str(self.r.randint(0, 9)))}")
            else:
                steps.append(f"if {v} > {self.r.randint(20, 60)} [{self.pick('break', 'continue')}]")
        if counter and self.chance(0.5):
            test = f"{counter} {self.pick('=', '<', '>')} {self.r.randint(1, limit)}"
            exit_ = f"{self.pick('if', 'unless')} {test} [{self.pick('break', 'continue')}]"
            steps.insert(self.r.randrange(len(steps) + 1), exit_)
        return " ".join(steps)

    def loop(self, depth, in_func):
        n = self.r.randint(3, 6)
        kind = self.r.randrange(10)
        if kind == 9:
            # a loop whose block runs no code, a while of literal blocks in it
            w, k, n = self.fresh("c"), self.r.randint(1, 4), n + 2  # turns enough to compile
            head = self.pick(f"loop {n}", f"repeat {self.fresh('c')} {n}", f"show loop {n}")
            inner = f"{w}: 0 while [{w} < {k}] [{w}: {w} + 1 {self.flat_steps(w, k)}]"
            return f"{head} [{self.flat_steps()} {inner} {self.flat_steps()}]"
        inner = self.body(depth, True, in_func)
        c = self.fresh("c")
        if kind == 0:
            return f"loop {n} [{inner}]"
        if kind == 1:
            return f"repeat {c} {n} [{inner} append out {c}]"
        if kind == 2:
            return f"{c}: 0 while [{c} < {n}] [{c}: {c} + 1 {inner}]"
        if kind == 3:
            # a continue skips the test at the end: the counter is tested again
            return f"{c}: 0 until [{c}: {c} + 1 if {c} < {n} [{inner}] {c} >= {n}]"
        if kind == 4:
            return f"{c}: 0 forever [{c}: {c} + 1 if {c} > {n} [break] {inner}]"
        if kind == 5:
            items = " ".join(str(self.r.randint(0, 9)) for _ in range(n))
            return f"foreach {c} [{items}] [{inner} append out {c}]"
        if kind == 6:
            # a loop's own value, shown: the last expression of a block run
            # again and again
            return f"show {self.pick('loop', 'repeat ' + c)} {n} [{inner}]"
        if kind == 8 and self.chance(0.5):
            # a block run by do often enough to run from its program
            return f"loop {n + 8} [do [{inner}]]"
        # a block whose last expression is a while, run several times
        w = self.fresh("c")
        k = self.r.randint(1, 3)
        if kind == 7:
            return (f"loop {n} [show do [{w}: 0 while [{w} < {k}] "
                    f"[{w}: {w} + 1 {inner} {self.integer()}]]]")
        return f"loop {n} [show do [{w}: 0 while [{w} < {k}] [{w}: {w} + 1 {self.plain_body(w, k)}]]]"

    def function(self):
        name = self.fresh("f")
        arity = self.r.randint(0, 2)
        kind = self.r.randrange(5)
        recursive = kind == 2 and arity >= 1
        # a recursion's depth argument n is assigned by nothing
        params = (["n", "p"] if recursive else ["p", "q"])[:arity]
        saved = self.ints
        self.ints = saved + params[1:] if recursive else saved + params
        if kind == 0:
            # the body is one expression: an answered call
            body = f"{self.integer(1)}"
        elif kind == 1:
            body = f"{self.body(2, in_func=True)} {self.integer(1)}"
        elif recursive:
            body = (f"either n <= 0 [{self.integer(2)}] "
                    f"[{self.body(3, in_func=True, count=1)} {self.pick('n +', 'n *', '1 +')} {name} min 5 n - 1 {'p' if arity == 2 else ''}]")
        else:
            body = f"{self.body(2, in_func=True)} {self.integer(1)}"
        self.ints = saved
        spec = " ".join(params)
        line = f"{name}: func [{spec}] [{body}]"
        self.funcs.append((name, arity))
        # call it at once, twice: its body then compiles for the later calls
        args = " ".join(str(self.r.randint(0, 4)) for _ in range(arity))
        return f"{line} show try [{name} {args}] show try [{name} {args}]"

    def plain_integer(self, params, depth=0):
        # the integers of a body that may compile: literals, arguments,
        # words (v and pl among them), o's fields and integer operators
        r = self.r.random()
        if depth > 2 or r < 0.3:
            return str(self.r.randint(-2, 9))
        if r < 0.6:
            return self.r.choice(params + ["a", "b", "v"] if params else ["a", "b", "v"])
        if r < 0.63:
            return f"{self.pick('o', 'o', 'oo/p')}/{self.pick('x', 'y')}"
        if r < 0.65:
            return f"m/{self.pick('k1', 'k2')}"
        if r < 0.68:
            return self.pick(f"(case [{self.plain_integer(params, depth + 1)} < {self.plain_integer(params, depth + 1)} "
                             f"[{self.plain_integer(params, depth + 1)}] true [{self.plain_integer(params, depth + 1)}]])",
                             f"(any [switch {self.plain_integer(params, depth + 1)} [1 [{self.plain_integer(params, depth + 1)}] "
                             f"2 3 [{self.plain_integer(params, depth + 1)}]] 0])")
        if r < 0.9:
            op = self.pick("+", "-", "*", "+", "pl", "pf")
            return f"{self.plain_integer(params, depth + 1)} {op} {self.plain_integer(params, depth + 1)}"
        if r < 0.95:
            return f"({self.plain_integer(params, depth + 1)})"
        # a number's action, answered without its frame
        return f"({self.pick('negate', 'absolute')} {self.plain_integer(params, depth + 1)})"

    def effect(self, params, targets):
        # a statement of the compiled subset with an effect: a store of an
        # integer operation into one of targets, a native's or action's call
        r = self.r.random()
        value = self.plain_integer(params)
        w = self.r.choice(targets)
        if r < 0.3:
            return f"{w}: {value}"
        if r < 0.35:
            # stores of a field, through in, and of an action's answer whole
            return self.pick(f"o/{self.pick('x', 'y')}: {value}", f"set in o '{self.pick('x', 'y')} {value}",
                             f"{w}: {self.pick('length? out', 'index? out', 'pick out 1')}")
        if r < 0.45:
            return f"{w}: {w} % {self.pick('3', '7', '-2', 'b')}"
        if r < 0.55:
            return f"append out {value}"
        if r < 0.6:
            # actions answered without their frames as operands, and a word
            # after an argument that may hold an op! (pl)
            answer = self.pick("length? out", f"pick out {self.plain_integer(params)}", "index? out")
            return f"{w}: {w} + {self.pick(answer, '(' + answer + ')')}"
        if r < 0.65:
            # calls inside a native's argument take the cells above the top
            if self.funcs and self.chance(0.4):
                return f"append out ({self.call(2)}) + ({self.call(2)})"
            return self.pick(f"append out {w} pl {self.r.randint(0, 3)}", 'append out "ab"', "append out [1 2]",
                             f"append out reduce [{value} {w}]")
        if r < 0.75:
            # keys m holds, keys it lacks (an argument's integer, each a
            # new key), a string key, a word key put first here
            key = self.pick("'k1", "'k2", "'k3", '"s"', '"^(FF)S"', self.plain_integer(params))
            return f"put m {key} {value}"
        return f"{w}: {self.pick('add', 'max', 'multiply')} {value} {self.plain_integer(params)}"

    def plain_function(self):
        # a body of assignments (to its arguments and to globals) and calls
        # of natives and actions: each statement an effect, then a guard of
        # the next that may fail after it (a type, an overflow, an operator
        # or a callable changed by the statement before)
        name = self.fresh("f")
        arity = self.r.randint(0, 2)
        params = ["p", "q"][:arity]
        statements = []
        for _ in range(self.r.randint(1, 4)):
            r = self.r.random()
            if r < 0.8:
                statements.append(self.effect(params, params + ["a", "b"]))
            elif r < 0.9:
                statements.append(self.action())
            elif r < 0.95 and params:
                # a store into an argument inside the condition
                w = self.r.choice(params)
                statements.append(f"if ({w}: {self.plain_integer(params)}) > {self.r.randint(0, 5)} "
                                  f"[{self.plain_integer(params)}]")
            else:
                statements.append(f"either {self.plain_integer(params)} < {self.plain_integer(params)} "
                                  f"[{self.plain_integer(params)}] [{self.plain_integer(params)}]")
        body = " ".join(statements + [self.plain_integer(params)])
        self.funcs.append((name, arity))
        args = " ".join(str(self.r.randint(0, 4)) for _ in range(arity))
        return f"{name}: func [{' '.join(params)}] [{body}] loop 3 [show try [{name} {args}]]"

    def return_function(self):
        # a body without effects that leaves through return: last, or in a
        # branch before its value
        name = self.fresh("r")
        params = ["p", "q"][:self.r.randint(1, 2)]
        x = [self.plain_integer(params) for _ in range(4)]
        body = self.pick(f"return {x[0]}", f"if {x[0]} < {x[1]} [return {x[2]}] {x[3]}",
                         f"either {x[0]} < {x[1]} [return {x[2]}] [{x[3]}]",
                         f"if {x[0]} > {x[1]} [return {x[2]}] return {x[3]}")
        self.funcs.append((name, len(params)))
        self.rfuncs.append((name, len(params)))
        args = " ".join(str(self.r.randint(0, 4)) for _ in params)
        return f"{name}: func [{' '.join(params)}] [{body}] loop 3 [show try [{name} {args}]]"

    def own_function(self):
        # a body whose only effects are stores into its own words (its
        # arguments and /local's), as statements, in a branch's block and
        # inside a condition, of values that may overflow or take another
        # type after them, and calls of other such bodies: it runs without
        # its frame, and a fall back runs it again from its start on the
        # values it was called with
        name = self.fresh("w")
        params = ["p", "q"][:self.r.randint(1, 2)]
        words = params + ["r", "s"]
        statements = [f"r: {self.r.randint(-2, 9)} s: {self.r.randint(-2, 9)}"] if self.chance(0.7) else []
        if self.chance(0.5):  # an argument changed before a guard that may fail, then read
            statements.append(f"{params[0]}: {params[0]} + {self.r.randint(1, 3)}")
        for _ in range(self.r.randint(1, 4)):
            k = self.r.random()
            w = self.r.choice(words)
            if k < 0.4:
                statements.append(f"{w}: {self.plain_integer(words)}")
            elif k < 0.6:
                statements.append(f"if {self.plain_integer(words)} > {self.r.randint(0, 5)} "
                                  f"[{w}: {self.plain_integer(words)} {self.r.choice(words)}: {w} * "
                                  f"{self.pick('1000', '65536', '-1', 'p')}]")
            elif k < 0.7:
                statements.append(f"if ({w}: {self.plain_integer(words)}) > {self.r.randint(0, 5)} "
                                  f"[{self.plain_integer(words)}]")
            elif k < 0.85 and self.ofuncs:
                callee, arity = self.r.choice(self.ofuncs)
                args = " ".join(self.plain_integer(words) for _ in range(arity))
                statements.append(f"{w}: {callee} {args}")
            else:
                statements.append(f"{w}: {w} * {self.pick(w, '65536', '1.5', 'none')}")
        body = " ".join(statements + [f"{params[0]} + {self.plain_integer(words)}"])
        self.funcs.append((name, len(params)))
        self.rfuncs.append((name, len(params)))
        self.ofuncs.append((name, len(params)))
        calls = []
        for _ in range(2):
            args = " ".join(str(self.pick(self.r.randint(0, 4), 65536, 2147483647, -3)) for _ in params)
            calls.append(f"show try [{name} {args}]")
        return f"{name}: func [{' '.join(params)} /local r s] [{body}] loop 3 [{' '.join(calls)}]"

    def method_loop(self):
        # methods called through a word holding an object (q/inc, q/add 3,
        # q/add/twice 2, q/move)
        # over objects made from one prototype and of another layout, their
        # bodies storing into their object's words; fields read and stored
        # through in (get in q 'y, set in q 'y v) in a function's body and a
        # loop's block; on one turn the method, a field, the object, in, get
        # or set changes (redefined, given a function, an op!, a string, an
        # overflowing integer, another object, none), or a collection runs
        name, t = self.fresh("mo"), self.fresh("t")
        n, turns = self.r.randint(3, 9), self.r.randint(6, 14)
        mf, mg = self.fresh("mf"), self.fresh("mg")
        w = self.pick("x", "y")
        change = self.pick(
            f"{name}/inc: func [] [x: x * 2]", f"ms/2/inc: does [{name}/x: 7]", "ms/1/k: \"a\"",
            "ms/1/inc: make op! :add", "ms/2/k: 2147483647", "ms/3: 5", "ms/2: make object! [x: 0 y: 0]",
            "ms/1/x: none", "recycle none", f"in: func [o w] [qin {name} w]", "get: func [w] [5]",
            "set: func [w v] [qset w v * 2]", "unset in ms/1 'y", f"ms/2: make {name} [q: 0]",
            f"ms/1/y: :{self.pick('add', 'negate')}", f"{mf}: func [o] [o/x]")
        body = self.pick(f"set in o '{w} (get in o '{w}) + 1 o/x",
                         f"set in o '{w} o/k + get in o '{w}",
                         f"o/y: o/y + 1 set in o 'x (get in o 'x) + o/k get in o 'x")
        # a method storing two of its object's fields (q/move), fields read
        # and stored through a path over the objects (q/x, q/y: ...)
        call = self.pick("q/inc", "q/add 3", "q/add/twice 2", f"q/inc {mf} q", f"a: a + {mf} q", f"set in q '{w} (get in q '{w}) + 1",
                         "q/move", "q/move q/inc", "a: a + q/x + q/y", f"q/{w}: q/{w} + q/k", "q/move a: a + q/x")
        # sometimes an object of another layout among them, with methods of its
        # own, or one whose move calls a function (the others' call none)
        other = self.pick("", "", " make object! [k: 4 y: 1 x: 2 inc: does [x: x + k] add: func [d /twice] [y: y + d] move: does [y: y + k x: x + y]]",
                          f" make {name} [move: does [x: x + {mf} self y: y + k]]")
        loop = f"repeat {t} {turns} [foreach q ms [{call}] if {t} = {self.r.randint(1, turns)} [{change}]]"
        if self.chance(0.4):
            loop = f"{mg}: func [ms /local q] [{loop}] {mg} ms"
        return (f"qin: :in qget: :get qset: :set "
                f"{name}: make object! [x: 0 y: 0 k: 1 inc: func [] [x: x + k if x > {n} [x: x - {n} y: y + 1]] "
                f"add: func [d /twice] [x: x + d if twice [x: x + d] x] move: does [x: x + k y: y + x]] "
                f"ms: reduce [{name} make {name} [k: 2] make {name} [z: 0 k: 3]{other}] {mf}: func [o] [{body}] "
                f"show try [{loop}] in: :qin get: :qget set: :qset "
                f"show try [reduce [ms/1/x ms/1/y ms/2/x ms/2/y ms/3/x ms/3/y]]")

    def method_recursion(self):
        # a method called at every level of a recursion (q/inc, q/add n, a
        # store of q/get, alone or as an operator's left or right operand,
        # an if's condition, q/bump/twice n, two in a row, a store of the
        # function q/fn answers, the same one or another, an append of
        # q/get to a string or a block) from a body that
        # runs without its frame: on one call (a count nothing else
        # assigns) the object, the method or its field changes, from the
        # body (framing it) or from inside the method (redefining itself,
        # given effects), or a collection runs; then called from a loop
        name, f, c = self.fresh("mr"), self.fresh("rf"), self.fresh("rc")
        at = self.r.randint(1, 80)
        change = self.pick(
            f"{name}/inc: does [x: x * 2]", f"{name}/x: \"a\"", f"{name}/x: 2147483647",
            f"{name}: make {name} [x: 100]", f"{name}/inc: 5", f"{name}/add: func [d e] [x: d]",
            "recycle", f"{name}/inc: does [append out x x: x + 1]", f"{name}/x: none",
            f"{name}/get: does [x: x + 1 1.5]", f"{name}/get: does [x: x + 1 \"s\"]",
            f"{name}/fn: does [:subtract]", f"{name}/fn: does [x: x + 1]",
            f"{name}: make object! [x: 0 inc: does [x: x - 1] add: func [d] [x: x - d] get: does [x] "
            f"bump: func [d /twice] [x: d]]")
        # the object held by the global word, or passed down as an argument
        held = self.pick(name, name, "q")
        fv, st = self.fresh("fv"), self.fresh("st")
        call = self.pick(f"{held}/inc", f"{held}/add n", f"v: {held}/get", f"{held}/bump/twice n",
                         f"{held}/inc {held}/add 2", f"v: 1 + {held}/get", f"v: 2 * {held}/add n",
                         f"if {held}/get > 3 [v: n]", f"either {held}/add 1 [v: n] [v: 0]",
                         f"v: {held}/get + 1", f"v: {held}/add n * 2 - 1", f"{held}/get - n",
                         f"v: {held}/get + {held}/get", f"{fv}: {held}/fn", f"{fv}: {held}/fn {held}/inc",
                         f"append {st} {held}/get", f"clear {st} append {st} {held}/get", f"append out {held}/get")
        step = f"{c}: {c} + 1 if {c} = {at} [{change}]"
        inside = self.chance(0.4)
        passed = " q" if held == "q" else ""
        body = f"{call} either n < 2 [n] [({f} n - 1{passed}) + ({f} n - 2{passed})]"
        if not inside:
            body = f"{step} {body}"
        inc = f"x: x + 1{' ' + step if inside else ''}"
        given = f" {name}" if held == "q" else ""
        fn = self.pick("[:add]", "[either odd? x [:add] [:subtract]]")
        return (f"{c}: 0 {st}: copy \"\" {name}: make object! [x: 0 inc: does [{inc}] add: func [d] [x: x + d] get: does [x] "
                f"bump: func [d /twice] [x: x + d if twice [x: x + d]] fn: does {fn}] {f}: func [n{passed}] [{body}] "
                f"show try [reduce [{f} {self.r.randint(4, 9)}{given} {name}/x]] "
                f"show try [loop 3 [{f} 3{given}] reduce [{c} {name}/x]] show out clear out show {st}")

    def flat_loop(self):
        # a loop at the top level whose statements all run as flat steps:
        # stores of integer operations into globals and o's fields, puts of
        # keys m holds, and branches of one such statement whose condition
        # turns on a count of the turns (t, which nothing else assigns) or
        # a word's truth; a store of another type or an overflow on some
        # turn sends the statement to the general path
        t = self.fresh("t")
        n = self.r.randint(8, 16)
        ints = ["a", "b", t]

        # a helper whose body runs without its frame and stores nothing
        # outside it (its calls stay among the flat steps), or one that
        # does (a global's store) or raises on some values
        helper = self.pick("hq: func [x] [x + 1]", "hq: func [x [integer!]] [x * 2]",
                           "hq: func [x] [either x > 5 [x - 1] [x + 2]]", "hq: func [x] [hq2 x] hq2: func [y] [y % 4]",
                           "hq: func [x] [hv: x x + 3]", "hq: func [x] [10 / x]",
                           "hq: func [x] [pick [1 2 3] x]")

        def store():
            k = self.r.random()
            w = self.pick("a", "b")
            if k < 0.12:
                return f"{w}: hq {self.pick('a', 'b', t, 'o/x')}"
            if k < 0.4:
                return f"{w}: {self.pick('a', 'b', t)} {self.pick('+', '-', '*', '%', '/')} {self.pick('a', 'b', t, '3', '-2', '65536', '0.5')}"
            if k < 0.55:
                return f"o/{self.pick('x', 'y')}: {self.pick('a', 'b', t, 'o/x')} + {self.r.randint(0, 3)}"
            if k < 0.7:
                return f"put m '{self.pick('k1', 'k2')} {self.pick('a', 'b', t)}"
            if k < 0.8:
                return f"{w}: {self.pick('2.5', 'none', '5', 'v', 'o/y')}"
            return f"{w}: {self.r.randint(-3, 9)}"

        statements = [f"{t}: {t} + 1"]
        for _ in range(self.r.randint(1, 4)):
            if self.chance(0.6):
                cond = self.pick(f"{t} {self.pick('<', '>', '=', '<>', '<=', '>=')} {self.r.randint(3, n)}",
                                 f"{self.pick(*ints)} {self.pick('<', '>', '=')} {self.pick(*ints)}", "v", "a")
                statements.append(f"{self.pick('if', 'if', 'unless')} {cond} [{store()}]")
            else:
                statements.append(store())
        head = self.pick(f"loop {n}", f"repeat {self.fresh('c')} {n}")
        return (f"{helper} hv: 0 {t}: 0 show try [{head} [{' '.join(statements)}]] "
                f"show reduce [{t} a b o/x o/y m/k1 m/k2 hv]")

    def compiled_loop(self):
        # a loop at the top level whose block compiles: stores of integer
        # operations into globals, calls of natives and actions and of
        # bodies that return, and code run through do or a port's actor
        # that changes what the program assumes, or leaves the loop, on one
        # turn; t counts the turns, and nothing else assigns it; a foreach's
        # words over values that are mostly integers
        t, c, d = self.fresh("t"), self.fresh("c"), self.fresh("c")
        n = self.r.randint(6, 12)
        kind = self.r.randrange(4)
        params = [] if kind == 0 else [c] if kind < 3 else [c, d]
        pre = [f"{t}: 0"]
        statements = [f"{t}: {t} + 1"]
        for _ in range(self.r.randint(1, 4)):
            r = self.r.random()
            if r < 0.15 and self.rfuncs:
                callee, arity = self.r.choice(self.rfuncs)
                call = f"{callee} {' '.join(self.plain_integer(params) for _ in range(arity))}"
                w = self.pick("a", "b")
                statements.append(self.pick(f"{w}: {call}", f"{w}: {self.plain_integer(params)} + {call}"))
            elif r < 0.2 and self.efuncs:
                # a call of a body with effects, made in its frame
                callee, arity = self.r.choice(self.efuncs)
                args = " ".join([str(self.r.randint(0, 2))] + [self.plain_integer(params) for _ in range(arity - 1)])
                statements.append(self.pick(f"{callee} {args}", f"{self.pick('a', 'b')}: {callee} {args}"))
            elif r < 0.27:
                # a native's or action's call with its frame as an
                # operator's right operand: an error in it, code it runs
                # that changes what the program assumes
                w = self.pick("a", "b")
                call = self.pick(f"to integer! {self.pick('form ' + self.plain_integer(params), '{7}', 'a', '[]')}",
                                 f"do [{self.plain_integer(params)}]", f"do [{self.change_assumption()} 1]",
                                 f"absolute {self.plain_integer(params)}", "length? copy out",
                                 # made in a frame of its own: one that raises
                                 f"length? {self.pick('form', 'mold')} {self.plain_integer(params)}",
                                 f"to integer! {self.pick('{7}', '{x}', 'none', 'to string! a')}")
                # or a store's whole value
                statements.append(self.pick(f"{w}: {self.plain_integer(params)} {self.pick('+', '-', '*', 'pl')} {call}",
                                            f"{w} {self.pick('+', '<')} {call}", f"{w}: {call}"))
            elif r < 0.52:
                statements.append(self.effect(params, ["a", "b"]))
            elif r < 0.65:
                # a branch of one statement with an effect: its condition a
                # comparison or a word's truth
                rule_end = self.pick('";"', '"; "', "end")
                cond = self.pick(f"{self.plain_integer(params)} {self.pick('<', '>', '=', '<>', '<=', '>=')} "
                                 f"{self.plain_integer(params)}", "v", "a",
                                 f"{t} {self.pick('<', '>', '=', '<>', '<=', '>=')} {self.r.randint(4, n)}",
                                 # a native's call with its frame, and one answered without it
                                 f"parse reduce [{self.plain_integer(params)}] [{self.pick('integer!', '2', 'none')}]",
                                 f"find [1 2 3] {self.plain_integer(params)}",
                                 # text parsed with strings and a charset, and a map's text keys
                                 f'parse rejoin ["x" {self.plain_integer(params)} ";"] ["X" copy s some dg {rule_end}]',
                                 f"select m form {self.plain_integer(params)}")
                inner = self.pick(self.effect(params, ["a", "b"]), f"o/{self.pick('x', 'y')}: {self.plain_integer(params)}")
                statements.append(f"{self.pick('if', 'if', 'unless')} {cond} [{inner}]")
            elif r < 0.72:
                statements.append(self.pick(f"o/{self.pick('x', 'y')}: {self.plain_integer(params)}",
                                            f"put m form {self.plain_integer(params)} {self.plain_integer(params)}"))
            else:
                code = self.fresh("chg")
                pre.append(f"{code}: [if {t} = {self.r.randint(2, n)} [{self.change_assumption()}]]")
                statements.append(f"{self.pick('do', 'insert hook')} {code}")
        if self.chance(0.3):
            code = self.fresh("ex")
            exit_ = self.pick("break", "continue", f"break/return {self.r.randint(0, 9)}")
            pre.append(f"{code}: [if {t} = {self.r.randint(2, n)} [{exit_}]]")
            statements.insert(self.r.randrange(1, len(statements) + 1), f"do {code}")
        items = " ".join(self.pick(*[str(self.r.randint(-2, 9))] * 12, "2.5", "none", "(quote c)", ":add", "[]")
                         for _ in range(n * len(params)))
        head = (f"loop {n}" if kind == 0 else f"repeat {c} {n}" if kind == 1
                else f"foreach {c if kind == 2 else '[' + c + ' ' + d + ']'} reduce [{items}]")
        return f"{' '.join(pre)} show try [{head} [{' '.join(statements)}]] show {t}"
    def effect_statements(self, name, params, depth, count):
        # statements with effects: assignments, natives' calls, calls of
        # earlier such functions and of itself one level down (n, its first
        # argument, counts down and nothing assigns it), returns, and
        # branches holding the same
        out = []
        for _ in range(count):
            r = self.r.random()
            value = self.plain_integer(params)
            if r < 0.15:
                out.append(f"{self.r.choice(params[1:] + ['a', 'b'])}: {value}")
            elif r < 0.3:
                out.append(f"append out {value}")
            elif r < 0.5 and self.efuncs:
                callee, arity = self.r.choice(self.efuncs)
                args = " ".join([str(self.r.randint(0, 3))] + [self.plain_integer(params) for _ in range(arity - 1)])
                call = f"{callee} {args}"
                out.append(self.pick(call, f"{self.r.choice(params[1:] + ['a'])}: {call}"))
            elif r < 0.62:
                args = " ".join(["n - 1"] + [self.plain_integer(params) for _ in range(len(params) - 1)])
                call = f"{name} {args}"
                out.append(f"if n > 0 [{self.pick(call, 'a: ' + call, call + ' append out n')}]")
            elif r < 0.72:
                out.append(f"if {self.plain_integer(params)} {self.pick('<', '>', '=')} {value} "
                           f"[{self.pick('return ' + self.plain_integer(params), 'exit', 'append out 0 return n')}]")
            elif r < 0.85 and depth < 2:
                inner = self.effect_statements(name, params, depth + 1, self.r.randint(1, 2))
                other = self.effect_statements(name, params, depth + 1, 1)
                cond = f"{self.plain_integer(params)} < {value}"
                out.append(self.pick(f"if {cond} [{inner}]", f"either {cond} [{inner}] [{other}]",
                                     f"unless {cond} [{inner}]"))
            elif self.chance(0.5):
                # a native's or action's value stored: a pure call among
                # them, which may raise (a text that does not convert, a
                # part out of range), refined (copy/part of a text or a
                # block), or a trim or case change of the new series one
                # makes
                out.append(f"{self.pick('a', 'b')}: " + self.pick(
                    f"{self.pick('add', 'max', 'multiply')} {value} {self.plain_integer(params)}",
                    f"to integer! {self.pick('form ' + value, '{x}')}", f'copy/part "abcd" {value}', f"form {value}",
                    f"copy/part {self.pick('[1 2 3]', 'out')} {value}",
                    f"trim copy {self.pick('{ a b }', 'form ' + value)}",
                    f"{self.pick('uppercase', 'lowercase')} {self.pick('form', 'mold')} {value}"))
            elif self.chance(0.7):
                # an action answered without its frame, or not (a string
                # searched for another type's value, with a refinement:
                # made in its frame)
                series = self.pick('[1 2 3]', '"abcd"', 'out', '"aBcD"', 'ze', '"a^(FF)c^(100)"', '"x^(FF)d"')
                needle = self.pick(value, '"c"', '#"z"', '"Cd"', '"dx"', '""', '#"B"', '"^(178)"', '#"^(FF)"', '"^(FF)D"')
                find = self.pick('find', 'find', 'find', 'find/case', 'find/tail')
                out.append(f"{self.pick('a', 'b')}: {find} {series} {needle}")
            else:
                # a string or block cleared and filled as statements
                # (answered without their frames while nothing watches)
                # (or several in a row on one word, made as one change;
                # the word given another value)
                out.append(self.pick(self.pick(f'clear ze append ze {self.pick(chr(34) + "ab" + chr(34), "ze", value)}',
                                               f"clear zk append zk {value}", f"clear next zk append zk {value}",
                                               f'clear next ze append ze {self.pick(chr(34) + "^(E9)" + chr(34), value)}'),
                                     self.pick(f'clear ze append ze "ab" append ze {self.pick(value, chr(34) + "^(100)" + chr(34), "ze", "zd")}',
                                               f'append ze "x" clear ze append ze {self.pick(chr(34) + "cd" + chr(34), "zd")} append ze "y"',
                                               f'ze: {self.pick("copy [1]", "#{0102}", "copy {w^(100)}", "copy {xy}")}')))
        return " ".join(out)

    def effect_function(self):
        # a body with effects whose calls of others like it, and of itself,
        # run as compiled calls at any depth: a guard that fails deep down
        # resumes there, and an error raised there reports the frames of
        # every call between
        name = self.fresh("f")
        params = ["n", "p"][:self.r.randint(1, 2)]
        body = f"{self.effect_statements(name, params, 0, self.r.randint(1, 4))} {self.plain_integer(params)}"
        if self.chance(0.15):
            body = f"{body} {self.pick('n / 0', 'n + none', 'append n 1')}"
        self.efuncs.append((name, len(params)))
        args = " ".join(str(self.r.randint(0, 3)) for _ in params)
        return (f"ze: copy \"xy\" zk: copy [1 2] zd: {self.pick('{z}', '{^(E9)}', '5')} {name}: func [{' '.join(params)}] [{body}] "
                f"loop {self.pick(3, 3, 12)} [shows try [{name} {args}]] shows reduce [ze zk]")

    def loose_function(self):
        # a function whose body ends in a loop: its value is the loop's
        name = self.fresh("g")
        saved = self.ints
        self.ints = saved + ["p"]
        if self.chance(0.5):
            body = self.loop(2, True)
        else:
            c, k = self.fresh("c"), self.r.randint(1, 3)
            body = f"{c}: 0 while [{c} < {k}] [{c}: {c} + 1 {self.plain_body(c, k)}]"
        self.ints = saved
        self.loose.append((name, 1))
        return f"{name}: func [p] [{body}] loop 3 [show try [{name} 2] show try [t: {name} 1]]"

    def redefine(self, guarded=True):
        # a function calls only functions made before it, and so does what
        # replaces it: no call can come back to itself without end
        k = self.r.randrange(len(self.funcs))
        name, arity = self.funcs[k]
        params = " ".join(["p", "q"][:arity])
        saved, saved_funcs = self.ints, self.funcs
        self.ints, self.funcs = saved + ["p", "q"][:arity], self.funcs[:k]
        body = self.integer(1)
        self.ints, self.funcs = saved, saved_funcs
        others = [f for f in self.funcs[:k] if f[1] == arity]
        if others and self.chance(0.5):
            change = f"{name}: :{self.r.choice(others)[0]}"
        else:
            change = f"{name}: func [{params}] [{body}]"
        return f"if {self.condition()} [{change}]" if guarded else change

    def code_block(self):
        # the block is named only after its code is made: a block that ran
        # itself would never end
        name = self.fresh("blk")
        code = f"{self.body(2)} {self.integer()}"
        self.blocks.append(name)
        return f"{name}: [{code}] loop 3 [show try [do {name}]]"

    def change_block(self):
        name = self.r.choice(self.blocks)
        r = self.r.randrange(4)
        if r == 0:
            # words and literals only: a call could come back to the block
            w = self.r.choice(self.ints)
            return f"if 8 > length? {name} [append {name} [{w}: {w} + {self.r.randint(1, 3)}]]"
        if r == 1:
            return f"if 1 < length? {name} [remove back tail {name}]"
        if r == 2:
            return f"poke {name} length? {name} {self.r.randint(0, 9)}"
        return f"change back tail {name} [{self.r.choice(self.ints)} + 1]"

    def action(self):
        # one change of what compiled code assumes, safe to run from anywhere,
        # handlers included: it runs no code that could come back to it
        r = self.r.randrange(6)
        if r == 0 and self.chance(0.3):
            if self.chance(0.85):
                return f"lt: make op! :{self.pick('lesser?', 'greater?', 'equal?', 'not-equal?', 'lesser-or-equal?')}"
            return f"lt: {self.pick('none', 'true', str(self.r.randint(0, 5)))}"
        if r == 0 or (r == 3 and not self.exprs):
            k = self.r.random()
            if k < 0.75:
                return f"pl: make op! :{self.pick('add', 'subtract', 'multiply', 'max', 'min')}"
            if k < 0.9:
                return f"pl: func [p q] [{self.pick('p', 'q', 'p * q')}]"
            return f"pl: {self.r.randint(0, 5)}"
        if r == 1:
            k = self.r.random()
            if k < 0.45:
                return f"v: {self.r.randint(-2, 9)}"
            if k < 0.8:
                # no calls in its body: a function it called could read v
                return f"v: does [{self.pick('a', 'b', str(self.r.randint(0, 9)))} + {self.r.randint(0, 3)}]"
            if k < 0.9:
                return f"v: make op! :{self.pick('add', 'multiply')}"
            return f"v: :{self.pick('add', 'negate', 'abs')}"
        if r == 2:
            if self.funcs:
                return self.redefine(guarded=False)
            return f"o/{self.pick('x', 'y')}: does [{self.r.randint(0, 9)}]"
        if r == 3:
            return self.write_expr(self.r.choice(self.exprs))
        if r == 4:
            return f"o/{self.pick('x', 'y')}: {self.pick('does [' + str(self.r.randint(0, 9)) + ']', str(self.r.randint(0, 9)))}"
        return f"set '{self.pick('a', 'b')} {self.pick(str(self.r.randint(0, 9)), 'does [' + str(self.r.randint(0, 9)) + ']')}"

    def change_assumption(self):
        # the change made in place, by a port's actor, by a string given to
        # do, by an object's change handler, or a collection
        act = self.action()
        r = self.r.randrange(6)
        if r == 0:
            return f"insert hook [{act}]"
        if r == 1:
            return f'do "{act}"'
        if r == 2 and self.handler:
            return f"oc/x: {self.integer()}"
        if r == 3 and self.chance(0.3):
            # its answer counts what it freed, which differs under the stress
            return "recycle none"
        return act

    def write_expr(self, name):
        # every writer of a block's cells, on a block of one integer
        # expression: whatever it becomes runs no loop, so it ends
        other = self.r.choice(self.exprs)
        w = self.pick("a", "b", "v")
        lit = self.r.randint(0, 9)
        return self.pick(
            f"if 8 > length? {name} [append {name} [{self.pick('+', '*', 'pl')} {w}]]",
            f"if 8 > length? {name} [insert {name} [{lit} {self.pick('+', '-', 'pl')}]]",
            f"if 1 < length? {name} [remove {name}]",
            f"append clear {name} [{w} + {lit}]",
            f"reverse {name}",
            f"attempt [sort {name}]",
            f"swap {name} {other}",
            f"bind {name} {self.pick('ob', quote_word('out'))}",
            f"new-line {name} {self.pick('true', 'false')}",
            f"if 1 < length? {name} [take/last {name}]",
            f"poke {name} length? {name} {lit}",
            f"change {name} [{w}]",
            f"{name}/1: {lit}",
        )

    def expr_block(self):
        # a block of one integer expression, which may write its own cells
        # while it runs; a function made later may run it
        name = self.fresh("e")
        self.exprs.append(name)
        code = self.integer(1)
        if self.chance(0.5):
            code = f"{self.integer(2)} {self.write_expr(name)} {code}"
        return f"{name}: [{code}] loop 3 [show try [do {name}]]"

    def handler_object(self):
        # oc's change handler changes what code assumes: every oc/x: made
        # after it runs it; a function outside the object, so that its words
        # are not made the object's own
        self.handler = True
        acts = " ".join(self.action() for _ in range(self.r.randint(1, 2)))
        return f"hk: func [w old new] [{acts}] oc: make object! [x: 0 on-change*: :hk]"

    def key_site(self):
        # a select and a put whose key is written as a string (the site
        # remembers its hash), the string changed in place from the body
        # between runs: to another of its length (another case, a key the map
        # lacks or holds), longer, shorter
        ks, i, f = self.fresh("ks"), self.fresh("i"), self.fresh("fk")
        first = self.pick('"s"', '"k"', '"abcdefgh"', '"abcdefghi"')
        change = self.pick(f'change {ks} "S"', f'change {ks} "t"', f'change back tail {ks} "z"',
                           f'append {ks} "x"', f"take/last {ks}", "recycle none")
        n = self.r.randint(3, 6)
        value = self.pick("x", f"{i} * 10", "none")
        return (f"{ks}: copy {first} {f}: func [x] compose [kv: select m ({ks}) put m ({ks}) {value} "
                f"if x = {self.r.randint(2, n)} [{change}] kv] "
                f"show try [repeat {i} {n} [append out {f} {i}]] show out clear out")

    def parse_loop(self):
        # a parse in a function's body and in a loop's block, its rules
        # written there or a word's: rules that only read, run as a call
        # without effects, which gives up where they would have one (a
        # paren, a store, an edit, a collect) and where a rule raises; the
        # word's rules changed to such rules on one turn, a paren that
        # parses again, the same text through ZEL_SHORTCUTS=0
        t, rw, f = self.fresh("t"), self.fresh("pr"), self.fresh("pf")
        n = self.r.randint(6, 14)
        reads = ["[some dg]", '["x" some dg ";"]', '[thru ";" to end]', '[some dg | "x" to end]',
                 '[any [dg | "x" | ";"] end]', '[opt "x" 2 dg skip]', '[not "y" some [dg | "x"] ahead ";" skip]',
                 '[some dg end | "x" some dg ";"]', '[to dg some dg]']
        effects = ["[some dg (a: a + 1)]", '["x" copy s some dg to end]', "[p: some dg (b: index? p)]",
                   '["x" some dg thru]', '[collect [keep some [dg | "x"]] to end]', '[remove "x" to end]',
                   '[some [dg | "x"] (a: a + (either parse "12" [some dg] [1] [0]))]', '["x" insert "-" to end]',
                   "[set c skip to end]", '[if (t > 3) some dg]', "[some dg zz]"]
        first = self.r.choice(reads)
        changed = self.r.choice(effects + reads)
        text = self.pick(f'rejoin ["x" {t} ";"]', f"form {t}", '"x12;"', f'copy rejoin ["x" {t} ";"]', f"form {t} * 7")
        rules = self.pick(rw, rw, self.r.choice(reads), self.r.choice(effects))
        call_ = self.pick("parse", "parse", "parse/case")
        body = self.pick(f"{call_} s {rules}", f"either {call_} s {rules} [a: a + 1] [b: b + 1]",
                         f"v: {call_} s {rules}", f"a: a + 1 {call_} s {rules}")
        call = self.pick(f"{f} {text}", f"append out {f} {text}", f"append out try [{f} {text}]")
        site = self.pick(f"{call}", f"s: {text} {body}")
        return (f"{rw}: {first} {f}: func [s] [{body} ] {t}: 0 "
                f"show try [loop {n} [{t}: {t} + 1 if {t} = {self.r.randint(3, n)} [{rw}: {changed}] {site}]] "
                f"show {t} show reduce [a b]")

    def program(self):
        lines = ["a: 1 b: 2 out: copy [] o: make object! [x: 1 y: 2] m: make map! [k1 1 k2 2] "
                 "pl: make op! :add lt: make op! :lesser? pf: make op! func [p q] [p * 2 + q] v: 3 ob: make object! [a: 100 b: 200] "
                 "o2: make object! [x: 5 y: 6] oo: make object! [p: o] dg: charset \"0123456789-\""]
        for _ in range(self.r.randint(4, 10)):
            r = self.r.random()
            if r < 0.08:
                lines.append(self.expr_block())
            elif r < 0.12 and not self.handler:
                lines.append(self.handler_object())
            elif r < 0.25:
                k = self.r.random()
                lines.append(self.function() if k < 0.35 else self.plain_function() if k < 0.5
                             else self.return_function() if k < 0.65 else self.own_function() if k < 0.8
                             else self.effect_function())
            elif r < 0.35:
                lines.append(self.loose_function())
            elif r < 0.45:
                lines.append(self.code_block())
            elif r < 0.5:
                lines.append(self.compiled_loop())
            elif r < 0.55:
                lines.append(self.flat_loop())
            elif r < 0.6:
                lines.append(self.method_loop() if self.chance(0.6) else self.parse_loop())
            elif r < 0.9:
                # a statement run in a loop, and its results shown
                if self.chance(0.1):
                    lines.append(self.key_site())
                else:
                    lines.append(f"show try [{self.loop(1, False)}]")
            else:
                lines.append(f"show try [{self.statement(1)}]")
            if self.chance(0.5):
                lines.append("show out clear out")
        if self.chance(0.06):
            # recursion to the stack's limit, the call inside an expression:
            # the error's report must read the same whichever path ran
            self.deep = True
            saved = self.ints
            self.ints = saved + ["n"]
            call = f"(h {self.pick('n', 'n + 1', 'n - 1')})"
            shape = self.r.randrange(3)
            if shape == 0:
                expr = f"({call} + {self.operand(2)}) * {self.operand(2)}"
            elif shape == 1:
                expr = f"{self.pick('add', 'max', 'subtract')} {self.operand(2)} {call}"
            else:
                expr = f"{self.operand(2)} + {call}"
            lead = self.pick("", f"{self.integer(2)} ", f"{self.r.choice(self.ints)}: {self.integer(2)} ")
            self.ints = saved
            lines.append(f"h: func [n] [{lead}{expr}] show try [h 1]")
            if self.chance(0.5):
                # the same through bodies with effects, the call at a
                # statement's start or in its branch: the whole report
                call = self.pick("hh n + 1", "b: hh n + 1", "hh n + 1 a: a + 1", "(hh n + 1) + a", "a + hh n + 1",
                                 "b: a * (hh n + 1)")
                step = self.pick(f"if n > 0 [{call}]", f"either n < 0 [0] [{call}]", call)
                lead = self.pick("", "append out 0 clear out ", f"{self.pick('a', 'b')}: {self.integer(2)} ")
                lines.append(f"hh: func [n] [a: n {lead}{step} n] shows try [hh 1]")
        if self.chance(0.2):
            lines.append(self.method_recursion())
        lines.extend(Shapes(self.seed).lines())
        lines.append("show reduce [a b o/x o/y m/k1 m/k2] show out")
        if self.chance(0.1):
            lines.append(f"quit/return {self.r.randint(0, 5)}")
        return lines


class Shapes:
    """Lines of the shapes that broke the compiled bodies' guards, from a
    random stream of their own (the rest of a seed's program stays as it
    was): a function's local or argument given a callable or an op! by a
    block that a native runs, then called; a store inside an operand of a
    statement that reads the word before it; operator chains of thirty and
    more over values that are not integers; functions and operators
    redefined from an object's change handler while a compiled body runs;
    a call (a native running a block, a function with effects, a handler it
    sets off) giving the word that starts the next statement an op! or a
    function of another arity, in a body, a branch block and a loop block,
    the call a statement, a set-word's value or an if's condition. Each is
    run in a loop long enough to compile and run compiled."""

    RUNNERS = ["do [{}]", "catch [{}]", "loop 1 [{}]", "reduce [{}]", "if true [{}]", "attempt [{}]",
               "either true [{}] [0]", "all [{} true]", "do func [] [{}]"]
    CALLABLES = [":negate", "func [z] [z * 2]", ":abs", "does [7]", "5", "none"]

    def __init__(self, seed):
        self.r = random.Random(seed * 7919 + 13)
        self.n = 0
        # the draws of shapes added since, from a stream of their own: the
        # lines above stay as they were for every seed
        self.later = random.Random(seed * 104729 + 5)
        self.remakes = random.Random(seed * 15485863 + 7)

    def pick(self, *options):
        return self.r.choice(options)

    def fresh(self, stem):
        self.n += 1
        return f"{stem}z{self.n}"

    def lines(self):
        out = []
        for _ in range(self.r.randint(0, 3)):
            out.append(self.r.choice([self.given_callable, self.operand_store, self.chain, self.handler,
                                      self.next_word, self.nested, self.operand_call, self.framed_recursion,
                                      self.reads, self.shared_changes])())
        if self.later.random() < 0.3:
            out.append(self.branch_changes())
        if self.later.random() < 0.3:
            out.append(self.poke_changes())
        if self.later.random() < 0.3:
            out.append(self.insert_changes())
        if self.later.random() < 0.3:
            out.append(self.body_loops())
        if self.later.random() < 0.3:
            out.append(self.library_calls())
        if self.later.random() < 0.3:
            out.append(self.object_making())
        if self.later.random() < 0.3:
            out.append(self.deep_compares())
        if self.later.random() < 0.3:
            out.append(self.conditions())
        if self.later.random() < 0.3:
            out.append(self.standing_changes())
        if self.remakes.random() < 0.3:
            out.append(self.remade_functions())
        return out

    REMAKES = [("zm: func [d] [zs: zs + d + zi]", "zm 1 zm 2"),
               ("zm: func [d] compose [zs: zs + d + (zi)]", "zm 1"),
               ("set 'zm func [d] [zs: zs + (d * 2)]", "zm zi"),
               ("zm: either odd? zi [func [d] [zs: zs + d]] [func [d] [zs: zs - d]]", "zm zi zm 1"),
               ("zm: does [zs: zs + zi]", "zm zm"),
               ("zp: make op! func [a b] [a * 3 + b + zi]", "zs: zs + (zi zp 2)"),
               ("zm: func [d] [zm: func [d] [zs: zs + d] zs: zs + (d * 5)]", "zm zi zm 1")]

    def remade_functions(self):
        # A function (an op!) made anew and called at each turn of a loop,
        # or each call of a recursion's body, or at some of them (the last
        # one called at the others), long enough for the programs of the
        # loop's block and of the body to stop being checked at each turn
        # and to be checked again; at a turn the word given a plain value,
        # an error, a collection; the loop in a function with the word local.
        r = self.remakes
        f, turns, at = self.fresh("fm"), r.randint(5, 90), r.randint(1, 90)
        make, call = r.choice(self.REMAKES)
        when = r.choice(["", "", f"if zi < {at} ", f"if zi <> {at} ", "if odd? zi "])
        twist = r.choice(["", "", f"if zi = {at} [zm: 5] ", f"if zi = {at} [zq: 1 / 0] ",
                          f"if zi = {at} [recycle] "])
        body = f"{when}[{make}] {twist}{call}" if when else f"{make} {twist}{call}"
        host = r.choice([f"repeat zi {turns} [{body}]",
                         f"zi: 0 while [zi < {turns}] [zi: zi + 1 {body}]",
                         f"{f}: func [k /local zm] [repeat zi k [{body}]] {f} {turns}",
                         f"{f}: func [n] [zi: n {body} either n < 2 [n] [({f} n - 1) + ({f} n - 2)]] "
                         f"{f} {r.randint(3, 9)}"])
        return (f"zs: 0 zm: func [d] [zs: zs + 100] zp: make op! func [a b] [a - b] "
                f"show try [{host} zs] show zs")

    def body_loops(self):
        # A while, until, loop, repeat, foreach of one word or of two or
        # forall over a recursion's locals in its body (calling a function
        # without effects or one storing a global; the body framed or
        # not): break,
        # continue, return and throw in its turns; at a turn a
        # local given a float, a string or a function, a global stored each
        # turn, the word the condition calls redefined, an error, a
        # collection; the function called again and again.
        r = self.later
        f, turns, k, at = self.fresh("fl"), r.randint(3, 5), r.randint(0, 4), r.randint(1, 4)
        twist = r.choice(["", "", f"if zi3 = {at} [zl: 1.5] ", f'if zi3 = {at} [zl: "s"] ',
                          f"if zi3 = {at} [zl: :negate] ", f"if zi3 = {at} [break] ", f"if zi3 = {at} [continue] ",
                          f"if zi3 = {at} [return n] ", f"if zi3 = {at} [throw n] ", f"if zi3 = {at} [zq: 1 / 0] ",
                          f"if zi3 = {at} [recycle] ", f"if zi3 = {at} [zlt: :greater?] ", "zg3: zg3 + zi3 "])
        step = r.choice(["zl: zl + zi3 ", "zl: zl * 2 ", "zl: zl - 1 ", "", "zl: zl + zid3 zi3 ",
                         "zl: zl + zfg3 zi3 "])
        series = r.choice(["[1 2 3 4]", "[1 2 3 4 5]", "[]", "[1 2.5 3 4]", "next [0 1 2 3]", "reduce [1 2 :add 4]",
                           '"abcd"', '"a\u00e9\u2713"'])
        loop = r.choice([f"zi3: 0 while [zlt zi3 {k}] [zi3: zi3 + 1 {step}{twist}]",
                         f"zi3: 0 while [zi3 < {k}] [zi3: zi3 + 1 {step}{twist}]",
                         f"zi3: 0 until [zi3: zi3 + 1 {step}{twist}zi3 >= {k}]",
                         f"zi3: 0 loop {k} [zi3: zi3 + 1 {step}{twist}]",
                         f"repeat zi3 {k} [{step}{twist}]",
                         f"zi3: 0 loop n [zi3: zi3 + 1 {step}{twist}]",
                         f"foreach zi3 {series} [{step}{twist}]",
                         f"foreach [zi3 zl] {series} [{step}{twist}]",
                         f"zb3: {series} forall zb3 [zi3: first zb3 {step}{twist}]"])
        value = r.choice(["zl", "zi3", "n"])
        framed = r.choice(["", 'prin "" '])  # a body that runs framed
        return (f"zg3: 0 zlt: :lesser? zid3: func [x] [x] zfg3: func [x] [zg3: zg3 + 1 x] "
                f"{f}: func [n /local zl zi3 zb3] [{framed}zl: 1 {loop} "
                f"either n < 2 [{value}] [({f} n - 1) + ({f} n - 2)]] "
                f"show try [zr: copy [] repeat zi {turns} [append/only zr catch [try [{f} zi + 2]]] zr] show zg3 "
                f"zlt: :lesser? show try [{f} 4]")

    LIBRARY_VALUES = ['"ab"', "3", "2.5", "[1 2]", "'w", "none", "#\"c\"", "<t>", '"bb"', "[]", '""', "1x2"]

    def library_calls(self):
        # Library functions written in the language (rejoin, replace,
        # sum, pad, first, last) called from a recursion's body and from
        # a function whose loop over its own words runs at each depth,
        # with arguments whose types change between the calls and from a
        # depth on (an error, a word given a float, another series); a
        # copy or form of a function's value as a statement's value; a
        # second statement: empty? and first of such values, replace given
        # a function that reads or sets the caller's words or wants an
        # argument, a function with a refinement and locals filled at
        # each call (or the refinement used), reading a global given such
        # a value.
        r = self.later
        f, g = self.fresh("fl"), self.fresh("gl")
        vals = self.LIBRARY_VALUES
        x = r.choice(vals)
        y = r.choice(vals)
        arg = f"either n > {r.randint(0, 3)} [{x}] [{y}]"
        call = r.choice([f"rejoin [{arg} n]", f"rejoin [n {arg}]", f"replace copy \"abc\" \"b\" {arg}",
                         f"replace/all copy [1 b 1] 1 {arg}", f"sum reduce [n {r.choice(['1', '2.5', arg])}]",
                         f"pad {arg} 4", f"pad/left form {arg} n", f"copy first reduce [{arg}]",
                         f"form last reduce [n {arg}]", f"either series? first reduce [{arg}] [copy {arg}] [form {arg}]",
                         f"{g} n {arg}"])
        lead = r.choice(["v: ", "", "append out "])
        change = r.choice(["", "", f"if n = {r.randint(0, 3)} [zk: 1.5] ", f"if n = 1 [zq: 1 / 0] "])
        loop_body = r.choice(["zi: zi + 1 zs: zs + zk", "zi: zi + zk zs: zs + 1", "zi: zi + 1 append out zi"])
        h = self.fresh("hl")
        extra = r.choice(["", f"v: empty? {arg} ", f"v: empty? form {arg} ", f"v: first reduce [{arg} n] ",
                          f"v: not empty? {arg} ", "v: replace copy \"abc\" \"b\" does [n] ",
                          "v: replace/all copy \"a-a\" \"a\" does [zk: zk + 1 n] ",
                          "v: replace/all copy \"a-a\" \"a\" :form ", f"v: {h} n ", f"v: {h}/r n ",
                          f"zg: {arg} v: first zg "])
        return (f"zk: 1 {g}: func [n x /local zi zs] [zi: 0 zs: 0 while [zi < 3] [{loop_body}] "
                f"zk: either n > 2 [0.5] [1] rejoin [zs \"-\" mold :x]] "
                f"{h}: func [n /r /local a b] [a: n b: r either n > {r.randint(1, 3)} [rejoin [a b]] [reduce [a b]]] "
                f"{f}: func [n] [{change}{extra}{lead}{call} either n < 2 [n] [({f} n - 1) + ({f} n - 2)]] "
                f"show try [zr: copy [] repeat zi 4 [append/only zr try [{f} zi + 2]] zr] show v show out clear out")

    def object_making(self):
        # Objects made at every level of a recursion and in a loop's turns
        # from one spec that stands in the body (bound to each object made,
        # its nested block seeing the last): of a literal spec with fields,
        # a method and a nested block, from a prototype, by context, copy
        # and construct, of a spec block that changes between makes; at a
        # depth the spec run by do, a field's method redefined, the body of
        # the last object's method changed, a collection, an error in the
        # spec, builds at every level that ask for collections as the
        # recursion runs; methods run once, twice or many times, one that
        # fails in its first calls for some objects.
        r = self.later
        f, turns = self.fresh("fo"), r.randint(3, 6)
        spec = r.choice(["[a: n b: [a] m: does [a + 1]]", "[a: n * 2 c: a + 1 m: func [d] [a: a + d]]",
                         "[a: b: n m: does [self/a]]", "[a: n s: \"x\" t: [a s]]", "[a: n m: does [a: a - 1 10 / a]]",
                         "zc"])
        make = r.choice([f"make object! {spec}", f"context {spec}", f"make zp [a: n]", "copy zp",
                         f"make zp {spec}", "construct [a: 1 b: none]"])
        at = r.randint(0, 3)
        twist = r.choice(["", "", f"if n = {at} [recycle] ", f"if n = {at} [zp/m: does [99]] ",
                          f"if n = {at} [do zs] ", f"if n = {at} [zq: make object! [a: 1 / 0]] ",
                          f"if n = {at} [append zc [e: a + 1]] ", f"if n = {at} [change zc [b:]] ",
                          f"if n = {at} [try [append body-of :zo/m [+ 10]]] ",
                          "zb: append make string! 40000 \"x\" ", "zb: copy \"abcdefghijkl\" "])
        use = r.choice(["zo/a", "zo/m", "do zo/b", "length? words-of zo", "zo/a + n", "zo/m + zo/m",
                        "loop 9 [zo/m] zo/m", "zo/m zo/m"])
        return (f"zp: make object! [a: 0 b: [a] m: does [a]] zs: [a: 7] "
                f"zc: copy/deep [a: n b: [a] m: does [a + length? b]] zo: none "
                f"{f}: func [n] [zo: {make} {twist}either n < 2 [n] [({f} n - 1) + ({f} n - 2)]] "
                f"show try [zr: copy [] repeat zi {turns} [append/only zr try [{f} zi + 3]] zr] "
                f"show try [{use}] show try [zo/a] "
                f"show try [zr: copy [] repeat n {r.choice([12, 40])} [zo: {make} {twist}append zr zo/a] zr] "
                f"show try [zp/a] show try [{use}]")

    def standing_changes(self):
        # A recursion whose inner calls change what the outer calls read
        # after them, while collections move what its runs point into: at a
        # depth, or on the way back up (after the call), a function, an
        # op!, an object's method or the word after a statement redefined
        # (an op! given to a callable's or a plain value's word), a local
        # given a callable or an op! by do; a collection there, or builds
        # at every level that ask for one, and a call of the function
        # itself after it (its calls under way met again); the words put
        # back after each call.
        r = self.later
        f, turns = self.fresh("fs"), r.randint(3, 5)
        build = r.choice(["", "", "zb: copy \"abcdefghijkl\" ", "zb: append make string! 40000 \"x\" ",
                          "zb: make object! [a: n] ", "zb: reduce [n n] "])
        collect = r.choice(["", "recycle ", f"recycle {f} -1 ", f"{f} -1 recycle ", "do [recycle] "])
        # each change with the uses that read what it changes after the call
        pairs = [(["zg: func [k] [k * 100] ", "zg: make op! :add ", "zg: :negate ", "zg: 5 "],
                  [f"({f} n - 1) + (zg n)", f"({f} n - 1) + zg n", f"add {f} n - 1 zg n", f"y: {f} n - 1 y + zg n"]),
                 (["set 'zp make op! :multiply ", "zp: make op! func [a b] [a * 10 + b] ", "zp: func [a] [a] "],
                  [f"({f} n - 1) zp n", f"y: {f} n - 1 y zp n"]),
                 (["zo/m: func [k] [k * 100] ", "zo/m: 3 "], [f"({f} n - 1) + zo/m n", f"y: {f} n - 1 zo/m n"]),
                 (["zw: make op! :subtract ", "zv: make op! :add ", "zw: 4 "],
                  [f"y: {f} n - 1 zw n", f"y: {f} n - 1 zv", f"y: max {f} n - 1 0 zw n"]),
                 (["do [zk: make op! :add] ", "do [zk: func [a] [a * 3]] ", "zk: 9 "],
                  [f"y: ({f} n - 1) + (zk * n) y", f"y: {f} n - 1 zk n"])]
        changes, uses = r.choice(pairs)
        change = r.choice(changes if r.random() < 0.8 else r.choice(pairs)[0])
        use = r.choice(uses if r.random() < 0.8 else [f"({f} n - 1) + ({f} n - 2)"])
        when = r.choice(["before", "before", "after"])
        at = r.randint(0 if when == "before" else 1, 3)
        twist = f"if n = {at} [{collect}{change}]"
        if when == "before":
            body = f"{build}{twist} either n < 1 [n] [{use}]"
        else:
            body = f"{build}either n < 1 [n] [y: {use} {twist} y]"
        reset = ("zg: func [k] [k * 10] zp: make op! :add zo/m: func [k] [k + 1] zw: func [a] [a] zv: 7 ")
        return (f"zo: make object! [m: none] {reset}"
                f"{f}: func [n /local y zk] [{'zk: 2 ' if 'zk' in use else ''}{body}] "
                f"show try [zr: copy [] repeat zi {turns} [append/only zr try [{f} zi + 2] {reset}] zr] "
                f"show try [{f} 4] {reset}")

    DEEP_VALUES = ["[1 2]", "[1 [2 3]]", "[1 [2 4]]", "[a B]", "[A b]", '["x" 1]', "next [0 1 2]",
                   "to paren! [1 2]", "zo", "zo2", "make object! [a: 1 b: [2 3]]", "make map! [a 1]",
                   "zm", "1x2", "2x1", "1-Jan-2020", "$1", "1.2.3", "zc", "zd", '"abc"', '"ABD"',
                   '"\u00e9b"', "3", "none"]

    def conditions(self):
        # The condition of an if, either, unless, while or case (a
        # comparison, a word local or global, a function's answer, a not,
        # an object's field, a native's answer) in a recursion's body and a
        # loop's block; at a depth one that answers unset (the native's
        # error, or the if's), none, a string or a function.
        r = self.later
        f = self.fresh("fc")
        cond = r.choice(["n < 3", "zc", "zg", "zu n", "not zc", "zo/x", "even? n", "3 > n", "zc = 1"])
        twist = self.at_depth(r, "zc: none", 'zc: "s"', "zg: 0", "zo/x: false", "zc: :negate", "zq: 1 / 0")
        use = r.choice([f"if {cond} [zk: zk + 1] ", f"either {cond} [zk: zk + 1] [zk: zk - 1] ",
                        f"unless {cond} [zk: zk + 2] ", f"zk: zk + either {cond} [1] [2] ",
                        f"zw: 0 while [all [zw < 2 {cond}]] [zw: zw + 1 zk: zk + 1] ",
                        f"zw: 0 while [{cond}] [zw: zw + 1 zk: zk + 1 if zw > 2 [break]] ",
                        f"case [{cond} [zk: zk + 1] n = 1 [zk: zk + 3]] ", f"zk: zk + case [{cond} [1] true [2]] "])
        change = f"{twist}{use}"
        return (f"zc: 1 zg: true zk: 0 zo: make object! [x: true] "
                f"zu: func [k] [if k = {r.randint(0, 3)} [exit] k > 1] "
                f"{self.changing_recursion(f, change, r.randint(3, 5), 3)}show zk "
                f"zc: 1 zg: true zo/x: true {self.changing_loop(change, r.choice([6, 20]))}show zk")

    def deep_compares(self):
        # A comparison whose values the compare action reads deeply
        # (blocks, nested or holding themselves, parens, objects, maps,
        # pairs, dates, money, tuples) or two strings ordered, by its
        # operator or native, in a recursion's body (its value stored,
        # a branch's condition or an operand) and a loop's block, over
        # values whose types change between runs: some compare, some
        # raise (an ordering of values that have none).
        r = self.later
        f, n = self.fresh("fk"), r.randint(4, 8)
        other = r.choice(self.DEEP_VALUES)
        op = r.choice(["=", "<>", "==", "<", ">=", ">", "<=", "=?"])
        expr = r.choice([f"x {op} {other}", f"x {op} {other}", f"equal? x {other}", f"not-equal? x {other}",
                         f"strict-equal? x {other}", f"lesser? x {other}", f"same? x {other}", f"{other} {op} x"])
        use = r.choice([f"v: {expr} ", f"if {expr} [zg: zg + 1] ", f"either {expr} [zg: zg + 1] [zg: zg - 1] ",
                        f"zg: zg + either {expr} [1] [2] ", f"{expr} "])
        values = " ".join(r.choice(self.DEEP_VALUES) for _ in range(n))
        setup = ('zo: make object! [a: 1 b: [2 3]] zo2: make object! [a: 1 b: [2 3]] zm: make map! [a 1] '
                 'zc: [1] append/only zc zc zd: [1] append/only zd zd zg: 0 ')
        return (f"{setup}{f}: func [x n] [{use}either n < 2 [n] [({f} x n - 1) + ({f} x n - 2)]] "
                f"show try [zr: copy [] foreach x reduce [{values}] [append/only zr try [{f} x 4]] zr] show zg "
                f"show try [zr: copy [] zl: reduce [{values}] repeat zi {n} [x: pick zl zi {use}"
                f"append/only zr x] zr] show zg")

    @staticmethod
    def at_depth(r, *changes):
        # Nothing, or one of changes (a word given another value, an error,
        # a collection) made where n is a depth drawn from r: the twist of
        # the shapes on changing_recursion's skeleton.
        at = r.randint(0, 3)
        return r.choice(["", ""] + [f"if n = {at} [{c}] " for c in changes])

    @staticmethod
    def changing_recursion(f, change, turns, offset, right=None):
        # The skeleton of the shapes that make a change (of a series, a
        # branch taken on a condition) in a recursion's body: f's body
        # starts with change, then recurses as fib does (its sum right); the
        # answers for turns arguments from offset, an error as its own.
        right = right or f"({f} n - 1) + ({f} n - 2)"
        return (f"{f}: func [n] [{change}either n < 2 [n] [{right}]] "
                f"show try [zr: copy [] repeat zi {turns} [append/only zr try [{f} zi + {offset}]] zr] ")

    @staticmethod
    def changing_loop(change, turns):
        # The same change made in a loop's block of turns turns.
        return f"show try [repeat n {turns} [{change}]] "

    def insert_changes(self):
        # An insert into a string (at its tail, after a clear, at its head,
        # at an index; a clear, appends and inserts of it in a row) in a
        # recursion's body and a loop's block, of a text, wider characters,
        # an integer, a value the string's form takes (a decimal, a char, a
        # block), the string itself; the answer
        # kept; at a depth the word given another series, an error, a
        # collection.
        r = self.later
        f, turns = self.fresh("fi"), r.randint(3, 5)
        series = r.choice(['copy ""', 'copy "ab"', 'copy "\u20ac"', "copy []", 'tail copy "xy"', 'next copy "ab"',
                           'skip copy "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz" 3'])
        value = r.choice(['"x"', '"\u00e9\u65e5"', "n", "1.5", '#"c"', "[1 2]", "zi2", '"abcdefgh"'])
        change = r.choice([f"insert zi2 {value} ", f"clear zi2 insert zi2 {value} ",
                           f"zi2: tail zi2 insert zi2 {value} ", f"zv: insert zi2 {value} ",
                           f"if 30 < length? head zi2 [clear head zi2] zi2: tail zi2 insert zi2 {value} ",
                           f"insert tail zi2 {value} ", f"clear zi2 insert zi2 {value} insert zi2 {value} ",
                           f"clear zi2 append zi2 \"ab\" insert zi2 {value} ", f"zv: clear zi2 insert zi2 {value} "])
        if value == "zi2":
            # The string inserted into itself doubles at each change: kept
            # short, so that no run grows it to the memory's limit.
            change = f"if 1000 < length? head zi2 [clear head zi2] {change}"
        change += self.at_depth(r, "zi2: copy []", "recycle", "zq: 1 / 0", "zi2: 5")
        return (f"zi2: {series} zt2: zi2 {self.changing_recursion(f, change, turns, 3)}"
                f"show copy/part head zt2 12 show length? head zt2 "
                f"zi2: {series} zt2: zi2 {self.changing_loop(change, r.choice([12, 40]))}"
                f"show copy/part head zt2 12 show index? zi2")

    def poke_changes(self):
        # A poke of a series (a block, a block at an index, a paren, a
        # hash!, a string) in a recursion's body and a loop's block, its
        # value read from the series, with appends and clears of it in the
        # same run; at a depth the word given another series or an
        # integer, an error, a collection.
        r = self.later
        f, turns = self.fresh("fp"), r.randint(3, 5)
        series = r.choice(["copy [1 2 3]", "next copy [0 1 2 3]", "to paren! [1 2 3]", "make hash! [1 2 3]",
                           'copy "abc"', "copy [1 2 3]"])
        index = r.choice(["1", "2", "n // 3 + 1", "-1", "0", "9", "n"])
        value = r.choice(["n", "(first zv) + 1", "(length? zv) + n", "#\"q\""])
        extra = r.choice(["", "", "append zv n ", "clear next zv ",
                          "if 9 < length? zv [clear zv append zv [1 2 3]] append zv 0 "])
        twist = self.at_depth(r, "zv: 5", "recycle", "zq: 1 / 0", "zv: copy [7 8 9]")
        change = f"poke zv {index} {value} {extra}{twist}"
        return (f"zv: {series} {self.changing_recursion(f, change, turns, 3)}show zv "
                f"zv: {series} {self.changing_loop(change, r.choice([12, 40]))}show zv")

    def branch_changes(self):
        # A loop block's branch (in a loop block's turn run by until or
        # while inside another loop) whose second statement calls, twice, a
        # body that changes a block or a string in line: the second call
        # may miss (a block without room, a value a string's append does
        # not take in line, an error), after the first call changed the
        # series.
        r = self.later
        f, turns = self.fresh("fb"), r.randint(2, 4)
        series = r.choice(['copy ""', "copy []", "make block! 64", "copy [1]"])
        at = r.randint(1, 3)
        odd = r.choice(["1.5", "[1 2]", '"ab"', "1 / 0", "zv", "'w"])
        arg = f"either zc = {at} [{odd}] [{r.choice(['2', '0', 'zc'])}]"
        body = r.choice([f"append zv 0 append zv x 3", f"append zv x 3", f"clear zv append zv x append zv 1 3",
                         f"append zv 0 append zv x x"])
        stmt = r.choice([f"zb: max {f} 1 {f} {arg}", f"zb: ({f} 1) + {f} {arg}", f"{f} 1 {f} {arg}",
                         f"zb: {f} {arg}"])
        first = r.choice(["zb: zb ", "zb: zc ", "", "zg: zg + 1 "])
        branch = r.choice([f"if zc < 4 [unless false [{first}{stmt}]]", f"if zc < 4 [{first}{stmt}]",
                           f"either zc < 4 [{first}{stmt}] [0]", f"unless zc > 3 [{first}{stmt} zb: zb]"])
        inner = r.choice([f"until [zc: zc + 1 {branch} zc >= 4]", f"while [zc < 4] [zc: zc + 1 {branch}]"])
        return (f"zb: 2 zg: 0 zv: {series} {f}: func [x] [{body}] "
                f"show try [zr: copy [] loop {turns} [zc: 0 append/only zr try [{inner}] "
                f"append/only zr copy zv clear zv] zr] show zb")

    READ_VALUES = ['"abc"', '"ABC"', '"abd"', '"\u00e9\u65e5"', '""', '#"a"', '#"B"', "'abc", "'ABC", "none", "true",
                   "3", "2.5", "[1 2]", "[a 1 b 2]", 'make map! ["a" 1 "B" 2]', "#{0102}", "%f.txt", "next \"xy\""]

    def reads(self):
        # A comparison of values other than integers, or a read-only
        # action's or function's call, in a body (its value stored or not,
        # the body recursing) or a loop's block, over values whose types
        # change between runs: some compare or answer, some raise.
        f, n = self.fresh("fq"), self.r.randint(4, 8)
        other = self.r.choice(self.READ_VALUES)
        expr = self.pick(f"x = {other}", f"x <> {other}", f"x == {other}", f"x < {other}", f"x >= {other}",
                         f"equal? x {other}", f"lesser? x {other}", "first x", "last x", "second x", "length? x",
                         "empty? x", "index? x", "tail? x", "head x", "next x", "skip x 1", "at x 2", "pick x 2",
                         f"find x {other}", f"select x {other}", "form x", "mold x", "to string! x",
                         "to integer! x", "copy/part x 1")
        values = " ".join(self.r.choice(self.READ_VALUES) for _ in range(n))
        store = self.pick("", "v: ", f"{self.fresh('g')}: ")
        if self.r.random() < 0.5:
            lead = self.pick("", "zg: zg + 1 ", "append out 0 clear out ")
            tail = self.pick("", " if k > 0 [" + f + " x k - 1]")
            return (f"zg: 0 {f}: func [x k] [{lead}{store}{expr}{tail}] "
                    f"show try [zr: copy [] foreach x reduce [{values}] [append/only zr try [{f} x 2]] zr]")
        when = self.pick("", "if zt > 2 [zt: zt + 0] ")
        return (f"zt: 0 show try [zr: copy [] foreach x reduce [{values}] [zt: zt + 1 {when}"
                f"append/only zr try [{store}{expr}]] zr] "
                f"show try [zr: copy [] zl: reduce [{values}] repeat zi {n} [x: pick zl zi {store}{expr} "
                f"append/only zr x] zr]")

    def lead(self):
        # nothing, a store of a global (the body framed), a native's call
        return self.pick("", f"{self.fresh('g')}: 1 ", "append out 0 clear out ", "zg: zg + 1 ")

    def given_callable(self):
        f, turns = self.fresh("fc"), self.r.randint(4, 7)
        runner = self.r.choice(self.RUNNERS)
        if self.r.random() < 0.3:
            # an op!: `x p 1` is an infix call once p holds one
            store = "p: " + self.pick(":+", ":*", "make op! :subtract", "5")
            use = "x p 1"
        else:
            store = "p: " + self.r.choice(self.CALLABLES)
            use = self.pick("p x", "p x + 1", "add p x 1", "either p x [1] [2]")
        when = self.pick("", "", "", "if x > 3 ", "unless x > 3 ")
        set_ = runner.format(store) if not when else f"{when}[{runner.format(store)}]"
        if self.r.random() < 0.5:
            spec, call = "[x /local p]", f"{f} {self.pick(5, 5, 2)}"
        else:
            spec, call = "[x p]", f"{f} {self.pick(5, 5, 2)} {self.pick('none', '0', '[1]')}"
        return (f"zg: 0 {f}: func {spec} [{self.lead()}{set_} {use}] "
                f"show try [zr: copy [] loop {turns} [append/only zr try [{call}]] zr]")

    def framed_recursion(self):
        # A recursion whose body calls a native (framed, its calls made in
        # their frames), its calls in the parens of an operator in a branch
        # on a comparison; at a depth the function given another body, a
        # local a callable, an error, a throw or a return. Its first call
        # may miss at its top (a max of a float, a put of a key the map
        # lacks, a select answering none), and a line recursion may go
        # deeper than the stores a run keeps.
        f, turns = self.fresh("fr"), self.r.randint(3, 5)
        spec = self.pick("[n]", "[n /local v]", "[[no-trace] n]", "[n [any-type!]]")
        first = self.pick("v: max n 0 ", "append out n clear out ", "zg: zg + 1 v: min n 9 ", "",
                          'clear zw append zw "ab" ', 'append zw "x" ', "v: max n 1.5 ", 'append zw n ',
                          "v: n + zh n ", "v: zh n ", "v: case [n < 0 [1] true [2]] ", "v: case [n < 'a [1]] ",
                          'clear zw append zw "a" append zw "b" ', "put zm n n ", "v: select zm n ", "v: max n zx ",
                          "put zm n + zg n ", "v: zx < n ", "v: (max n zx) >= 1.5 ", "v: 1 + zj n ",
                          "v: 1 + zj n - 1 ", "v: case [n < 1.5 [1] n < zx [2] true [3]] ", "v: 1 + zx ",
                          "set in zo 'c 1 + get in zo 'c ", 'uppercase zw ', 'append zw "^(B5)" lowercase zw ',
                          "put zm n n remove/key zm n ", "remove/key zm n - 1 put zm n 1 ", 'remove/key zm "a" put zm "a" n ',
                          'put zm "A" n remove/key zm "a" ', 'v: zw = "XY" ', 'v: (next zw) == "y" ',
                          'v: zw <> "x^(FF)" ', 'v: zw < "xy" ', 'v: zw >= "XYZ" ', 'v: zw == "xyxyxyxyx" ',
                          'put/case zm "abcdefghI" n remove/key zm "abcdefghi" ',
                          'put zm "abcdefgh" n remove/key zm "abcdefgH" ',
                          'v: find zm n ', 'v: find zm "A" ',
                          # a case's or switch's blocks storing globals, fields and locals
                          "case [n < 2 [zg: zg + 1] n < 4 [zo/c: n]] ", "switch n [1 [zg: zg + n] 3 [v: n zg: 1]] ",
                          "case [n = 1 [zg: 2 v: zg + 'a] true [zg: n]] ",
                          "case/all [n > 1 [zg: zg + 1] n > 2 [v: n]] ",
                          "switch/default n [2 [zg: 0]] [zg: zg + n] ", 'case [n > 2 [append zw "c" zg: n]] ')
        at = self.r.randint(0, 3)
        change = self.pick("", "", f"if n = {at} [{f}: func [n] [n * 10]] ", f"if n = {at} [do [v: :negate]] ",
                           f"if n = {at} [zq: 1 / 0] ", f"if n = {at} [throw n] ", f"if n = {at} [return 100] ",
                           f"if n = {at} [zh: func [k] [k * 100]] ", f"if n = {at} [zh: make op! :add] ",
                           f"if n = {at} [zx: 1.5] ", f"if n = {at} [zo/c: 2147483647] ")
        cond = self.pick("n < 2", "n <= 1", "2 > n", "n < 'a")
        right = self.pick(f"({f} n - 1) + ({f} n - 2)", f"({f} n - 1) * 2 + ({f} n - 2)", f"n + {f} n - 1")
        start = self.pick(2, 2, 20) if right.startswith("n +") else 2
        return (f"zw: copy \"xy\" zg: 0 zh: func [k] [max k 0] zj: func [k] [k + zx] zm: make map! [] "
                f"zo: make object! [c: 0] zx: {self.pick('0.5', '2', '50%', '2147483647')} "
                f"{f}: func {spec} [{first}{change}either {cond} [n] [{right}]] "
                f"show try [zr: copy [] repeat zi {turns} [append/only zr catch [try [{f} zi + {start}]]] zr] "
                f"show zw show length? zm")

    def shared_changes(self):
        # Changes of a string or a block that two words share, made in a
        # recursion's body and in a loop's block: a text grown past its
        # buffer (a clear past a length), wider characters, an integer's
        # form, an insert, a block appended to (a value, a block's values
        # from its index, a paren's), a trim or uppercase of a copy of it
        # (of a copy/part, a form, a mold),
        # its case changed in place (a character whose other case is wider,
        # an index past the head); at a depth the word given another series
        # or an integer, an error, a collection; the changes in a block run
        # by reduce or do.
        f, turns = self.fresh("fw"), self.r.randint(3, 5)
        series = self.pick('copy ""', 'copy "ab"', 'copy "€"', "copy []", "copy [1]", 'copy "aB^(FF)"',
                           "next copy [0 0]")
        text = self.pick('"x"', '"abcdefgh"', '"é"', "n", "[1 2]", '"ab" append zv "c"', "zk", "zp")
        change = self.pick(f"if {self.pick(20, 100, 300)} < length? zv [clear zv] append zv {text}",
                           f"append zv {text}", f"clear zv append zv {text}", f"insert zv {text}",
                           f"append zv {text} append zu {text}", "poke zv 1 #\"q\"",
                           f"zt: trim copy zv append zv {text}", f"zt: uppercase copy zv append zv {text}",
                           f"uppercase zv append zv {text}", f"append zv {text} lowercase zu",
                           f"append zv {text} uppercase next zv lowercase zu",
                           f"zt: trim copy/part zv 3 append zv {text}", f"zt: lowercase form zv append zv {text}",
                           f"append zv length? trim mold zv")
        twist = self.at_depth(self.r, "zv: 5", 'zv: copy "€"', "recycle", "zq: 1 / 0", "zv: copy []")
        right = self.pick(f"({f} n - 1) + ({f} n - 2)", f"n + {f} n - 1")
        return (f"zk: next [5 6 7] zp: to paren! [8 9] "
                f"zv: {series} zu: zv {self.changing_recursion(f, f'{change} {twist}', turns, self.pick(3, 6), right)}"
                f"zv: {series} zu: zv {self.changing_loop(f'{change} {twist}', self.pick(30, 200))}"
                f"show length? zu show copy/part zu 8 "
                f"zv: {series} zb: [{change} 7] show try [zr: copy [] repeat n 12 [append/only zr "
                f"{self.pick('reduce', 'do')} zb] zr]")

    def operand_store(self):
        f, turns = self.fresh("fs"), self.r.randint(4, 7)
        if self.r.random() < 0.3:
            # a loop block's if or either whose condition stores its value
            val = self.pick("select zm x % 3", 'find "abcab" pick "abz" x % 3 + 1', "x * 2", "none", "1.5 + x")
            use = self.pick("append zr zy", "zy: 7 append zr zy", "append zr zy if x = 2 [zy: :negate]",
                            "append zr 10 / (x - 3)", "append zr zy if x = 3 [zy: make op! :add]")
            form = self.pick(f"if zy: {val} [{use}]", f"either zy: {val} [{use}] [append zr 0]")
            return (f"zm: make map! [0 1 1 2] zr: copy [] zy: 0 show try [repeat x {turns} [{form}]] "
                    f"show zr show type? :zy")
        value = self.pick("1x2", "1.5", "3", "$2", "10:00", "'w", '"s"')
        k = self.pick("10", "2.5", "3x4")
        op = self.pick("+", "*", "-", "=", "<")
        expr = self.pick(f"x {op} (x: {k})", f"(x: {k}) {op} x", f"x {op} either true [x: {k}] [0]",
                         f"add x (x: {k})", f"x {op} 1 {op} (x: {k})")
        return (f"zg: 0 {f}: func [x] [{self.lead()}{expr}] "
                f"show try [zr: copy [] loop {turns} [append/only zr try [{f} {value}]] zr]")

    def chain(self):
        f, n = self.fresh("fk"), self.r.randint(30, 40)
        start = self.pick("1.5", "1x2", "$1", "0:01", "2", "true")
        if start == "true":
            tail = " = true" * n
        else:
            tail = "".join(f" {self.pick('+', '-', '*')} {self.pick('1', '2', '1')}" for _ in range(n))
        where = self.r.randrange(3)
        if where == 0:
            return f"zx: {start} {f}: does [zx{tail}] loop 3 [{f}] show try [{f}]"
        if where == 1:
            return f"zx: {start} zy: 0 loop 4 [zy: zx{tail}] show zy"
        return f"zx: {start} {f}: func [q] [q{tail}] show try [zr: copy [] loop 4 [append zr {f} zx] zr]"

    # Arguments of a body's call that call in their frames: a series (A) and
    # any value (B); zc a global word holding a callable that the loop
    # replaces, zn a count of evaluations, p a local given a callable, zk a
    # function framed by its native's call (its call an argument that may
    # be made framed), which the loop may replace.
    NESTED_A = ["copy s", "zc s", "either series? s [copy s] [form s]", "form x", "do [zn: zn + 1 copy s]",
                "first reduce [s]", "t: copy s", "t: reduce [s x]", "copy x", "do [p: {c} s]",
                "either x > 2 [zn: zn + 1 copy s] [mold x]", "do [recycle copy s]", "zk s", "zk copy s"]
    NESTED_B = ["x", "pick \"abc\" x", "next s", "length? s", "either x > 2 [zn: zn + 1 x] [form x]",
                "mold x", "p x", "t", "x + none", "do [zc: {c2} x]", "zc x", "zk x", "zk x p"]
    ZK = "zk: func [v] [zn: zn + 1 append zkl 1 v] zkl: copy [] "

    def nested(self):
        f, turns, at = self.fresh("fn"), self.r.randint(4, 7), self.r.randint(2, 5)
        # (an op! given to p by the first argument's code makes the second
        # argument's word the first's operator)
        c = self.pick(":negate", "func [z] [z * 2]", "does [7]", "5", ":form",
                      "make op! func [a b] [append copy a form b]")
        c2 = self.pick(":form", "func [z] [z]", "make op! :add", "5", ":copy")
        a = self.r.choice(self.NESTED_A).format(c=c)
        b = self.r.choice(self.NESTED_B).format(c2=c2)
        if self.r.random() < 0.25:
            # the first argument's code gives the second's word an op! at
            # turn `at`: the first is then its left operand
            w = self.pick("p", "zc")
            a = (f"do [{w}: either x = {at} [make op! func [a b] [append copy a form b]] "
                 f"[{self.pick(':form', 'func [z] [z]')}] {self.pick('s', 'copy s', 't: copy s')}]")
            b = f"{w} x"
        stmt = self.pick(f"append {a} {b}", f"t: append {a} {b}", f"if empty? t: {a} [return t] append t {b}",
                         f"insert {a} {b}", f"add length? {a} {b}", f"rejoin [{a} {b}]",
                         f"append either series? {a} [{a}] [{a}] {b}", f"zf {a} {b}", f"t: zf {a} {b}",
                         f"max {b} {b}", f"t: max {b} {b}")
        if self.r.random() < 0.25:
            # a loop block's own statement (a nest site there too)
            stmt = self.pick(f"t: append {a} {b}", f"t: zf {a} {b}", f"t: max {b} {b}", f"t: insert {a} {b}",
                             f"append {a} {b} t: s", f"append append s {a} {b} t: s")
            change = self.pick("zc: :form", "zc: make op! :add", "zf: :insert", "zk: func [v] [v]",
                               "zk: func [v] [append zkl 1 throw v]", "zk: func [v] [append zkl 1 zc: 5 v]")
            return (f"zg: 0 zn: 0 zc: :copy zf: func [q r] [append copy q r] {self.ZK}p: t: none "
                    f"zr: copy [] show try [repeat x {turns} [s: copy \"ab\" {stmt} append/only zr t "
                    f"if x = {at} [{change}]]] show zr show zn show length? zkl "
                    f"zc: :copy zf: func [q r] [append copy q r] {self.ZK}")
        change = self.pick("zc: :form", "zc: func [v] [v]", "zc: make op! :add", "zc: 5", "zf: :insert", "",
                           "zk: func [v] [v]", "zk: func [v] [zf: :insert v]", "zk: func [v] [p: 3 v]",
                           "zk: func [v] [append zkl 1 throw v]", "zk: func [v] [append zkl 1 recycle v]",
                           "zk: func [v] [append zkl 1 zc: make op! :add v]", "zk: func [v] [append zkl 1 1 / 0]")
        return (f"zg: 0 zn: 0 zc: :copy zf: func [q r] [append copy q r] {self.ZK}"
                f"{f}: func [s x /local p t] [{self.lead()}{stmt}] "
                f"show try [zr: copy [] repeat i {turns} [append/only zr try [{f} copy \"ab\" i] "
                f"if i = {at} [{change}]] zr] show zn show length? zkl "
                f"zc: :copy zf: func [q r] [append copy q r] {self.ZK}")

    @staticmethod
    def in_branch(steps, where, second=False):
        # a body's statements as they are (where 0), in an if's block (1) or
        # in an either's block (2: its first, or its second)
        if where == 1:
            return f"if x > 0 [{steps}]"
        if where == 2:
            return f"either x < 0 [0] [{steps}]" if second else f"either x > 0 [{steps}] [0]"
        return steps

    def operand_call(self):
        # a function called inside an operand (left or right of an
        # operator, in a paren, in an either's or if's block, as a branch's
        # value) in a body, a branch
        # block or a loop block; the callee is framed by its own effect (a
        # global's store, a native's call) or not, and at turn `at` it
        # redefines the operator, the caller, itself or the word after the
        # call, gives that word an op!, throws, breaks, returns, raises or
        # collects, or with no native's call (a loop block then calls it
        # without its frame) stores a callable into the loop's word or a
        # value its next call's store overflows on or is refused; the words
        # are put back after
        f, g, turns, at = self.fresh("fo"), self.fresh("go"), self.r.randint(4, 7), self.r.randint(2, 5)
        effect = self.pick("zg: zg + 1 ", "append zl 1 ", "zv: max q 0 ", "", "zo/x: q ",
                           'clear ze append ze "ab" ', 'zv: find "abcd" "C" ', 'clear ze append ze "a" append ze "b" ')
        act = self.pick("", "zop: make op! :subtract", "set 'zop 5", f"{f}: func [x] [x]",
                        f"{g}: func [q] [q * 100]", "throw 7", "recycle", "1 / 0", "zw: make op! :add",
                        "zw: func [z] [z * 5]", "return 9", "break", "zop: make op! func [a b] [a * 10 + b]",
                        "do [zq: :negate]", "zt: :negate", "zg: 2147483647", 'zg: "s"')
        callee = f"{g}: func [q] [{effect}if q = {at} [{act}] q + 1]"
        op = self.pick("zop", "+", "*", "-", "<", "pl", "pf")
        call = self.pick(f"{g} x", f"({g} x)", f"({g} x + 1)", f"{g} zq x", f"{g} x // 2", f"either x > 2 [{g} x] [x]",
                         f"either odd? x [append zl 2 {g} x] [0]", f"if x > 0 [{g} x]")
        other = self.pick("1", "x", f"{g} x", f"({g} x - 1)", "zq 2")
        expr = self.pick(f"{call} {op} {other}", f"{other} {op} {call}", f"y: {call} {op} {other}",
                         f"y: {other} {op} {call}", f"{call} {op} {other} {op} 1", f"zt: zt {op} {call}",
                         f"1 {op} {other} {op} {call} {op} 2", f"y: {call} {op} {other} {self.pick('pf', 'zop')} {call}")
        tail = self.pick("", " zw 1", " y", " append zl y")
        where = self.r.randrange(4)
        reset = (f"zop: make op! :add zw: func [z] [z + 1] zq: func [z] [z] {g}: func [q] [q + 1] "
                 f"{f}: func [x] [x]")
        lead = (f"zg: 0 zv: 0 zt: 0 zl: copy [] ze: copy \"xy\" zo: make object! [x: 0] zop: make op! :add "
                f"zw: func [z] [z + 1] zq: func [z] [z] {callee} ")
        if where == 3:
            body = expr.replace(" x", " i").replace("(x", "(i")
            return (f"{lead}y: 0 show try [catch [repeat i {turns} [{body}{tail}]]] show reduce [zg zt zl zo/x zv ze] "
                    f"{reset}")
        steps = self.in_branch(f"{expr}{tail}", where, second=True)
        return (f"{lead}{f}: func [x /local y] [{steps}] "
                f"show try [zr: copy [] repeat i {turns} [append/only zr try [catch [{f} i]]] zr] "
                f"show reduce [zg zt zl zo/x zv ze] {reset}")

    def handler(self):
        # the handler replaces a function and an operator that a compiled
        # body calls next, in the turn its field is set; the words are put
        # back after the loop
        f, turns, at = self.fresh("fh"), self.r.randint(4, 7), self.r.randint(2, 5)
        new_fn = self.pick(":negate", "func [z] [z * 10]", "5", "make op! :multiply")
        new_op = self.pick("make op! :multiply", "make op! :subtract", ":negate", "7")
        return (f"zfn: func [z] [z + 1] zop: make op! :add "
                f"zoc: make object! [x: 0 on-change*: func [w o n] [if n = {at} [set 'zfn {new_fn} set 'zop {new_op}]]] "
                f"{f}: func [x] [zoc/x: x {self.pick('zfn x', 'x zop 1', 'zfn x zop 2', 'zfn zfn x')}] "
                f"show try [zr: copy [] repeat i {turns} [append/only zr try [{f} i]] zr] "
                f"zfn: func [z] [z + 1] zop: make op! :add")

    def next_word(self):
        # the word after the call holds a function of one argument (or, a
        # local, none) until the call gives it another value at turn `at`;
        # the general path then reads the two statements as one expression
        # (an op!) or takes other arguments; the word is put back after
        f, turns, at = self.fresh("fw"), self.r.randint(4, 7), self.r.randint(2, 5)
        new = self.pick("make op! :add", "make op! :subtract", "make op! func [a b] [append zr a + b a]",
                        "func [a b] [a - b]", "func [] [9]", ":negate", "5")
        local = self.r.random() < 0.3
        w = "p" if local else "zw"
        set_ = f"if x = {at} [set '{w} {new}]"
        how = self.r.randrange(3 if local else 4)
        if how == 0:
            call = f"do [{set_} x * 3]"
        elif how == 1:
            call = f"zs '{w} x"
        elif how == 2:
            call = f"zs '{w} x" if local else f"insert hook [{set_}] x * 3"
        else:
            call = "zh x"
        lead = (f"zs: func [w v] [if v = {at} [set w {new}] v * 3] "
                f"zoc: make object! [x: 0 on-change*: func [w o n] [if n = {at} [set 'zw {new}]]] "
                f"zh: func [v] [zoc/x: v v * 3] zw: func [z] [z + 1] ")
        # the call as a statement, a set-word's value, or an if's or
        # either's condition (the word then follows its last block)
        stmt = self.pick(call, f"y: {call}", f"zy: {call}", f"if {call} [x]", f"either {call} [x] [0]")
        tail = self.pick("", " 2", " append zr y")
        where = self.r.randrange(4)
        if where == 3 and not local:
            # a loop block's statements
            return (f"{lead}zr: copy [] y: 0 show try [repeat x {turns} [{stmt} zw x{tail}]] show zr "
                    f"zw: func [z] [z + 1]")
        steps = self.in_branch(f"{stmt} {w} x{tail}", where)
        return (f"{lead}zr: copy [] {f}: func [x /local y p] [{steps}] "
                f"show try [repeat i {turns} [append/only zr try [{f} i]] zr] show zr zw: func [z] [z + 1]")


def quote_word(w):
    return "'" + w


def generate(seed):
    g = Gen(seed)
    lines = g.program()
    return lines, g.deep


def text_of(lines):
    return PRELUDE + "\n".join(lines) + "\n"


def prepared(lines, config, folder, tag):
    """The program's file and the environment of its run."""
    path = os.path.join(folder, f"{tag}.zel")
    with open(path, "w") as f:
        f.write(text_of(lines))
    # each run's console settings in a home of its own: runs in parallel
    # sharing one raced on making its folder and on its file
    home = os.path.join(folder, f"home-{tag}")
    os.makedirs(home, exist_ok=True)
    return path, dict(os.environ, HOME=home, **CONFIGS[config])


def run(zel, lines, config, folder, tag):
    path, env = prepared(lines, config, folder, tag)
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen([zel, path], stdout=out, stderr=subprocess.STDOUT, env=env, cwd=folder)
        try:
            proc.wait(timeout=600)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            return "(did not end)", None
        out.seek(0)
        return out.read().decode("utf-8", "replace"), proc.returncode


def cpu_of(zel, lines, config, folder, tag):
    """The CPU seconds (user and system) of one run of the program."""
    path, env = prepared(lines, config, folder, tag)
    proc = subprocess.Popen([zel, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=folder)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


# A default run slower than its shortcut-free twin by more than this ratio
# and this many CPU seconds is reported (the short cuts must never cost more
# than they save; the margins are wide so that a loaded machine reports
# nothing: a run that fell back and computed its operands again at every
# level of a chain took a hundred times its twin's time).
SLOWER_RATIO = 4.0
SLOWER_SECONDS = 0.5


def slower(zel, lines, folder, tag):
    """The default run's and the shortcut-free run's CPU times, where the
    default one is the slower by the margins above (measured again, the
    medians of three, before it is reported)."""
    def times():
        return cpu_of(zel, lines, "default", folder, f"{tag}-cpu-d"), cpu_of(zel, lines, "shortcut-free", folder, f"{tag}-cpu-s")
    d, f = times()
    if d <= f * SLOWER_RATIO + SLOWER_SECONDS:
        return None
    runs = [times(), times(), (d, f)]
    d = sorted(r[0] for r in runs)[1]
    f = sorted(r[1] for r in runs)[1]
    return (d, f) if d > f * SLOWER_RATIO + SLOWER_SECONDS else None


def configs_for(seed, deep, configs, stress_every):
    # a collection at every safe point costs a program about twenty times
    # its run, and a stack thousands of frames deep minutes: the stress runs
    # every stress_every-th seed and leaves the deep ones to the other two
    stress = not deep and seed % stress_every == 0
    return [c for c in configs if stress or c != "gc-stress"]


def differs(zel, lines, configs, folder, tag):
    # the first configuration is the one the others are compared with
    first = (configs[0], run(zel, lines, configs[0], folder, f"{tag}-{configs[0]}"))
    for c in configs[1:]:
        res = run(zel, lines, c, folder, f"{tag}-{c}")
        if res != first[1]:
            return first, (c, res)
    return None


def minimise(zel, lines, configs, folder, tag):
    # drops top-level lines (never the first, which sets up the words) while
    # the two configurations still differ
    i = len(lines) - 1
    while i >= 1:
        trial = lines[:i] + lines[i + 1:]
        if differs(zel, trial, configs, folder, tag):
            lines = trial
        i -= 1
    return lines


def check_seed(zel, seed, configs, folder, stress_every, timed=False):
    lines, deep = generate(seed)
    found = differs(zel, lines, configs_for(seed, deep, configs, stress_every), folder, f"s{seed}")
    if not found:
        if not timed or not {"default", "shortcut-free"} <= set(configs):
            return None
        times = slower(zel, lines, folder, f"s{seed}")
        if not times:
            return None
        return (f"SLOWER seed {seed}: default took {times[0]:.2f} s of CPU, shortcut-free {times[1]:.2f} s\n"
                f"--- program\n{text_of(lines)}--- end of seed {seed}\n")
    pair = [found[0][0], found[1][0]]
    small = minimise(zel, lines, pair, folder, f"s{seed}")
    again = differs(zel, small, pair, folder, f"s{seed}")
    # a difference that does not come back (the machine short of memory, a
    # run killed) shows the whole program with the outputs it gave
    shown = "cut down" if again else "whole: its cut-down program did not differ again"
    if not again:
        small = lines
    (c1, (out1, rc1)), (c2, (out2, rc2)) = again or found
    out1, out2 = around_first_difference(out1, out2)
    return (f"MISMATCH seed {seed}: {c1} and {c2} differ\n--- program ({shown})\n{text_of(small)}"
            f"--- {c1} (status {rc1})\n{out1}--- {c2} (status {rc2})\n{out2}--- end of seed {seed}\n")


def around_first_difference(out1, out2, context=8):
    # long outputs are shown from a few lines before the first that differs
    a, b = out1.splitlines(True), out2.splitlines(True)
    first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    start = max(0, first - context)
    def cut(lines):
        shown = [x if len(x) <= 400 else x[:400] + " ...\n" for x in lines[start:first + context]]
        head = [f"({start} lines as above)\n"] if start else []
        tail = [f"({len(lines) - first - context} more lines)\n"] if len(lines) > first + context else []
        return "".join(head + shown + tail)
    return cut(a), cut(b)


def seed_range(text):
    seeds = []
    for part in text.split(","):
        if "-" in part:
            lo, hi = part.split("-")
            seeds.extend(range(int(lo), int(hi) + 1))
        else:
            seeds.append(int(part))
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zel")
    parser.add_argument("--seeds", default="1-40")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--configs", default="default,shortcut-free,gc-stress")
    parser.add_argument("--stress-every", type=int, default=1,
                        help="run the gc-stress configuration on every Nth seed only")
    parser.add_argument("--slower", action="store_true",
                        help="also report a default run far slower than its shortcut-free twin (never in make test, "
                             "which times nothing)")
    parser.add_argument("--show", type=int)
    args = parser.parse_args()
    args.zel = os.path.abspath(args.zel)
    if args.show is not None:
        sys.stdout.write(text_of(generate(args.show)[0]))
        return 0
    configs = args.configs.split(",")
    for c in configs:
        if c not in CONFIGS:
            parser.error(f"unknown configuration {c}")
    seeds = seed_range(args.seeds)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for report in pool.map(lambda s: check_seed(args.zel, s, configs, folder, args.stress_every, args.slower), seeds):
                if report:
                    failures += 1
                    sys.stdout.write(report)
                    sys.stdout.flush()
    print(f"{len(seeds)} programs, {failures} differ ({', '.join(configs)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
