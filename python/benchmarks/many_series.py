"""How dominant_period_many scales with threads.

Estimates SERIES random walks of LENGTH samples each with 1, 2, 4 and 8
workers and prints the best wall time of REPEATS runs and the speed-up over
one worker. Run from the repository root after building the library:

    PYTHONPATH=python /usr/bin/python3 python/benchmarks/many_series.py [SERIES LENGTH REPEATS]
"""

import os
import sys

import numpy as np

import ostrivane
from timing import best_of


def main():
    defaults = [64, 100_000, 3]
    series, length, repeats = [int(a) for a in sys.argv[1:4]] + defaults[len(sys.argv[1:4]):]
    rng = np.random.default_rng(2024)
    inputs = [(100 + np.cumsum(rng.standard_normal(length))).astype(np.float32) for _ in range(series)]
    print(f"{series} series x {length} samples, best of {repeats}; "
          f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at start")
    reference = None
    baseline = None
    print("workers  seconds  speed-up  samples/s")
    for workers in (1, 2, 4, 8):
        best, results = best_of(repeats, lambda: ostrivane.dominant_period_many(inputs, workers=workers))
        if reference is None:
            reference = results
        # The thread count must never change a result.
        assert all(np.array_equal(a, b) for a, b in zip(results, reference))
        baseline = baseline or best
        print(f"{workers:7d}  {best:7.2f}  {baseline / best:8.2f}  {series * length / best:9.3g}")
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
