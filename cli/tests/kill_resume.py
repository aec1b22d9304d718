#!/usr/bin/env python3
"""kill -9 at random moments of the daily-job and follow patterns, for one
series and for --by: the results file must end up holding every row of one
run over the whole input, each once, whatever was killed when.

Each trial grows an input in steps; at each step a run of
`ostrivane in.csv --state s --append out.csv` (or the same with --follow
reading a pipe) is started and, at a random moment, killed with SIGKILL or
let finish; a last run that is let finish must then leave out.csv equal to
one run over the whole file. Prints the counts; exits 1 on any mismatch.
"""
import argparse
import concurrent.futures
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def rows(count, keyed):
    out = []
    for i in range(count):
        key = "K%d" % (i % 3) if keyed else None
        value = "%.4f" % (100.0 + 5.0 * math.sin(2.0 * math.pi * i / (17.0 + (i % 3 if keyed else 0))))
        out.append("%s,%d,%s" % (key, i, value) if keyed else "%d,%s" % (i, value))
    return out


def trial(tool, folder, generator, keyed, follow, total):
    header = "symbol,i,close" if keyed else "i,close"
    lines = rows(total, keyed)
    by = ["--by", "symbol"] if keyed else []
    source = os.path.join(folder, "in.csv")
    for name in ("s", "out.csv", "in.csv"):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    args = [tool, "in.csv", "--state", "s", "--append", "out.csv"] + by
    steps = sorted(generator.sample(range(1, total), 3)) + [total]
    for step in steps:
        with open(source, "w") as handle:
            handle.write(header + "\n" + "".join(line + "\n" for line in lines[:step]))
        for attempt in range(2):
            last = attempt == 1
            if follow:
                process = subprocess.Popen([tool, "-", "--follow", "--state", "s", "--append", "out.csv"] + by,
                                           cwd=folder, stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
                with open(source, "rb") as handle:
                    data = handle.read()
                try:
                    if last:
                        process.communicate(data, timeout=60)
                    else:
                        cut = generator.randrange(len(data))
                        process.stdin.write(data[:cut])
                        process.stdin.flush()
                        time.sleep(generator.random() * 0.02)
                        process.kill()
                        process.communicate(timeout=60)
                except BrokenPipeError:
                    process.wait(timeout=60)
            else:
                process = subprocess.Popen(args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if not last:
                    time.sleep(generator.random() * 0.01)
                    process.kill()
                process.wait(timeout=60)
            if last and process.returncode != 0:
                return "a run that was let finish failed with %d" % process.returncode
    expected = subprocess.run([tool, "in.csv"] + by, cwd=folder, capture_output=True, check=True).stdout
    with open(os.path.join(folder, "out.csv"), "rb") as handle:
        got = handle.read()
    if got != expected:
        return "out.csv differs from one run over the whole input (%d bytes against %d)" % (len(got), len(expected))
    leftovers = [name for name in os.listdir(folder) if ".partial-" in name]
    if leftovers:
        return "temporary files left: %s" % leftovers
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--trials", type=int, default=300, help="trials per pattern (default 300)")
    parser.add_argument("--rows", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    tool = os.path.abspath(options.tool)
    failures = 0
    # The trials only start and kill processes, so they run side by side,
    # each in a folder of its own with a generator seeded by its number.
    with tempfile.TemporaryDirectory() as root, \
            concurrent.futures.ThreadPoolExecutor(max(1, os.cpu_count() or 1)) as pool:
        def one(keyed, follow, number):
            folder = os.path.join(root, "%d-%d-%d" % (keyed, follow, number))
            os.mkdir(folder)
            generator = random.Random("%d %d %d %d" % (options.seed, keyed, follow, number))
            fault = trial(tool, folder, generator, keyed, follow, options.rows)
            shutil.rmtree(folder)
            return fault

        for keyed in (False, True):
            for follow in (False, True):
                name = "%s, %s" % ("--by" if keyed else "one series", "--follow" if follow else "daily job")
                faults = list(pool.map(lambda number: one(keyed, follow, number), range(options.trials)))
                for number, fault in enumerate(faults):
                    if fault:
                        print("%s: trial %d: %s" % (name, number, fault))
                bad = sum(1 for fault in faults if fault)
                print("%s: %d trials with kill -9, %d wrong" % (name, options.trials, bad))
                failures += bad
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
