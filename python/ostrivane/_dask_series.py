"""One long Dask Series estimated in parallel across its partitions, with the
bits of one sequential call over the whole series.

Each partition starts from an estimator warmed up on the samples just
before it, so every partition is estimated at once. The estimator forgets
where it started within a few hundred samples, so the state it reaches at
the partition's first sample is usually the very state the whole series
has there, but that is checked, not assumed: a chain of small tasks hands
the true state from partition to partition and compares it with the state
each partition started from. Equal states give equal results from there on,
so the partition's results stand; a partition whose start differs (a warm-up
on too few samples, or one that did not converge) is estimated again from
the true state. Correctness never depends on the warm-up, only speed.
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


def _carry(part, before, missing):
    """What the next partition needs from this one and those before it: the
    rows so far, and the last WARM_UP samples taken."""
    rows, tail = before
    samples, _ = _samples(part, rows, missing)
    if samples.shape[0] >= WARM_UP:
        tail = samples[-WARM_UP:].copy()
    else:
        tail = np.concatenate((tail, samples))[-WARM_UP:]
    return rows + len(part), tail


def _speculate(part, before, flag, fill, missing):
    """The partition estimated from a state warmed up on the samples before
    it; with it, the state it started from and the one it ended in."""
    rows, tail = before
    estimator = Estimator(sharpen=flag)
    estimator.extend(tail)
    started = estimator.to_bytes()
    samples, kept = _samples(part, rows, missing)
    periods = _estimate(estimator, samples, kept, part.index, fill)
    return periods, (started, estimator.to_bytes())


def _settle(truth, states, part, before, flag, fill, missing):
    """The true state after this partition, from the true state before it
    (None: the start), and the results again if the speculative ones do not
    stand (None when they do)."""
    started, ended = states
    true = Estimator(sharpen=flag) if truth is None else Estimator.from_bytes(truth)
    if same_state(true, Estimator.from_bytes(started)):
        return ended, None
    samples, kept = _samples(part, before[0], missing)
    periods = _estimate(true, samples, kept, part.index, fill)
    return true.to_bytes(), periods


def _pick(speculated, recomputed):
    return speculated if recomputed is None else recomputed


def partition_results(series, flag, fill, missing):
    """One delayed pandas Series of results per partition of series."""
    carry = dask.delayed(_carry, pure=True)
    speculate = dask.delayed(_speculate, nout=2, pure=True)
    settle = dask.delayed(_settle, nout=2, pure=True)
    pick = dask.delayed(_pick, pure=True)
    before, truth, outputs = (0, _NO_SAMPLES), None, []
    for part in series.to_delayed():
        speculated, states = speculate(part, before, flag, fill, missing)
        truth, recomputed = settle(truth, states, part, before, flag, fill, missing)
        outputs.append(pick(speculated, recomputed))
        before = carry(part, before, missing)
    return outputs
