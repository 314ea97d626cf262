"""The compiled programs cost a bounded amount of memory: a script that makes
and runs a million distinct small blocks (each run three times, so each is
compiled) peaks at about the memory of one that makes a tenth as many, and
gives the answer it gives with the short cuts off; so does the same loop in
a function's body, which runs with its effects for the whole loop (the
programs that collections forget while it runs are not kept for its end).

Usage: check_program_memory.py zel sanitized (1 skips the memory bound:
the sanitizer keeps freed memory in quarantine)."""
import os
import subprocess
import sys
import tempfile

LOOP = """repeat i n [
    b: reduce [to-set-word 'x i '+ 1 'x '* 2]
    do b do b do b
    total: total + x
]"""
ARGS = "n: to-integer system/script/args\n"
# The function is called twice before, so that its body runs compiled
# (with its effects) for the whole loop: the first two add 2 each, which
# the total then leaves out.
SCRIPTS = {
    "top level": "Zel []\ntotal: 0\n" + ARGS + LOOP + "\nprint total\n",
    "in a function": "Zel []\ntotal: -4\nmain: func [n] [\n" + LOOP + "\n]\nmain 1 main 1\n" + ARGS
                     + "main n\nprint total\n",
}


def run(zel, folder, count, shortcuts):
    """The output and the peak resident size (KB) of one run."""
    env = dict(os.environ, HOME=folder, ZEL_SHORTCUTS=shortcuts)
    proc = subprocess.Popen([zel, os.path.join(folder, "many.zel"), str(count)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=folder, env=env)
    out, err = proc.stdout.read(), proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit(f"zel failed: {out!r} {err!r}")
    return out.decode().strip(), usage.ru_maxrss


def main():
    zel, sanitized = os.path.abspath(sys.argv[1]), sys.argv[2] == "1"
    failures, shown = [], []
    with tempfile.TemporaryDirectory() as folder:
        for name, script in SCRIPTS.items():
            with open(os.path.join(folder, "many.zel"), "w") as f:
                f.write(script)
            small = 10000 if sanitized else 100000
            large = 10 * small
            expected = str(sum(i + 1 for i in range(1, large + 1))) + ".0"
            out_small, rss_small = run(zel, folder, small, "1")
            out_large, rss_large = run(zel, folder, large, "1")
            out_off, _ = run(zel, folder, large, "0")
            if out_large != expected or out_off != expected:
                failures.append(f"{name}: answers {out_large} and {out_off} (short cuts off), expected {expected}")
            if not sanitized and rss_large > rss_small + 16 * 1024:
                failures.append(f"{name}: peak memory grew from {rss_small} KB to {rss_large} KB")
            shown.append(f"{name}: {rss_small} KB at {small} blocks, {rss_large} KB at {large}")
    if failures:
        sys.exit("\n".join(failures))
    print("ok: " + "; ".join(shown))


main()
