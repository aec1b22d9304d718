"""Many symbols in one long table: dominant_period_by against a loop, and Dask.

Builds SYMBOLS x SAMPLES rows (symbol, date, close), interleaved by date as a
price download gives them, and times, in samples per second:

- ostrivane.dominant_period_by on every processor, and on one thread;
- the peak memory dominant_period_by allocates, in bytes a row;
- the plain loop: pandas groupby, then dominant_period per group;
- ostrivane.dask.dominant_period_by on a LocalCluster of 1, 2 and 4 worker
  processes (one thread each), the table held in the workers' memory first,
  the results gathered to the client;
- one long series (a random walk of SYMBOLS x SAMPLES / 10 samples) through ostrivane.dask.dominant_period on the same clusters,
  beside dominant_period on one thread and on every processor.

Every result is checked against the pandas one, bit for bit. Run from the
repository root after building the libraries:

    PYTHONPATH=python /usr/bin/python3 python/benchmarks/many_symbols.py [--symbols 2000]
        [--samples 10000] [--repeats 3] [--clusters 1,2,4] [--write-csv PATH]

--write-csv PATH writes the same table as CSV (header symbol,date,close,
rows interleaved by date, each close written so that it reads back as the
same float32), for timing the command-line tool's --by on it.
"""

import argparse
import os
import time
import tracemalloc

import numpy as np
import pandas as pd

import ostrivane
from on_cluster import local_cluster, persisted_table, same, timed_runs
from timing import best_of

PARTITIONS = 16


def make_partition(number, symbols, samples):
    """Rows of dates number * samples / PARTITIONS onwards, every symbol at
    each date: the same rows whether built here or on a worker."""
    first = number * samples // PARTITIONS
    last = (number + 1) * samples // PARTITIONS
    t = np.arange(first, last, dtype=np.float64)[:, None]
    k = np.arange(symbols, dtype=np.float64)[None, :]
    period = 10.0 + (k * 7.0) % 31.0
    noise = np.random.default_rng(number).standard_normal((last - first, symbols))
    close = (100.0 + 5.0 * np.sin(2 * np.pi * t / period + k) + 2.0 * np.sin(t / 90.0) + noise)
    names = np.array([f"S{i:04d}" for i in range(symbols)], dtype=object)
    dates = (np.datetime64("2000-01-03") + np.arange(first, last).astype("timedelta64[D]"))
    return pd.DataFrame({
        "symbol": np.tile(names, last - first),
        "date": np.repeat(dates, symbols),
        "close": close.astype(np.float32).ravel(),
    }, index=pd.RangeIndex(first * symbols, last * symbols))


def report(what, seconds, samples):
    print(f"{what:58s} {seconds:8.2f} s  {samples / seconds / 1e6:7.2f} million samples/s", flush=True)


def loop_per_group(frame):
    out = np.empty(len(frame), dtype=np.float32)
    for _, group in frame.groupby("symbol", sort=False):
        group = group.sort_values("date", kind="stable")
        out[group.index.to_numpy()] = ostrivane.dominant_period(group["close"]).to_numpy()
    return out


def write_csv(frame, path):
    start = time.perf_counter()
    step = 1_000_000
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("symbol,date,close\n")
        for first in range(0, len(frame), step):
            part = frame.iloc[first:first + step]
            # float64's shortest text of each float32 value reads back as
            # that very float32, through double or directly.
            pd.DataFrame({"symbol": part["symbol"], "date": part["date"].dt.strftime("%Y-%m-%d"),
                          "close": part["close"].astype(np.float64)}).to_csv(out, header=False,
                                                                             index=False)
    print(f"wrote {path}: {len(frame)} rows in {time.perf_counter() - start:.1f} s", flush=True)


def dask_runs(frame, expected, long_series, long_expected, args):
    import dask.dataframe as dd
    import distributed

    import ostrivane.dask

    samples = len(frame)
    for workers in args.clusters:
        with local_cluster(workers) as client:
            table = persisted_table(client, PARTITIONS, args.symbols, args.samples)
            seconds, _, _, result = timed_runs(client, args.repeats, lambda: (
                ostrivane.dask.dominant_period_by(table, "symbol", order="date")))
            assert same(result.to_numpy(), expected), "Dask by key differs from pandas"
            report(f"dask dominant_period_by, {workers} worker processes", seconds, samples)
            del table

            series = client.persist(dd.from_pandas(long_series, npartitions=PARTITIONS))
            distributed.wait(series)
            seconds, _, _, result = timed_runs(client, args.repeats, lambda: (
                ostrivane.dask.dominant_period(series)))
            assert same(result.to_numpy(), long_expected), "Dask long series differs from pandas"
            report(f"dask dominant_period, one series, {workers} worker processes",
                   seconds, len(long_series))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--symbols", type=int, default=2000)
    parser.add_argument("--samples", type=int, default=10_000, help="samples per symbol")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--clusters", default="1,2,4",
                        type=lambda text: [int(n) for n in text.split(",") if n],
                        help="worker processes of each LocalCluster; empty: no Dask runs")
    parser.add_argument("--write-csv", metavar="PATH")
    args = parser.parse_args()

    print(f"{args.symbols} symbols x {args.samples} samples, best of {args.repeats}; "
          f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at start", flush=True)
    frame = pd.concat([make_partition(p, args.symbols, args.samples) for p in range(PARTITIONS)])
    samples = len(frame)
    if args.write_csv:
        write_csv(frame, args.write_csv)

    seconds, expected = best_of(args.repeats, lambda: ostrivane.dominant_period_by(
        frame, "symbol", order="date").to_numpy())
    report(f"dominant_period_by, every processor ({os.cpu_count()} threads)", seconds, samples)
    seconds, one = best_of(args.repeats, lambda: ostrivane.dominant_period_by(
        frame, "symbol", order="date", workers=1).to_numpy())
    assert same(one, expected)
    report("dominant_period_by, one thread", seconds, samples)
    categorical = frame.assign(symbol=frame["symbol"].astype("category"))
    seconds, result = best_of(args.repeats, lambda: ostrivane.dominant_period_by(
        categorical, "symbol", order="date").to_numpy())
    assert same(result, expected)
    report("dominant_period_by, every processor, categorical symbol", seconds, samples)
    del categorical
    # numpy reports its arrays to tracemalloc. Rows out of date order cost
    # the sort by date too.
    for layout, table in (("rows in date order", frame),
                          ("rows shuffled", frame.sample(frac=1.0, random_state=1))):
        tracemalloc.start()
        ostrivane.dominant_period_by(table, "symbol", order="date")
        print(f"dominant_period_by's peak memory beside the table, {layout}: "
              f"{tracemalloc.get_traced_memory()[1] / samples:.1f} bytes a row", flush=True)
        tracemalloc.stop()
    del table
    seconds, looped = best_of(args.repeats, lambda: loop_per_group(frame))
    assert same(looped, expected), "the loop differs from dominant_period_by"
    report("loop: groupby, then dominant_period per group", seconds, samples)

    length = samples // 10
    walk = 100 + np.cumsum(np.random.default_rng(7).standard_normal(length))
    long_series = pd.Series(walk.astype(np.float32), name="close")
    seconds, long_expected = best_of(args.repeats, lambda: ostrivane.dominant_period(
        long_series, workers=1).to_numpy())
    report(f"dominant_period, one series of {length}, one thread", seconds, length)
    seconds, parallel = best_of(args.repeats, lambda: ostrivane.dominant_period(
        long_series).to_numpy())
    assert same(parallel, long_expected)
    report(f"dominant_period, one series of {length}, every processor", seconds, length)

    if args.clusters:
        dask_runs(frame, expected, long_series, long_expected, args)
    print(f"load average {os.getloadavg()[0]:.1f} at the end", flush=True)


if __name__ == "__main__":
    main()
