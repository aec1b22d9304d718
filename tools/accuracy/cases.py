"""The report's cases. Each function takes a Config and returns plain data
(numbers, arrays, dicts keyed by estimator name) that the claims, the tables
and the figures are made from; nothing here formats or draws."""

import math

import numpy as np

import estimators
import real_data
import signals
from estimators import CROSSINGS, DIFFERENCED, NAMES, OURS, PERIODOGRAM, SHARPENED

# Synthetic cases are scored from sample 300 on, after every estimator's
# warm-up; every case is scored from no earlier than the first sample where
# every estimator has an estimate, so that no column counts the samples
# where one of them cannot answer yet as misses.
SETTLED = 300
PHASE_STEPS = 8  # phases are 2 pi i / 8; a configuration takes the first few


def _phases(count):
    return [2.0 * math.pi * i / PHASE_STEPS for i in range(count)]


def common_start(estimates):
    """The first sample from which every estimator has an estimate."""
    first = 0
    for values in estimates.values():
        missing = np.nonzero(~np.isfinite(values))[0]
        if missing.shape[0]:
            first = max(first, int(missing[-1]) + 1)
    return first


def scored(estimates, floor):
    """Where a series' scoring starts: from `floor`, and not before every
    estimator has an estimate."""
    return max(floor, common_start(estimates))


# 1. Stationary sines -------------------------------------------------------

def stationary_sines(config, length=800):
    """Bias and spread of every estimator after warm-up, per period, over
    the configuration's phases, on a sine of amplitude 1 around level 100."""
    jobs = [(period, phase) for period in config.sine_periods
            for phase in _phases(config.sine_phases)]
    found = estimators.run_many(signals.sine(period, length, phase, level=100.0)
                                for period, phase in jobs)
    rows = []
    for period in config.sine_periods:
        estimates = {name: [] for name in NAMES}
        for (p, _), result in zip(jobs, found):
            if p != period:
                continue
            start = scored(result, SETTLED)
            for name, values in result.items():
                estimates[name].append(values[start:])
        row = {"period": period}
        for name in NAMES:
            values = np.concatenate(estimates[name])
            row[name] = {"bias": float(np.mean(values) - period), "spread": float(np.std(values))}
        rows.append(row)
    return rows


# 2. Noise ------------------------------------------------------------------

NOISE_SEED = 2
TREND_STEP = 0.2  # random-walk step, in units of the sine's amplitude


def _noisy_series(job):
    trend, snr, period, repeat, length = job
    rng = signals.generator(NOISE_SEED, int(period * 10), repeat)
    phase = rng.uniform(0.0, 2.0 * math.pi)
    white = rng.standard_normal(length)
    walk = signals.random_walk(rng, length, TREND_STEP)
    x = signals.sine(period, length, phase, level=100.0) + signals.noise_sd(snr) * white
    return x + walk if trend else x


def _scores(errors):
    row = {}
    for name in NAMES:
        relative = np.concatenate(errors[name])
        row[name] = {"mae": float(np.mean(np.abs(relative))),
                     "within": float(np.mean(np.abs(relative) <= 0.1))}
    return row


def noisy(config, length=800):
    """Mean absolute error and share within 10% of the truth after warm-up,
    by signal-to-noise ratio, over periods and random phases and noise; once
    with white noise alone, once with a random-walk trend added as well; and
    the same by period."""
    jobs = [(trend, snr, period, repeat, length) for trend in (False, True)
            for snr in config.snrs for period in config.noise_periods
            for repeat in range(config.noise_repeats)]
    found = estimators.run_many(_noisy_series(job) for job in jobs)
    results = {"misses": 0}
    for trend in (False, True):
        rows, by_period = [], []
        for snr in config.snrs:
            errors = {name: [] for name in NAMES}
            for period in config.noise_periods:
                own = {name: [] for name in NAMES}
                for job, result in zip(jobs, found):
                    if job[:3] != (trend, snr, period):
                        continue
                    start = scored(result, SETTLED)
                    for name, values in result.items():
                        relative = (values[start:] - period) / period
                        results["misses"] += int(np.sum(~np.isfinite(relative)))
                        errors[name].append(relative)
                        own[name].append(relative)
                by_period.append({"snr": snr, "period": period, **_scores(own)})
            rows.append({"snr": snr, **_scores(errors)})
        results["trend" if trend else "white"] = rows
        results[("trend" if trend else "white") + " by period"] = by_period
    return results


# 3. Steps in period --------------------------------------------------------

STEP_SEED = 3
STEP_AT = 500
STEP_LENGTH = 1000
STEP_SNR = 10
STEP_PHASES = 64  # phases 2 pi i / 64; a configuration takes every k-th
# An estimate has settled when it stays within 10% for at least the last 100
# samples of the series: one that gets there later has only not left yet.
STEP_HOLD = 100
# Pairs across the band, each stepped both ways: the band's ends, a long
# jump near them, the middle, and short jumps at either end.
STEP_PAIRS = ((8, 48), (10, 45), (12, 36), (20, 28), (8, 16), (32, 48))


def settling_time(values, start, target, tolerance=0.1, hold=STEP_HOLD):
    """Samples from `start` until the estimate stays within tolerance of
    target to the end of the series, at least `hold` samples; None if it
    does not."""
    inside = np.abs(values[start:] - target) <= tolerance * target
    outside = np.nonzero(~inside)[0]
    time = 0 if outside.shape[0] == 0 else int(outside[-1]) + 1
    return time if time <= inside.shape[0] - hold else None


def step_phases(count):
    return [2.0 * math.pi * i / STEP_PHASES for i in range(0, STEP_PHASES, STEP_PHASES // count)]


def _step_series(job):
    before, after, snr, index, phase = job
    periods = np.where(np.arange(STEP_LENGTH) < STEP_AT, before, after)
    x = signals.varying_sine(periods, phase, level=100.0)
    if snr is not None:
        rng = signals.generator(STEP_SEED, before, after, index)
        x = x + signals.noise_sd(snr) * rng.standard_normal(STEP_LENGTH)
    return x


def period_steps(config):
    """Samples until every estimator stays within 10% of the new period
    after a step between two periods of the band, both ways, over evenly
    spaced phases, clean and at 10 dB."""
    phases = step_phases(config.step_phases)
    steps = [pair for low, high in STEP_PAIRS for pair in ((low, high), (high, low))]
    jobs = [(before, after, snr, index, phase) for before, after in steps
            for snr in (None, STEP_SNR) for index, phase in enumerate(phases)]
    found = estimators.run_many(_step_series(job) for job in jobs)
    results = []
    for before, after in steps:
        for snr in (None, STEP_SNR):
            times = {name: [] for name in NAMES}
            example = None
            for job, estimates in zip(jobs, found):
                if job[:3] != (before, after, snr):
                    continue
                if example is None:
                    example = estimates
                for name in NAMES:
                    times[name].append(settling_time(estimates[name], STEP_AT, after))
            results.append({"before": before, "after": after, "snr": snr, "times": times,
                            "example": example,
                            "periods": np.where(np.arange(STEP_LENGTH) < STEP_AT, before, after)})
    return results


def settling(times):
    """Median and largest settling time of the runs that settled, and the
    share that never did."""
    settled = [t for t in times if t is not None]
    return {"median": float(np.median(settled)) if settled else None,
            "largest": max(settled) if settled else None,
            "never": 1.0 - len(settled) / len(times)}


# 4. Chirps -----------------------------------------------------------------

CHIRP_SEED = 4
CHIRP_LEAD = SETTLED  # samples at the first period before the sweep
CHIRP_SWEEP = 1000    # samples from one end of the band to the other
CHIRP_SNR = 10
CHIRP_LOW, CHIRP_HIGH = 8, 48
CHIRP_BANDS = tuple((p, p + 4) for p in range(8, 48, 4))
CHIRP_LAGS = np.arange(0.0, 150.5, 0.5)  # the lags the fit tries


def chirp_periods(rising):
    sweep = CHIRP_LOW + (CHIRP_HIGH - CHIRP_LOW) * np.arange(CHIRP_SWEEP) / (CHIRP_SWEEP - 1)
    if not rising:
        sweep = sweep[::-1]
    return np.concatenate((np.full(CHIRP_LEAD, sweep[0]), sweep))


def _chirp_series(job):
    rising, snr, repeat = job
    periods = chirp_periods(rising)
    rng = signals.generator(CHIRP_SEED, int(rising), repeat)
    x = signals.varying_sine(periods, rng.uniform(0.0, 2.0 * math.pi), level=100.0)
    if snr is not None:
        x = x + signals.noise_sd(snr) * rng.standard_normal(periods.shape[0])
    return x


def fit_lag(errors_by_direction):
    """The lag L and bias b that fit est(t) = P(t - L) + b best (least
    squares) over the sweeps of both directions at once. A lag reads short
    on a rising sweep and long on a falling one while a bias reads the same
    way on both, so the two directions together tell them apart."""
    best = None
    for lag in CHIRP_LAGS:
        residuals = []
        for rising, (estimates, periods) in errors_by_direction.items():
            t = np.arange(periods.shape[0], dtype=np.float64)
            delayed = np.interp(t - lag, t, periods)
            residuals += [(e - delayed)[CHIRP_LEAD:] for e in estimates]
        r = np.concatenate(residuals)
        bias = float(np.mean(r))
        cost = float(np.mean((r - bias) ** 2))
        if best is None or cost < best[0]:
            best = (cost, float(lag), bias)
    return {"lag": best[1], "bias": best[2], "rms": math.sqrt(best[0])}


def chirp(config):
    """Tracking error over sweeps from period 8 to 48 and from 48 to 8 in
    1000 samples (0.04 a sample), clean and at 10 dB: mean signed and absolute
    error by band of the true period, and a lag and bias fitted to both
    directions."""
    jobs = [(rising, snr, repeat) for rising in (True, False) for snr in (None, CHIRP_SNR)
            for repeat in range(config.chirp_repeats)]
    found = estimators.run_many(_chirp_series(job) for job in jobs)
    results = {"misses": 0}
    for snr in (None, CHIRP_SNR):
        noise = "clean" if snr is None else "noisy"
        kept = {}
        for rising in (True, False):
            periods = chirp_periods(rising)
            sweep = np.arange(periods.shape[0]) >= CHIRP_LEAD
            runs = [result for job, result in zip(jobs, found) if job[:2] == (rising, snr)]
            errors = {name: [] for name in NAMES}
            for estimates in runs:
                for name in NAMES:
                    errors[name].append(estimates[name] - periods)
                    results["misses"] += int(np.sum(~np.isfinite(estimates[name][sweep])))
            rows = []
            for low, high in CHIRP_BANDS:
                band = sweep & (periods >= low) & (periods < high if high < 48 else periods <= high)
                row = {"band": (low, high)}
                for name in NAMES:
                    e = np.concatenate([err[band] for err in errors[name]])
                    row[name] = {"bias": float(np.mean(e)), "mae": float(np.mean(np.abs(e)))}
                rows.append(row)
            overall = {}
            for name in NAMES:
                e = np.concatenate([err[sweep] for err in errors[name]])
                overall[name] = {"bias": float(np.mean(e)), "mae": float(np.mean(np.abs(e)))}
            direction = "rising" if rising else "falling"
            results[(direction, noise)] = {"rows": rows, "overall": overall, "example": runs[0],
                                           "periods": periods}
            kept[rising] = runs
        results[("fit", noise)] = {
            name: fit_lag({rising: ([r[name] for r in kept[rising]], chirp_periods(rising))
                           for rising in kept})
            for name in NAMES}
    return results


# 5. Scale and offset ---------------------------------------------------------

SCALE_SEED = 5
SCALE_LENGTH = 1000
SCALES = (1e-3, 1e-2, 0.1, 0.5, 3.0, 10.0, 1e3, 1e6)
OFFSETS = (1e2, 1e3, 1e4, 1e5, 1e6)
TRANSIENT_TOLERANCE = 0.5
SCALE_QUANTILE = 0.999   # of the samples' changes
OFFSET_QUANTILE = 0.95   # of the series' transients
SCALE_CHANGE_COUNTED = 1e-5  # changes larger than this are counted


def scale_base(index):
    """A price-like series around 0: a period-20 sine of amplitude 1, white
    noise at 10 dB and a random-walk trend; one per index."""
    rng = signals.generator(SCALE_SEED, index)
    return (signals.sine(20, SCALE_LENGTH, rng.uniform(0.0, 2.0 * math.pi))
            + signals.noise_sd(10) * rng.standard_normal(SCALE_LENGTH)
            + signals.random_walk(rng, SCALE_LENGTH, TREND_STEP))


def _changes(base, changed):
    """After warm-up: every sample's change, in value and (for float32
    results) in ulps, the share of identical results; and the samples until
    the result stays within 0.5 of the base's."""
    settled = np.abs(changed[SETTLED:] - base[SETTLED:])
    same = (changed == base) | (np.isnan(changed) & np.isnan(base))
    close = same | (np.abs(changed - base) <= TRANSIENT_TOLERANCE)
    outside = np.nonzero(~close)[0]
    ulps = np.abs(base[SETTLED:].astype(np.float32).view(np.int32).astype(np.int64)
                  - changed[SETTLED:].astype(np.float32).view(np.int32).astype(np.int64))
    return {"changes": np.nan_to_num(settled), "ulps": int(ulps.max()) if ulps.size else 0,
            "identical": float(np.mean(same[SETTLED:])),
            "moved": float(np.mean(settled > TRANSIENT_TOLERANCE)),
            "transient": 0 if outside.shape[0] == 0 else int(outside[-1]) + 1}


def _scale_one(index):
    """Every scale and offset of one base series, against the base."""
    base = scale_base(index)
    reference = estimators.run_all(base)
    found = {}
    for value in SCALES:
        changed = estimators.run_all(base * value)
        found[("scale", value)] = {n: _changes(reference[n], changed[n]) for n in NAMES}
    for value in OFFSETS:
        shifted = estimators.as_samples(base + value)
        changed = estimators.run_all(shifted)
        # The same float32 samples with the level taken off exactly (a
        # float32 near the level minus the level is exact): the run sees the
        # level's quantisation but no level.
        level_off = (shifted.astype(np.float64) - value).astype(np.float32)
        quantised = estimators.run_all(level_off)
        # What a host can do: subtract a reference level (here the first
        # value) in double, before the samples become float32.
        host = estimators.run_all(base + value - (base[0] + value))
        found[("offset", value)] = {n: _changes(reference[n], changed[n]) for n in NAMES}
        found[("start-up", value)] = {n: _changes(quantised[n], changed[n]) for n in NAMES}
        found[("quantisation", value)] = {n: _changes(reference[n], quantised[n]) for n in NAMES}
        found[("reference subtracted", value)] = {n: _changes(reference[n], host[n]) for n in NAMES}
    # A power of two scales every float exactly; only a value outside the
    # float32 range would change anything.
    exact = True
    samples = estimators.as_samples(base)
    for value in (2.0 ** -20, 2.0 ** 20):
        for sharpen in (False, True):
            exact &= bool(np.array_equal(
                estimators.ours_raw(samples, sharpen),
                estimators.ours_raw((samples * np.float32(value)).astype(np.float32), sharpen)))
    return found, exact


def scale_and_offset(config):
    """Many series multiplied by a scale or shifted by an offset: how much
    every estimator's result changes, the worst case and a high quantile."""
    per_series = estimators.map_many(_scale_one, range(config.scale_series))
    rows = []
    for key in per_series[0][0]:
        row = {"kind": key[0], "value": key[1]}
        for name in NAMES:
            runs = [found[key][name] for found, _ in per_series]
            changes = np.concatenate([r["changes"] for r in runs])
            transients = [r["transient"] for r in runs]
            row[name] = {"max": float(changes.max()),
                         "quantile": float(np.quantile(changes, SCALE_QUANTILE)),
                         "over": int(np.sum(changes > SCALE_CHANGE_COUNTED)),
                         "samples": int(changes.size),
                         "ulps": max(r["ulps"] for r in runs),
                         "identical": float(np.mean([r["identical"] for r in runs])),
                         "moved": max(r["moved"] for r in runs),
                         "transient": max(transients),
                         "transient quantile": float(np.quantile(transients, OFFSET_QUANTILE))}
        rows.append(row)
    return {"rows": rows, "series": len(per_series),
            "powers_of_two_identical": all(exact for _, exact in per_series)}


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
        for result in estimators.run_many(series):
            for name, values in result.items():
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


WARMUP_FUNCTIONS = {
    OURS: lambda s: estimators.ours_raw(s, False),
    SHARPENED: lambda s: estimators.ours_raw(s, True),
    PERIODOGRAM: estimators.periodogram,
    DIFFERENCED: estimators.periodogram_of_differences,
    CROSSINGS: estimators.zero_crossing,
}


def _warmup_one(job):
    x, starts = job
    samples = estimators.as_samples(x)
    found = {}
    for name, function in WARMUP_FUNCTIONS.items():
        full = function(samples)
        found[name] = [convergence(full, function(samples[start:]), start) for start in starts]
    return found


def warmup(config):
    """Over the warm-up set and every start: how many samples a run started
    later needs before it agrees with the full run, bit for bit and within
    0.5. The library's results are compared as the float32 bits it returns."""
    found = {kind: {name: {"bits": [], "half": []} for name in NAMES}
             for kind in ("random walk", "sine")}
    series = warmup_series(config)
    runs = estimators.map_many(_warmup_one, [(x, config.warmup_starts) for _, x in series])
    for (kind, _), result in zip(series, runs):
        for name in NAMES:
            for bits, half in result[name]:
                found[kind][name]["bits"].append(bits)
                found[kind][name]["half"].append(half)
    return found


# 8. Real series ----------------------------------------------------------------

def real_series(config):
    """Every estimator on the real series with a documented cycle, from the
    first sample where every estimator has an estimate: the median estimate,
    the mean absolute error against the cycle and the share within 10% of it."""
    results = []
    for series in real_data.load_all(required=config.name == "full"):
        estimates = estimators.run_all(series["values"])
        start = common_start(estimates)
        row = {"series": series, "start": start}
        for name in NAMES:
            values = estimates[name][start:]
            relative = (values - series["cycle"]) / series["cycle"]
            row[name] = {"median": float(np.median(values)),
                         "mae": float(np.mean(np.abs(values - series["cycle"]))),
                         "within": float(np.mean(np.abs(relative) <= 0.1)),
                         "misses": int(np.sum(~np.isfinite(values)))}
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
