"""The report's cases. Each function takes a Config and returns plain data
(numbers, arrays, dicts keyed by estimator name) that the claims, the tables
and the figures are made from; nothing here formats or draws."""

import math

import numpy as np

import estimators
import real_data
import signals
from estimators import NAMES

# Every case after the first few hundred samples: by then every estimator has
# an estimate and the start no longer matters (see the warm-up case).
SETTLED = 300
PHASE_STEPS = 8  # phases are 2 pi i / 8; a configuration takes the first few


def _phases(count):
    return [2.0 * math.pi * i / PHASE_STEPS for i in range(count)]


# 1. Stationary sines -------------------------------------------------------

def stationary_sines(config, length=800):
    """Bias and spread of every estimator after warm-up, per period, over
    the configuration's phases, on a sine of amplitude 1 around level 100."""
    rows = []
    for period in config.sine_periods:
        estimates = {name: [] for name in NAMES}
        for phase in _phases(config.sine_phases):
            x = signals.sine(period, length, phase, level=100.0)
            for name, values in estimators.run_all(x).items():
                estimates[name].append(values[SETTLED:])
        row = {"period": period}
        for name in NAMES:
            values = np.concatenate(estimates[name])
            row[name] = {"bias": float(np.mean(values) - period), "spread": float(np.std(values))}
        rows.append(row)
    return rows


# 2. Noise ------------------------------------------------------------------

NOISE_SEED = 2
TREND_STEP = 0.2  # random-walk step, in units of the sine's amplitude


def noisy(config, length=800):
    """Mean absolute error and share within 10% of the truth after warm-up,
    by signal-to-noise ratio, over periods and random phases and noise; once
    with white noise alone, once with a random-walk trend added as well."""
    results = {}
    for trend in (False, True):
        rows = []
        for snr in config.snrs:
            errors = {name: [] for name in NAMES}
            for period in config.noise_periods:
                for repeat in range(config.noise_repeats):
                    rng = signals.generator(NOISE_SEED, int(period * 10), repeat)
                    phase = rng.uniform(0.0, 2.0 * math.pi)
                    white = rng.standard_normal(length)
                    walk = signals.random_walk(rng, length, TREND_STEP)
                    x = signals.sine(period, length, phase, level=100.0) + signals.noise_sd(snr) * white
                    if trend:
                        x = x + walk
                    for name, values in estimators.run_all(x).items():
                        errors[name].append((values[SETTLED:] - period) / period)
            row = {"snr": snr}
            for name in NAMES:
                relative = np.concatenate(errors[name])
                # NaN (no estimate) counts as a miss, never as a hit.
                hit = np.abs(relative) <= 0.1
                row[name] = {"mae": float(np.nanmean(np.abs(relative))),
                             "within": float(np.mean(hit))}
            rows.append(row)
        results["trend" if trend else "white"] = rows
    return results


# 3. Step in period ---------------------------------------------------------

STEP_SEED = 3
STEP_AT = 500
STEP_LENGTH = 1000
STEP_SNR = 10


def settling_time(values, start, target, tolerance=0.1):
    """Samples from `start` until the estimate stays within tolerance of
    target to the end of the series; None if it does not stay there."""
    inside = np.abs(values[start:] - target) <= tolerance * target
    if not inside[-1]:
        return None
    outside = np.nonzero(~inside)[0]
    return 0 if outside.shape[0] == 0 else int(outside[-1]) + 1


def period_steps(config):
    """Samples until every estimator stays within 10% of the new period
    after a step 12 -> 36 or 36 -> 12, clean and at 10 dB."""
    results = []
    for before, after in ((12, 36), (36, 12)):
        periods = np.where(np.arange(STEP_LENGTH) < STEP_AT, before, after)
        for snr in (None, STEP_SNR):
            times = {name: [] for name in NAMES}
            example = None
            for repeat in range(config.step_repeats):
                rng = signals.generator(STEP_SEED, before, repeat)
                phase = rng.uniform(0.0, 2.0 * math.pi)
                x = signals.varying_sine(periods, phase, level=100.0)
                if snr is not None:
                    x = x + signals.noise_sd(snr) * rng.standard_normal(STEP_LENGTH)
                estimates = estimators.run_all(x)
                if example is None:
                    example = estimates
                for name in NAMES:
                    times[name].append(settling_time(estimates[name], STEP_AT, after))
            results.append({"before": before, "after": after, "snr": snr, "times": times,
                            "example": example, "periods": periods})
    return results


# 4. Chirp ------------------------------------------------------------------

CHIRP_SEED = 4
CHIRP_LEAD = 200      # samples at period 10 before the sweep
CHIRP_SWEEP = 1000    # samples from period 10 to 45
CHIRP_SNR = 10
CHIRP_BANDS = ((10, 15), (15, 20), (20, 25), (25, 30), (30, 35), (35, 40), (40, 45))


def chirp_periods():
    sweep = 10.0 + 35.0 * np.arange(CHIRP_SWEEP) / (CHIRP_SWEEP - 1)
    return np.concatenate((np.full(CHIRP_LEAD, 10.0), sweep))


def chirp(config):
    """Tracking error over a sweep from period 10 to 45 in 1000 samples
    (0.035 a sample), clean and at 10 dB: mean signed and absolute error by
    band of the true period."""
    periods = chirp_periods()
    sweep = np.arange(periods.shape[0]) >= CHIRP_LEAD
    results = {}
    for snr in (None, CHIRP_SNR):
        errors = {name: [] for name in NAMES}
        example = None
        repeats = 1 if snr is None else config.chirp_repeats
        for repeat in range(repeats):
            rng = signals.generator(CHIRP_SEED, repeat)
            x = signals.varying_sine(periods, rng.uniform(0.0, 2.0 * math.pi), level=100.0)
            if snr is not None:
                x = x + signals.noise_sd(snr) * rng.standard_normal(periods.shape[0])
            estimates = estimators.run_all(x)
            if example is None:
                example = estimates
            for name in NAMES:
                errors[name].append(estimates[name] - periods)
        rows = []
        for low, high in CHIRP_BANDS:
            band = sweep & (periods >= low) & (periods < high if high < 45 else periods <= high)
            row = {"band": (low, high)}
            for name in NAMES:
                e = np.concatenate([err[band] for err in errors[name]])
                row[name] = {"bias": float(np.nanmean(e)), "mae": float(np.nanmean(np.abs(e)))}
            rows.append(row)
        overall = {}
        for name in NAMES:
            e = np.concatenate([err[sweep] for err in errors[name]])
            overall[name] = {"bias": float(np.nanmean(e)), "mae": float(np.nanmean(np.abs(e)))}
        results["clean" if snr is None else "noisy"] = {"rows": rows, "overall": overall,
                                                        "example": example}
    results["periods"] = periods
    return results


# 5. Scale and offset ---------------------------------------------------------

SCALE_SEED = 5
SCALE_LENGTH = 1000
SCALES = (1e-3, 1e-2, 0.1, 0.5, 3.0, 10.0, 1e3, 1e6)
OFFSETS = (1e2, 1e3, 1e4, 1e5, 1e6)
TRANSIENT_TOLERANCE = 0.5


def scale_base():
    """A price-like series around 0: a period-20 sine of amplitude 1, white
    noise at 10 dB and a random-walk trend."""
    rng = signals.generator(SCALE_SEED, 0)
    return (signals.sine(20, SCALE_LENGTH, rng.uniform(0.0, 2.0 * math.pi))
            + signals.noise_sd(10) * rng.standard_normal(SCALE_LENGTH)
            + signals.random_walk(rng, SCALE_LENGTH, TREND_STEP))


def _changes(base, changed):
    """Largest change and share of identical results after warm-up, and the
    samples until the result stays within 0.5 of the base's."""
    settled = np.abs(changed[SETTLED:] - base[SETTLED:])
    same = (changed == base) | (np.isnan(changed) & np.isnan(base))
    close = same | (np.abs(changed - base) <= TRANSIENT_TOLERANCE)
    outside = np.nonzero(~close)[0]
    return {"max": float(np.nanmax(settled)) if settled.size else 0.0,
            "identical": float(np.mean(same[SETTLED:])),
            "transient": 0 if outside.shape[0] == 0 else int(outside[-1]) + 1}


def scale_and_offset(config):
    """The same series multiplied by a scale or shifted by an offset: how much
    every estimator's result changes."""
    base = scale_base()
    reference = estimators.run_all(base)
    rows = []
    for kind, values in (("scale", SCALES), ("offset", OFFSETS)):
        for value in values:
            changed = estimators.run_all(base * value if kind == "scale" else base + value)
            rows.append({"kind": kind, "value": value,
                         **{name: _changes(reference[name], changed[name]) for name in NAMES}})
    # What a host can do about the offset's start-up transient: subtract the
    # first sample before the call (exact in float32, the two being within a
    # factor of two of each other), keeping the level's float32 resolution.
    shifted = estimators.as_samples(base + OFFSETS[-1])
    shifted = (shifted - shifted[0]).astype(np.float32)
    changed = estimators.run_all(shifted)
    rows.append({"kind": "offset removed", "value": OFFSETS[-1],
                 **{name: _changes(reference[name], changed[name]) for name in NAMES}})
    # A power of two scales every float exactly; only a value outside the
    # float32 range would change anything.
    exact = {}
    for value in (2.0 ** -20, 2.0 ** 20):
        for sharpen in (False, True):
            samples = estimators.as_samples(base)
            exact[(value, sharpen)] = bool(np.array_equal(
                estimators.ours_raw(samples, sharpen),
                estimators.ours_raw((samples * np.float32(value)).astype(np.float32), sharpen)))
    return {"rows": rows, "powers_of_two_identical": all(exact.values())}


# 6. Outside the band and pure trend ------------------------------------------

OUTSIDE_SEED = 6
OUTSIDE_LENGTH = 1000


def outside_band(config):
    """What every estimator says of a sine whose period is outside 8..48, and
    of trends with no cycle at all: the mean, the spread and the 5-95%
    range of its estimates after warm-up."""
    cases = []
    for period in (4, 6, 60, 100):
        cases.append((f"sine, period {period}",
                      [signals.sine(period, OUTSIDE_LENGTH, p, level=100.0)
                       for p in _phases(min(config.sine_phases, 4))]))
    t = np.arange(OUTSIDE_LENGTH, dtype=np.float64)
    cases.append(("straight line", [100.0 + 0.05 * t]))
    cases.append(("parabola", [100.0 + 1e-4 * (t - 500.0) ** 2]))
    cases.append(("random walk", [100.0 + signals.random_walk(signals.generator(OUTSIDE_SEED, i),
                                                              OUTSIDE_LENGTH)
                                  for i in range(config.outside_repeats)]))
    cases.append(("white noise", [100.0 + signals.generator(OUTSIDE_SEED + 100, i).standard_normal(
                                      OUTSIDE_LENGTH)
                                  for i in range(config.outside_repeats)]))
    rows = []
    distributions = {}
    for label, series in cases:
        collected = {name: [] for name in NAMES}
        for x in series:
            for name, values in estimators.run_all(x).items():
                collected[name].append(values[SETTLED:])
        row = {"case": label}
        for name in NAMES:
            values = np.concatenate(collected[name])
            finite = values[np.isfinite(values)]
            if finite.size == 0:
                row[name] = None
                continue
            row[name] = {"mean": float(np.mean(finite)), "spread": float(np.std(finite)),
                         "low": float(np.percentile(finite, 5)),
                         "high": float(np.percentile(finite, 95)),
                         "missing": float(np.mean(~np.isfinite(values)))}
        rows.append(row)
        if label in ("random walk", "white noise"):
            distributions[label] = collected
    return {"rows": rows, "distributions": distributions}


# 7. Warm-up ------------------------------------------------------------------

WARMUP_SEED = 7


def convergence(full, late, start):
    """For a run started at sample `start`: the samples after which it gives
    the same bits as the full run to the end, and after which it stays
    within 0.5 of it (None where it never does before the end)."""
    reference = full[start:]
    same = (late == reference) | (np.isnan(late) & np.isnan(reference))
    close = same | (np.abs(late - reference) <= 0.5)

    def last_miss(ok):
        if not ok[-1]:
            return None
        misses = np.nonzero(~ok)[0]
        return 0 if misses.shape[0] == 0 else int(misses[-1]) + 1

    return last_miss(same), last_miss(close)


def warmup_series(config):
    """The warm-up set: geometric random walks from 100 and sines of random
    period in 8..48 around 100, of amplitude 1 with 20 dB noise."""
    series = []
    for i in range(config.warmup_series):
        rng = signals.generator(WARMUP_SEED, 0, i)
        series.append(("random walk", signals.price_walk(rng, config.warmup_length)))
    for i in range(config.warmup_series):
        rng = signals.generator(WARMUP_SEED, 1, i)
        period = rng.uniform(8.0, 48.0)
        x = signals.sine(period, config.warmup_length, rng.uniform(0.0, 2.0 * math.pi), level=100.0)
        series.append(("sine", x + signals.noise_sd(20) * rng.standard_normal(config.warmup_length)))
    return series


def warmup(config):
    """Over the warm-up set and every start: how many samples a run started
    later needs before it agrees with the full run, bit for bit and within
    0.5. The library's results are compared as the float32 bits it returns."""
    functions = {
        NAMES[0]: lambda s: estimators.ours_raw(s, False),
        NAMES[1]: lambda s: estimators.ours_raw(s, True),
        NAMES[2]: estimators.periodogram,
        NAMES[3]: estimators.zero_crossing,
    }
    found = {kind: {name: {"bits": [], "half": []} for name in NAMES}
             for kind in ("random walk", "sine")}
    for kind, x in warmup_series(config):
        samples = estimators.as_samples(x)
        for name, function in functions.items():
            full = function(samples)
            for start in config.warmup_starts:
                bits, half = convergence(full, function(samples[start:]), start)
                found[kind][name]["bits"].append(bits)
                found[kind][name]["half"].append(half)
    return found


# 8. Real series ----------------------------------------------------------------

REAL_SETTLED = 100


def real_series(config):
    """Every estimator on the real series with a documented cycle, after the
    first 100 samples: the median estimate, the mean absolute error against
    the cycle and the share within 10% of it."""
    results = []
    for series in real_data.load_all(required=config.name == "full"):
        estimates = estimators.run_all(series["values"])
        row = {"series": series}
        for name in NAMES:
            values = estimates[name][REAL_SETTLED:]
            relative = (values - series["cycle"]) / series["cycle"]
            row[name] = {"median": float(np.nanmedian(values)),
                         "mae": float(np.nanmean(np.abs(values - series["cycle"]))),
                         "within": float(np.mean(np.abs(relative) <= 0.1))}
        row["estimates"] = estimates
        results.append(row)
    return results


def run(config):
    """Every case, in the report's order."""
    return {
        "sines": stationary_sines(config),
        "noise": noisy(config),
        "steps": period_steps(config),
        "chirp": chirp(config),
        "scale": scale_and_offset(config),
        "outside": outside_band(config),
        "warmup": warmup(config),
        "real": real_series(config),
    }
