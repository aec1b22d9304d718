"""The one timing rule of the benchmarks beside this file."""

import time


def best_of(repeats, work):
    """(least wall time of repeats calls of work(), the last call's result).
    The least time is the one least disturbed by the rest of the machine."""
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    return best, result
