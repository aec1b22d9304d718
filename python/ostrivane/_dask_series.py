"""One long Dask Series estimated in parallel across its partitions, with the
bits of one sequential call over the whole series.

Each partition starts from an estimator warmed up on the last samples of
the partition before it, so every partition is estimated at once. The
estimator forgets where it started within a few hundred samples, so the
state it reaches at the partition's first sample is usually the very state
the whole series has there, but that is checked, not assumed: a chain of
small tasks hands the true state from partition to partition and compares
it with the state each partition started from. Equal states give equal
results from there on, so the partition's results stand; a partition whose
start differs (after an empty partition or one shorter than the warm-up,
or a warm-up that did not converge) is estimated again from the true
state. Correctness never depends on the warm-up, only speed.
"""

import dask
import numpy as np

from ._samples import finish, missing_rule, prepare
from ._stream import Estimator, same_state

# The samples a partition's estimator takes just before its own: a few
# times what a price series needs to forget the start state, a small part
# of a partition of any useful size.
WARM_UP = 2048

_NO_SAMPLES = np.empty(0, dtype=np.float32)


def _samples(part, first, missing):
    """The samples of the partition the estimator takes (numbered from first
    in a refusal), and which rows they are: None when every row, else a mask
    of the rows missing="skip" keeps."""
    samples = prepare(part, "series", first=first, missing=missing)[0]
    if missing_rule(missing):
        kept = ~np.isnan(samples)
        if not kept.all():
            return np.ascontiguousarray(samples[kept]), kept
    return samples, None


def _estimate(estimator, samples, kept, index, fill):
    """The partition's results from estimator, on its index: a row left out
    gets no estimate."""
    periods = estimator.extend(samples)
    if kept is not None:
        every = np.zeros(kept.shape[0], dtype=np.float32)
        every[kept] = periods
        periods = every
    return finish(periods, index, fill)


def _tail(part, missing):
    """The last WARM_UP samples of the partition the estimator takes; none
    when it holds a refused value, which the chain reports."""
    try:
        samples, _ = _samples(part, 0, missing)
    except (TypeError, ValueError):
        return _NO_SAMPLES
    return samples[-WARM_UP:].copy()


def _speculate(part, tail, flag, fill, missing):
    """The partition estimated from a state warmed up on the samples before
    it; with it, the state it started from and the one it ended in. None
    for both when the partition holds a refused value: only the chain
    knows the position to name it by."""
    estimator = Estimator(sharpen=flag)
    estimator.extend(tail)
    started = estimator.to_bytes()
    try:
        samples, kept = _samples(part, 0, missing)
    except (TypeError, ValueError):
        return None, None
    periods = _estimate(estimator, samples, kept, part.index, fill)
    return periods, (started, estimator.to_bytes())


def _settle(truth, states, part, flag, fill, missing):
    """One link of the chain: from the true state before this partition and
    the rows so far ((None, 0) at the start), the true state after it and
    the rows so far then, and the results again if the speculative ones do
    not stand (None when they do)."""
    saved, rows = truth
    true = Estimator(sharpen=flag) if saved is None else Estimator.from_bytes(saved)
    if states is not None and same_state(true, Estimator.from_bytes(states[0])):
        return (states[1], rows + len(part)), None
    # Numbered from the rows so far, a refusal names its place in the whole
    # series.
    samples, kept = _samples(part, rows, missing)
    periods = _estimate(true, samples, kept, part.index, fill)
    return (true.to_bytes(), rows + len(part)), periods


def _pick(speculated, recomputed):
    return speculated if recomputed is None else recomputed


def partition_results(series, flag, fill, missing):
    """One delayed pandas Series of results per partition of series."""
    speculate = dask.delayed(_speculate, nout=2, pure=True)
    pick = dask.delayed(_pick, pure=True)
    truth, tail, outputs = (None, 0), _NO_SAMPLES, []
    for part in series.to_delayed():
        speculated, states = speculate(part, tail, flag, fill, missing)
        # The chain's links and the tails are small tasks that others wait
        # for: they go first on a worker, before the next partition's
        # estimate.
        with dask.annotate(priority=1):
            truth, recomputed = dask.delayed(_settle, nout=2, pure=True)(truth, states, part, flag, fill,
                                                                          missing)
            tail = dask.delayed(_tail, pure=True)(part, missing)
        outputs.append(pick(speculated, recomputed))
    return outputs
