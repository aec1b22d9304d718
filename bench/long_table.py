#!/usr/bin/python3
"""Writes a long price table for the --by benchmark: SYMBOLS symbols, each
SAMPLES closes, as CSV with the header symbol,date,close and the rows
interleaved by date (every symbol's first close, then every symbol's second,
...), the shape a database export or pandas' melt gives.

Usage: long_table.py SYMBOLS SAMPLES OUTPUT
Each symbol is a random walk with a cycle of its own period (8 to 48 days)
on top, from a fixed seed, so the file is the same on every run.
"""

import datetime
import math
import random
import sys


def main():
    symbols, samples, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    generator = random.Random(20240101)
    names = ["S%04d" % s for s in range(symbols)]
    periods = [generator.uniform(8.0, 48.0) for _ in names]
    levels = [generator.uniform(20.0, 500.0) for _ in names]
    walks = [0.0] * symbols
    start = datetime.date(1990, 1, 1)
    with open(output, "w") as handle:
        handle.write("symbol,date,close\n")
        for day in range(samples):
            date = (start + datetime.timedelta(days=day)).isoformat()
            lines = []
            for s in range(symbols):
                walks[s] += generator.gauss(0.0, 0.01)
                close = levels[s] * (1.0 + 0.05 * math.sin(2.0 * math.pi * day / periods[s])) * math.exp(walks[s])
                lines.append("%s,%s,%.4f\n" % (names[s], date, close))
            handle.write("".join(lines))


if __name__ == "__main__":
    main()
