"""What Estimator costs: update one sample at a time, and extend on chunks.

Prints, best of REPEATS runs each:
- update: the time per call over UPDATES samples (Python floats), next to the
  stream library's own push (the rest is the Python call, the checks and
  ctypes), and peek;
- extend on CHUNKS chunks of CHUNK samples against dominant_period on each
  chunk alone (the same work and the same conversion, without the state),
  as the ratio of the two times.
Run from the repository root after building the libraries:

    PYTHONPATH=python /usr/bin/python3 python/benchmarks/estimator.py [UPDATES CHUNK CHUNKS REPEATS]
"""

import os
import sys

import numpy as np

import ostrivane
from ostrivane import _stream
from timing import best_of


def main():
    defaults = [200_000, 100_000, 20, 5]
    arguments = [int(a) for a in sys.argv[1:5]]
    updates, chunk, chunks, repeats = arguments + defaults[len(arguments):]
    rng = np.random.default_rng(2024)
    walk = (100 + np.cumsum(rng.standard_normal(max(updates, chunk * chunks)))).astype(np.float32)
    print(f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at start; "
          f"best of {repeats}")

    values = [float(v) for v in walk[:updates]]
    expected = ostrivane.dominant_period(walk[:updates])
    results = []

    def by_update():
        estimator = ostrivane.Estimator()
        update = estimator.update
        results[:] = [update(v) for v in values]

    def by_push():
        functions = _stream._library()
        handle = functions.new(0)
        push = functions.push
        for v in values:
            push(handle, v)
        functions.free(handle)

    estimator = ostrivane.Estimator()
    estimator.extend(walk[:1000])

    def by_peek():
        peek = estimator.peek
        for v in values:
            peek(v)

    seconds = best_of(repeats, by_update)[0]
    assert np.array_equal(np.float32(results), expected), "update differs from dominant_period"
    print(f"update: {seconds / updates * 1e6:.2f} us per sample ({updates} samples)")
    seconds = best_of(repeats, by_push)[0]
    print(f"  the library's push through ctypes alone: {seconds / updates * 1e6:.2f} us")
    seconds = best_of(repeats, by_peek)[0]
    print(f"peek: {seconds / updates * 1e6:.2f} us per call")

    parts = [walk[i * chunk:(i + 1) * chunk] for i in range(chunks)]

    def by_extend():
        estimator = ostrivane.Estimator()
        for part in parts:
            estimator.extend(part)

    def by_batch():
        for part in parts:
            ostrivane.dominant_period(part)

    # Interleaved, so that a change of load on the machine hits both alike.
    extend_best = batch_best = float("inf")
    for _ in range(repeats):
        extend_best = min(extend_best, best_of(1, by_extend)[0])
        batch_best = min(batch_best, best_of(1, by_batch)[0])
    samples = chunk * chunks
    print(f"extend, {chunks} chunks of {chunk}: {extend_best / samples * 1e9:.1f} ns per sample; "
          f"dominant_period on each chunk: {batch_best / samples * 1e9:.1f} ns; "
          f"ratio {extend_best / batch_best:.3f}")
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
