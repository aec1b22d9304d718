"""dominant_period_by on tables of many short groups, a million rows: one
thread, a thread per processor (asked for), and the default (one per
processor, in the library's grouped call); best of three.

    PYTHONPATH=python /usr/bin/python3 python/benchmarks/short_groups.py
"""

import os

import numpy as np
import pandas as pd

import ostrivane
from timing import best_of

ROWS = 1_000_000


def main():
    every = os.cpu_count() or 1
    print(f"| samples per group | groups | workers=1 | workers={every} | default |")
    print("|---:|---:|---:|---:|---:|")
    for length in (10, 100, 200, 300, 1000):
        groups = ROWS // length
        frame = pd.DataFrame({"symbol": np.tile(np.arange(groups), length),
                              "close": 100 + np.random.default_rng(0).normal(size=groups * length)})
        one = best_of(3, lambda: ostrivane.dominant_period_by(frame, "symbol", workers=1))[0]
        pool = best_of(3, lambda: ostrivane.dominant_period_by(frame, "symbol", workers=every))[0]
        default = best_of(3, lambda: ostrivane.dominant_period_by(frame, "symbol"))[0]
        print(f"| {length} | {groups} | {one:.2f} s | {pool:.2f} s | {default:.2f} s |", flush=True)


if __name__ == "__main__":
    main()
