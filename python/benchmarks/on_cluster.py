"""What the Dask benchmarks beside this file share: a LocalCluster, the long
table held in its workers' memory, the rule that times a computation on it,
and the bitwise comparison every result goes through."""

import contextlib
import logging
import time

import numpy as np


def same(a, b):
    """Equal float32 arrays, bit for bit."""
    a, b = np.asarray(a, dtype=np.float32), np.asarray(b, dtype=np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


@contextlib.contextmanager
def local_cluster(workers):
    """A client of a LocalCluster of worker processes, one thread each."""
    import distributed

    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        yield client


def persisted_table(client, partitions, symbols, samples):
    """many_symbols.py's long table in partitions, held in the workers'
    memory, so that a run times the estimate and not the making."""
    import dask.dataframe as dd
    import distributed
    from many_symbols import make_partition

    table = dd.from_map(make_partition, range(partitions), args=(symbols, samples),
                        meta=make_partition(0, symbols, 0).iloc[:0], divisions=None)
    table = client.persist(table)
    distributed.wait(table)
    return table


def transfer_share(records):
    """Of the workers' busy time in the task stream, the share moving data
    (between workers, and to the client), and the seconds of each."""
    spent = {"compute": 0.0, "transfer": 0.0}
    for record in records:
        for part in record.get("startstops", ()):
            action = part["action"]
            if action in spent:
                spent[action] += part["stop"] - part["start"]
    busy = spent["compute"] + spent["transfer"]
    return (spent["transfer"] / busy if busy else 0.0), spent


def scheduler_tasks(dask_scheduler):
    return len(dask_scheduler.tasks)


def timed_runs(client, repeats, make):
    """(best seconds, its transfer share and busy seconds, result) of
    computing make() to a pandas object on the client. Each run waits until
    the scheduler has forgotten the last one's results, lest it reuse them:
    the keys are the same each time."""
    import distributed

    best = (float("inf"), 0.0, {}, None)
    for _ in range(repeats):
        held = client.run_on_scheduler(scheduler_tasks)
        with distributed.get_task_stream(client) as stream:
            start = time.perf_counter()
            future = client.compute(make())
            result = future.result()
            seconds = time.perf_counter() - start
        share, spent = transfer_share(stream.data)
        if seconds < best[0]:
            best = (seconds, share, spent, result)
        del future
        while client.run_on_scheduler(scheduler_tasks) > held:
            time.sleep(0.05)
    return best
