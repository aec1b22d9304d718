"""ostrivane.dask on a real cluster of worker processes on the loopback
interface: the pandas results, bit for bit, whatever the partitioning, and
after a worker is killed in the middle of a job."""

import contextlib
import decimal
import logging
import os
import re
import signal
import time

import numpy as np
import pandas as pd
import pytest

try:
    import dask.dataframe as dd
    import distributed
except ImportError:
    if os.environ.get("CI"):
        raise
    pytest.skip("dask or distributed is missing (apt-get install python3-dask python3-distributed)",
                allow_module_level=True)

import ostrivane
import ostrivane.dask
from helpers import long_table, same_bits
from ostrivane._stream import same_state


@contextlib.contextmanager
def local_cluster(workers):
    """A client of `workers` worker processes, one thread each. They are
    spawned with this process' sys.path, so they import the same package and
    find the same libraries."""
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster) as client:
            yield client


@pytest.fixture(scope="module", params=[2, 4], ids=lambda n: f"{n} workers")
def client(request):
    with local_cluster(request.param) as client:
        yield client


def empty_some(part, partition_info=None):
    """Partitions 0 and 2 emptied, as a filter may leave them."""
    return part.iloc[:0] if partition_info is not None and partition_info["number"] in (0, 2) else part


def partitionings(frame):
    """The table cut into 8 partitions in row order (divisions unknown), the
    same with two partitions empty, and indexed and cut by date (divisions
    known): a key's rows lie in many partitions each way."""
    in_row_order = dd.from_pandas(frame, npartitions=8, sort=False)
    return {
        "row order": in_row_order,
        "empty partitions": in_row_order.map_partitions(empty_some),
        "by date": dd.from_pandas(frame.set_index("date", drop=False), npartitions=8),
    }


def shuffles(collection):
    """The graph's layers that move rows between partitions: Dask's shuffles,
    and ostrivane.dask's own cut of a partition's rows by key."""
    return [name for name in collection.__dask_graph__().layers
            if re.search(r"(^|-)shuffle-|^set[-_]index|^split-", name)]


def partitions_holding(ddf, mask):
    lengths = np.cumsum(ddf.map_partitions(len).compute().to_numpy())
    return len(np.unique(np.searchsorted(lengths, np.flatnonzero(mask), side="right")))


@pytest.mark.parametrize("by, sharpen, missing",
                         [("name", False, "raise"), (["exchange", "symbol"], True, "skip"),
                          ("level", False, "raise")], ids=str)
def test_by_key_gives_the_pandas_bits_on_any_partitioning(client, by, sharpen, missing):
    frame = long_table(symbols=150, gaps=missing == "skip")
    if by == "name":  # a missing key is a key like any other
        frame.loc[frame["name"] == "X2:S011", "name"] = None
    # A float key whose 0.0 is written -0.0 in some rows, which pandas takes
    # for one key though their bits (and pandas' hashes) differ.
    frame["level"] = (frame["number"] % 3 - 1.0) * np.where(np.arange(len(frame)) % 2, 1.0, -1.0)
    for layout, ddf in partitionings(frame).items():
        whole = ddf.compute()
        expected = ostrivane.dominant_period_by(whole, by, order="date", sharpen=sharpen,
                                                missing=missing, no_estimate=np.nan)
        result = ostrivane.dask.dominant_period_by(ddf, by, order="date", sharpen=sharpen,
                                                   missing=missing, no_estimate=np.nan)
        assert result.npartitions == ddf.npartitions and result.divisions == ddf.divisions
        # The rows of each partition are cut by key once; the estimates come
        # back without another shuffle.
        moving = shuffles(result)
        assert len(moving) == ddf.npartitions and all(name.startswith("split-") for name in moving), moving
        got = result.compute()
        assert got.index.equals(whole.index), layout
        same_bits(got, expected)
        assert (result.map_partitions(len).compute().to_numpy()
                == ddf.map_partitions(len).compute().to_numpy()).all()
        assert partitions_holding(ddf, (whole["name"] == "X0:S000").to_numpy()) >= 3


def test_a_table_partitioned_by_its_key_is_not_shuffled(client):
    frame = long_table(symbols=40, gaps=False).set_index("name", drop=False).sort_index()
    frame.index.name = "key"
    ddf = dd.from_pandas(frame, npartitions=6)
    assert ddf.known_divisions
    expected = ostrivane.dominant_period_by(frame, "key", order="date")
    # Keyed by the index with known divisions; or by a column, the same
    # partitions with the divisions forgotten, on the caller's word.
    by_column = ddf.reset_index(drop=True)
    assert not by_column.known_divisions
    for result, index in ((ostrivane.dask.dominant_period_by(ddf, "key", order="date"), frame.index),
                          (ostrivane.dask.dominant_period_by(by_column, "name", order="date", partitioned=True),
                           by_column.index.compute())):
        assert not shuffles(result), shuffles(result)
        got = result.compute()
        assert got.index.equals(index)
        same_bits(got.to_numpy(), expected.to_numpy())
    # A promise the partitions do not keep is refused, not estimated as two
    # series.
    scattered = dd.from_pandas(long_table(symbols=40, gaps=False), npartitions=4, sort=False)
    with pytest.raises(ValueError, match=r"partitioned=True, but the rows of key '\S+' lie in partitions 0, 1, 2, 3"):
        ostrivane.dask.dominant_period_by(scattered, "name", order="date", partitioned=True).compute()
    with pytest.raises(TypeError, match="partitioned must be True or False"):
        ostrivane.dask.dominant_period_by(ddf, "key", partitioned="yes")


def long_series(length, partitions, gaps):
    values = 100 + np.cumsum(np.random.default_rng(11).standard_normal(length))
    if gaps:
        values[:300] = np.nan
        values[length // 3::997] = np.nan
    series = pd.Series(values, index=pd.RangeIndex(length) * 2, name="price")
    return series, dd.from_pandas(series, npartitions=partitions)


@pytest.mark.parametrize("sharpen, missing", [(False, "raise"), (True, "skip")])
def test_one_long_series_continues_from_partition_to_partition(client, sharpen, missing):
    series, ds = long_series(200_000, 10, gaps=missing == "skip")
    assert ds.npartitions >= 8
    if missing == "skip":  # and two partitions empty
        ds = ds.map_partitions(empty_some)
        series = ds.compute()
    result = ostrivane.dask.dominant_period(ds, sharpen=sharpen, missing=missing, no_estimate=np.nan)
    assert result.divisions == ds.divisions
    got = result.compute()
    assert got.index.equals(series.index) and got.name == "dominant_period"
    same_bits(got, ostrivane.dominant_period(series, sharpen=sharpen, missing=missing,
                                             no_estimate=np.nan))


def test_a_start_the_warm_up_cannot_reach_is_recomputed_from_the_true_state(client):
    # A flat stretch longer than the warm-up across two boundaries: an
    # estimator started on it never meets the correlations the whole series
    # keeps from before it, so those partitions are estimated again, and so
    # are those after partitions far shorter than the warm-up.
    series, _ = long_series(40_000, 1, gaps=False)
    series.iloc[8_000:16_000] = series.iloc[8_000]
    samples = series.to_numpy(np.float32)
    truth, late = ostrivane.Estimator(), ostrivane.Estimator()
    truth.extend(samples[:10_000])
    late.extend(samples[10_000 - ostrivane._dask_series.WARM_UP:10_000])
    assert not same_state(truth, late)
    truth.extend(samples[10_000:30_000])
    late = ostrivane.Estimator()
    late.extend(samples[30_000 - ostrivane._dask_series.WARM_UP:30_000])
    assert same_state(truth, late)
    cuts = [0, 100, 250, 10_000, 12_000, 15_000, 15_100, 30_000, 39_999]
    ds = dd.from_pandas(series, npartitions=1).repartition(divisions=[2 * cut for cut in cuts])
    got = ostrivane.dask.dominant_period(ds).compute()
    same_bits(got, ostrivane.dominant_period(series))


def test_bad_values_are_refused_naming_where_they_are(client):
    series, ds = long_series(50_000, 8, gaps=False)
    series[31_234 * 2] = np.nan
    with pytest.raises(ValueError, match=r"series: sample 31234 \(index 62468\) is nan"):
        ostrivane.dask.dominant_period(dd.from_pandas(series, npartitions=8)).compute()
    frame = long_table(symbols=20)
    label = frame.index[frame["name"] == "X1:S004"][0]
    frame.loc[label, "close"] = np.inf
    ddf = dd.from_pandas(frame, npartitions=4, sort=False)
    with pytest.raises(ValueError, match=rf"group 'X1:S004': sample \d+ \(index '{label}'\) is inf"):
        ostrivane.dask.dominant_period_by(ddf, "name", order="date", missing="skip").compute()
    # What the dtypes already show is refused before any work ...
    with pytest.raises(KeyError, match="no column or index level 'ticker'"):
        ostrivane.dask.dominant_period_by(ddf, "ticker")
    with pytest.raises(TypeError, match="column 'category' must hold real numbers"):
        ostrivane.dask.dominant_period_by(ddf, "exchange", value="category")
    with pytest.raises(TypeError, match="by and order name columns or the index"):
        ostrivane.dask.dominant_period_by(ddf, frame["name"])
    # ... but a column of Python objects may hold numbers (Decimals), so its
    # values are looked at when computed.
    with pytest.raises(TypeError, match="column 'name' must hold real numbers"):
        ostrivane.dask.dominant_period_by(ddf, "exchange", value="name").compute()
    with pytest.raises(TypeError, match="series must hold real numbers"):
        ostrivane.dask.dominant_period(ddf["name"]).compute()


def decimals(values):
    """A column of Decimals, as a database read gives it, None where NaN."""
    return pd.Series([None if np.isnan(v) else decimal.Decimal(repr(v)) for v in values],
                     index=values.index, dtype=object)


@pytest.mark.parametrize("missing", ["raise", "skip"])
def test_columns_of_decimals_are_samples_as_in_pandas(client, missing):
    series, _ = long_series(20_000, 4, gaps=missing == "skip")
    column = decimals(series)
    result = ostrivane.dask.dominant_period(dd.from_pandas(column, npartitions=4), missing=missing)
    same_bits(result.compute(), ostrivane.dominant_period(column, missing=missing))
    frame = long_table(symbols=30, gaps=missing == "skip")
    frame["close"] = decimals(frame["close"])
    # The date as the index, which order names.
    ddf = dd.from_pandas(frame.set_index("date"), npartitions=4)
    got = ostrivane.dask.dominant_period_by(ddf, "name", order="date", missing=missing).compute()
    whole = ddf.compute()
    same_bits(got, ostrivane.dominant_period_by(whole, "name", order="date", missing=missing))


def test_a_worker_killed_in_the_middle_of_a_job_changes_no_result():
    series, ds = long_series(8_000_000, 32, gaps=False)
    frame = long_table(symbols=200)
    ddf = dd.from_pandas(frame, npartitions=8, sort=False)
    with local_cluster(2) as client:
        pids = client.run(os.getpid)
        futures = client.compute([ostrivane.dask.dominant_period(ds),
                                  ostrivane.dask.dominant_period_by(ddf, "name", order="date")])
        # Wait until results lie in the workers' memory, then kill the
        # process that holds the most of them.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            held = client.has_what()
            victim = max(held, key=lambda address: len(held[address]))
            if len(held[victim]) >= 8:
                break
            time.sleep(0.02)
        assert not all(f.done() for f in futures), "the job ended before a worker could be killed"
        os.kill(pids[victim], signal.SIGKILL)
        periods, by_key = client.gather(futures)
        assert pids[victim] not in client.run(os.getpid).values()
    same_bits(periods, ostrivane.dominant_period(series))
    same_bits(by_key, ostrivane.dominant_period_by(frame, "name", order="date"))
