"""dominant_period_by on tables of many short groups, a million rows: one
thread, a thread per processor (asked for), and the default, which takes
one thread for groups shorter than 256 samples on average; best of three.

    PYTHONPATH=python /usr/bin/python3 python/benchmarks/short_groups.py
"""

import os
import time

import numpy as np
import pandas as pd

import ostrivane

ROWS = 1_000_000


def best_of(repeats, call):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    every = os.cpu_count() or 1
    print(f"| samples per group | groups | workers=1 | workers={every} | default |")
    print("|---:|---:|---:|---:|---:|")
    for length in (10, 100, 200, 300, 1000):
        groups = ROWS // length
        frame = pd.DataFrame({"symbol": np.tile(np.arange(groups), length),
                              "close": 100 + np.random.default_rng(0).normal(size=groups * length)})
        one = best_of(3, lambda: ostrivane.dominant_period_by(frame, "symbol", workers=1))
        pool = best_of(3, lambda: ostrivane.dominant_period_by(frame, "symbol", workers=every))
        default = best_of(3, lambda: ostrivane.dominant_period_by(frame, "symbol"))
        print(f"| {length} | {groups} | {one:.2f} s | {pool:.2f} s | {default:.2f} s |", flush=True)


if __name__ == "__main__":
    main()
