#!/usr/bin/python3
"""Writes a long single series for the tool's big-file benchmark: ROWS rows
of the header i,close, i counting from 0 and close a random walk with a
cycle of 29 samples on top, printed with every digit a double has (about 31
bytes a row). From a fixed seed, so the file is the same on every run.

Usage: series_file.py ROWS OUTPUT
"""

import math
import random
import sys


def main():
    rows, output = int(sys.argv[1]), sys.argv[2]
    generator = random.Random(20240102)
    walk = 0.0
    with open(output, "w") as handle:
        handle.write("i,close\n")
        block = 100000
        for first in range(0, rows, block):
            lines = []
            for i in range(first, min(rows, first + block)):
                walk += generator.gauss(0.0, 0.01)
                close = 100.0 * (1.0 + 0.05 * math.sin(2.0 * math.pi * i / 29.0)) * math.exp(walk)
                lines.append("%d,%r\n" % (i, close))
            handle.write("".join(lines))


if __name__ == "__main__":
    main()
