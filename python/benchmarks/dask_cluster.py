"""ostrivane.dask on LocalClusters, two versions of the package side by side.

For each package directory given (the first is taken as the baseline), a
child process imports ostrivane from it and times, on LocalClusters of
worker processes with one thread each:

- dominant_period_by on the long table of many_symbols.py (SYMBOLS x
  SAMPLES rows, symbol, date, close, interleaved by date, in 16 partitions
  held in the workers' memory first), with the share of the workers' time
  spent on transfers, from Dask's task stream;
- dominant_period on one random walk in 10 partitions, also held in memory;
- as yardsticks, the pandas functions in the child process itself, on
  every processor (the row "pandas").

The results are gathered to the client and checked bit for bit against
the pandas functions. Best of --repeats; the task-stream shares are those
of the best run. Run from the repository root, the libraries built:

    git worktree add /tmp/dask-baseline HEAD      # the version to compare with
    OSTRIVANE_LIBRARY=build/libostrivane.so.1 \\
    OSTRIVANE_STREAM_LIBRARY=build/libostrivane_stream.so.1 \\
        /usr/bin/python3 python/benchmarks/dask_cluster.py /tmp/dask-baseline/python python

Both versions use the libraries the environment names (a newer stream
library serves an older package).
"""

import argparse
import json
import os
import subprocess
import sys

import numpy as np
import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE_PARTITIONS = 16
SERIES_PARTITIONS = 10


def child(args):
    """One version's runs; a JSON line per measurement on stdout."""
    import dask.dataframe as dd
    import distributed

    sys.path.insert(0, HERE)
    import ostrivane
    import ostrivane.dask
    from many_symbols import make_partition
    from on_cluster import local_cluster, persisted_table, same, timed_runs
    from timing import best_of

    def emit(**fields):
        print(json.dumps(fields), flush=True)

    # The yardsticks, in this process on every processor: the pandas
    # functions, whose results every run is checked against.
    frame = pd.concat([make_partition(p, args.symbols, args.samples) for p in range(TABLE_PARTITIONS)])
    seconds, expected = best_of(args.repeats, lambda: ostrivane.dominant_period_by(
        frame, "symbol", order="date").to_numpy())
    rows = len(frame)
    emit(what="by", workers=0, seconds=seconds, share=0.0, spent={}, rows=rows)
    del frame
    walk = 100 + np.cumsum(np.random.default_rng(7).standard_normal(args.series_length))
    series = pd.Series(walk.astype(np.float32), name="close")
    seconds, series_expected = best_of(args.repeats, lambda: ostrivane.dominant_period(series).to_numpy())
    emit(what="series", workers=0, seconds=seconds, share=0.0, spent={}, rows=len(series))

    for workers in args.clusters:
        with local_cluster(workers) as client:
            table = persisted_table(client, TABLE_PARTITIONS, args.symbols, args.samples)
            seconds, share, spent, result = timed_runs(client, args.repeats, lambda: (
                ostrivane.dask.dominant_period_by(table, "symbol", order="date")))
            assert same(result.to_numpy(), expected), "Dask by key differs from pandas"
            emit(what="by", workers=workers, seconds=seconds, share=share, spent=spent, rows=rows)
            del table, result

            if workers in args.series_clusters:
                parts = client.persist(dd.from_pandas(series, npartitions=SERIES_PARTITIONS))
                distributed.wait(parts)
                seconds, share, spent, result = timed_runs(client, args.repeats, lambda: (
                    ostrivane.dask.dominant_period(parts)))
                assert same(result.to_numpy(), series_expected), "Dask long series differs from pandas"
                emit(what="series", workers=workers, seconds=seconds, share=share, spent=spent,
                     rows=len(series))
                del parts, result


def numbers(text):
    return [int(n) for n in text.split(",") if n]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("packages", nargs="+", help="directories that hold an ostrivane package")
    parser.add_argument("--symbols", type=int, default=2000)
    parser.add_argument("--samples", type=int, default=10_000, help="samples per symbol")
    parser.add_argument("--series-length", type=int, default=10_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--clusters", type=numbers, default=[1, 2, 4])
    parser.add_argument("--series-clusters", type=numbers, default=[1, 4])
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    print(f"{args.symbols} symbols x {args.samples} samples in {TABLE_PARTITIONS} partitions; one series of "
          f"{args.series_length} in {SERIES_PARTITIONS}; best of {args.repeats}; {os.cpu_count()} processors, "
          f"load average {os.getloadavg()[0]:.1f} at start", flush=True)
    found = {}
    for package in args.packages:
        environment = dict(os.environ, PYTHONPATH=os.path.abspath(package), PYTHONDONTWRITEBYTECODE="1")
        command = [sys.executable, os.path.abspath(__file__), "--child", package,
                   "--symbols", str(args.symbols), "--samples", str(args.samples),
                   "--series-length", str(args.series_length), "--repeats", str(args.repeats),
                   "--clusters", ",".join(map(str, args.clusters)),
                   "--series-clusters", ",".join(map(str, args.series_clusters))]
        lines = subprocess.run(command, env=environment, stdout=subprocess.PIPE, check=True,
                               text=True).stdout.splitlines()
        for line in lines:
            record = json.loads(line)
            found[(package, record["what"], record["workers"])] = record
        print(f"{package}: done, load average {os.getloadavg()[0]:.1f}", flush=True)

    for what, title in (("by", "dominant_period_by"), ("series", "dominant_period, one series")):
        print(f"\n{title}")
        print(f"{'workers':>8s}" + "".join(f" | {os.path.basename(os.path.dirname(os.path.abspath(p)))+'/'+os.path.basename(p):>34s}"
                                            for p in args.packages))
        for workers in sorted({key[2] for key in found if key[1] == what}):
            cells = []
            for package in args.packages:
                record = found.get((package, what, workers))
                cells.append("" if record is None else f"{record['seconds']:7.2f} s" if workers == 0 else
                             f"{record['seconds']:7.2f} s, transfers {100 * record['share']:4.1f}%")
                if record is not None and workers > 1 and (package, what, 1) in found:
                    cells[-1] += f", {found[(package, what, 1)]['seconds'] / record['seconds']:.2f}x"
            label = "pandas" if workers == 0 else str(workers)
            print(f"{label:>8s}" + "".join(f" | {cell:>34s}" for cell in cells))
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end", flush=True)


if __name__ == "__main__":
    main()
