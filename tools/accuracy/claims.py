"""The headline claims of the report's summary, computed in one place.

Each claim is a sentence filled in with what a run measured and a list of
checks, each a measured value held to a published bound; the claim holds
when every check does. The report prints the sentences of the full run; the
test computes the same claims on a reduced run and fails when one no longer
holds. The bounds are fixed here, not taken from a run, so a change of the
library or of a case that makes a claim false fails the test instead of
rewriting the claim. The losses are claims too: a bound that says how bad
ours is somewhere fails when that changes, so the summary cannot keep a
loss that is gone or miss one that grew.
"""

from dataclasses import dataclass

import cases
from estimators import CLASSICAL, CROSSINGS, DIFFERENCED, NAMES, OURS, PERIODOGRAM, SHARPENED

OURS_MODES = (OURS, SHARPENED)

# The published bounds: (sense, value). "at most" holds when the measured
# value is no larger, "at least" when it is no smaller.
BOUNDS = {
    # Clean sines.
    "bias up to 40": ("at most", 2.5),             # samples, ours
    "bias up to 40, sharpened": ("at most", 1.25),
    "short from 44, least": ("at least", 3.0),     # samples ours reads short at 44..48
    "short from 44, most": ("at most", 6.5),
    "short from 44, sharpened, most": ("at most", 4.5),
    "classical bias": ("at most", 0.4),            # every classical estimator, whole band
    # Noise.
    "periodogram ahead at every ratio": ("at least", 1),   # 1 when true
    "ours at 48, 20 dB": ("at most", 0.2),         # share within 10%
    "ours at 48, 20 dB, sharpened": ("at most", 0.75),
    "classical at 48, 20 dB": ("at least", 0.95),
    # Steps.
    "clean steps settled": ("at most", 50),        # samples, ours, both modes, new period not weak
    "periodogram clean steps": ("at most", 90),    # samples, every clean step
    "clean steps to weak targets never": ("at least", 0.25),  # share of phases, plain ours
    "noisy steps up, median": ("at least", 100),   # samples, ours, 12 -> 36 and 20 -> 28
    "noisy steps to 45 and 48 never": ("at least", 0.25),
    "noisy steps down, largest": ("at most", 60),  # samples, ours, from 36..48 to 8..12
    "periodogram noisy steps": ("at most", 90),
    # Chirps.
    "rising chirp ratio": ("at most", 0.65),       # ours' mean absolute error over the best classical
    "falling chirp ratio": ("at least", 0.9),      # ours, unsharpened
    "falling chirp ratio, sharpened": ("at most", 0.85),
    "ours' lag, least": ("at least", 25),          # samples, both modes
    "ours' lag, most": ("at most", 40),
    "classical lag": ("at least", 55),             # the periodograms and zero crossings
    # Scale and offset.
    "powers of two identical": ("at least", 1),
    "scale change": ("at most", 3e-5),
    "scale change quantile": ("at most", 1e-5),
    "start-up transient": ("at most", 180),        # samples, offsets up to 1e6
    "quantisation at 1e6, moved": ("at most", 0.03),   # share of a series' samples off by > 0.5
    "quantisation at 1e6, moved, least": ("at least", 0.005),
    "reference subtracted, transient": ("at most", 70),
    "reference subtracted, change": ("at most", 3e-5),
    # Warm-up.
    "warm-up bits": ("at most", 320),              # samples of history for the same bits
    "warm-up half": ("at most", 180),              # samples of history for a result within 0.5
    # Real series.
    "real, sharpened": ("at least", 0.8),          # share within 10% of the documented cycle
    "sunspots, crossings ahead": ("at least", 1),
    # Baselines.
    "differences on elec. equipment": ("at least", 0.95),
    "plain on elec. equipment": ("at most", 0.5),
    "plain ahead in heavy noise": ("at least", 1),      # from 5 dB down
    "variants level in light noise": ("at most", 0.05),  # share within 10%, from 10 dB up
    "differences faster down": ("at least", 1),        # median settling, clean steps down
    # Sharpening.
    "sharpen helps at the highest ratio": ("at least", 1),
    "sharpen hurts at the lowest ratio": ("at least", 1),
}


@dataclass(frozen=True)
class Check:
    bound: str      # a key of BOUNDS
    value: float    # what the run measured


@dataclass(frozen=True)
class Claim:
    key: str
    text: str
    checks: tuple
    holds: bool


def keeps(check, bounds=None):
    sense, bound = (bounds or BOUNDS)[check.bound]
    if check.value is None:
        return False
    return check.value <= bound if sense == "at most" else check.value >= bound


def _largest(values):
    """The largest, or None when some value is None (a run that never got
    there)."""
    return None if any(v is None for v in values) else max(values)


def _fmt(value):
    return "never" if value is None else f"{value:g}"


# The claims -------------------------------------------------------------------

def clean_bias(results):
    rows = results["sines"]
    low = [r for r in rows if r["period"] <= 40]
    high = [r for r in rows if r["period"] >= 44]
    plain = max(abs(r[OURS]["bias"]) for r in low)
    sharp = max(abs(r[SHARPENED]["bias"]) for r in low)
    short = [-r[OURS]["bias"] for r in high]
    short_sharp = [-r[SHARPENED]["bias"] for r in high]
    classical = max(abs(r[name]["bias"]) for r in rows for name in CLASSICAL)
    text = (f"On clean sines of period 8 to 40 ours is biased by at most {plain:.2f} samples "
            f"({sharp:.2f} sharpened), reading long in the 20s and 30s; from 44 to 48 it reads "
            f"{min(short):.1f} to {max(short):.1f} samples short ({min(short_sharp):.1f} to "
            f"{max(short_sharp):.1f} sharpened). Every classical estimator is exact to "
            f"{classical:.2f} over the whole band: on a pure sine ours loses, most near 48.")
    return text, [Check("bias up to 40", plain), Check("bias up to 40, sharpened", sharp),
                  Check("short from 44, least", min(short)),
                  Check("short from 44, most", max(short)),
                  Check("short from 44, sharpened, most", max(short_sharp)),
                  Check("classical bias", classical)]


def _at(rows, snr, period=None):
    for r in rows:
        if r["snr"] == snr and (period is None or r["period"] == period):
            return r
    return None


def noise(results):
    rows = results["noise"]["white"] + results["noise"]["trend"]
    ahead = all(r[PERIODOGRAM]["within"] > max(r[OURS]["within"], r[SHARPENED]["within"])
                for r in rows)
    r = _at(results["noise"]["white"], 0)
    text = ("In white noise, and with a random-walk trend added, the periodogram is within "
            "10% of the truth more often than ours at every signal-to-noise ratio, over periods "
            f"8 to 48 (at 0 dB: {r[PERIODOGRAM]['within']:.0%} against {r[OURS]['within']:.0%}, "
            f"{r[SHARPENED]['within']:.0%} sharpened, {r[CROSSINGS]['within']:.0%} for zero "
            f"crossings and {r[DIFFERENCED]['within']:.0%} for the periodogram of differences): "
            "its 128 samples average the noise away, while ours correlates three samples at a "
            "time and forgets within a few dozen.")
    return text, [Check("periodogram ahead at every ratio", int(ahead))]


def near_48(results):
    by_period = results["noise"]["white by period"]
    snr = max(results["config"].snrs)
    shown = [p for p in (44, 46, 48) if _at(by_period, snr, p)]
    ours = ", ".join(f"{_at(by_period, snr, p)[OURS]['within']:.0%} of the time at {p}"
                     for p in shown)
    sharp = " / ".join(f"{_at(by_period, snr, p)[SHARPENED]['within']:.0%}" for p in shown)
    at48 = _at(by_period, snr, 48)
    classical = min(at48[name]["within"] for name in CLASSICAL)
    text = (f"Near the top of the band ours is weak: at {snr} dB it is within 10% of the truth "
            f"{ours} ({sharp} sharpened), every classical estimator at least "
            f"{classical:.0%} of the time at 48. Its clean bias there is most of the miss.")
    return text, [Check("ours at 48, 20 dB", at48[OURS]["within"]),
                  Check("ours at 48, 20 dB, sharpened", at48[SHARPENED]["within"]),
                  Check("classical at 48, 20 dB", classical)]


def _steps(results, snr):
    return [r for r in results["steps"] if r["snr"] == snr]


# Where ours' clean bias or spread reaches 10% of the period (case 1), a step
# may never settle; every other new period is one it settles on quickly.
WEAK_TARGETS = (32, 45, 48)


def _settle_text(times):
    found = cases.settling(times)
    if found["median"] is None:
        return "never"
    return f"{found['median']:g}" + (f", {found['never']:.0%} never" if found["never"] else "")


def clean_steps(results):
    clean = _steps(results, None)
    quick = [r for r in clean if r["after"] not in WEAK_TARGETS]
    ours = _largest([_largest(r["times"][name]) for r in quick for name in OURS_MODES])
    periodogram = _largest([_largest(r["times"][PERIODOGRAM]) for r in clean])
    weak = [r for r in clean if r["after"] in WEAK_TARGETS]
    never = {(r["before"], r["after"]): cases.settling(r["times"][OURS])["never"] for r in weak}
    never_sharp = [cases.settling(r["times"][SHARPENED])["never"] for r in weak]
    worded = ", ".join(f"{a}→{b} in {v:.0%}" for (a, b), v in never.items())
    worded_sharp = ", ".join(f"{v:.0%}" for v in never_sharp)
    targets = sorted({r["after"] for r in quick})
    text = (f"After a clean step between two periods of the band to "
            f"{', '.join(map(str, targets[:-1]))} or {targets[-1]}, ours stays within 10% of "
            f"the new period after at most {_fmt(ours)} samples in either mode, ahead of the "
            f"periodogram (up to {_fmt(periodogram)} on every step). Where the new period is "
            f"{', '.join(map(str, WEAK_TARGETS[:-1]))} or {WEAK_TARGETS[-1]}, plain ours' bias "
            f"or spread reaches 10% and it often never settles (within "
            f"{cases.STEP_LENGTH - cases.STEP_AT - cases.STEP_HOLD} samples): {worded} of the "
            f"phases ({worded_sharp} sharpened).")
    return text, [Check("clean steps settled", ours),
                  Check("periodogram clean steps", periodogram),
                  Check("clean steps to weak targets never", min(never.values()))]


def noisy_steps(results):
    noisy = _steps(results, cases.STEP_SNR)
    slow = [r for r in noisy if (r["before"], r["after"]) in ((12, 36), (20, 28))]
    medians = [cases.settling(r["times"][name])["median"] for r in slow for name in OURS_MODES]
    medians = [float("inf") if m is None else m for m in medians]
    weak = [r for r in noisy if r["after"] in (45, 48)]
    never = min(cases.settling(r["times"][OURS])["never"] for r in weak)
    down = [r for r in noisy if r["after"] <= 12 and r["before"] >= 36]
    fast = _largest([_largest(r["times"][name]) for r in down for name in OURS_MODES])
    periodogram = _largest([_largest(r["times"][PERIODOGRAM]) for r in noisy])
    parts = "; ".join(f"{r['before']}→{r['after']} a median of {_settle_text(r['times'][OURS])} "
                      f"({_settle_text(r['times'][SHARPENED])} sharpened)" for r in slow)
    text = (f"In noise (every step again at {cases.STEP_SNR} dB) ours is slow on steps up to "
            f"the long periods: {parts} samples; to 45 and 48 plain ours never settles on at "
            f"least {never:.0%} of the phases. The periodogram settles on every noisy step "
            f"within {_fmt(periodogram)} samples. Steps down from 36 or more to 12 or less stay "
            f"fast for ours: within {_fmt(fast)} samples.")
    return text, [Check("noisy steps up, median", min(medians)),
                  Check("noisy steps to 45 and 48 never", never),
                  Check("noisy steps down, largest", fast),
                  Check("periodogram noisy steps", periodogram)]


def _chirp_ratio(results, direction, name, noise="clean"):
    overall = results["chirp"][(direction, noise)]["overall"]
    best = min(overall[n]["mae"] for n in CLASSICAL)
    return overall[name]["mae"] / best, overall


def chirps(results):
    rising, up = _chirp_ratio(results, "rising", OURS)
    rising_sharp, _ = _chirp_ratio(results, "rising", SHARPENED)
    falling, down = _chirp_ratio(results, "falling", OURS)
    falling_sharp, _ = _chirp_ratio(results, "falling", SHARPENED)
    noisy_falling, noisy_down = _chirp_ratio(results, "falling", OURS, "noisy")
    fit = results["chirp"][("fit", "clean")]
    best_up = min(CLASSICAL, key=lambda n: up[n]["mae"])
    best_down = min(CLASSICAL, key=lambda n: down[n]["mae"])
    best_noisy = min(CLASSICAL, key=lambda n: noisy_down[n]["mae"])
    text = (f"Following a chirp over the whole band, every estimator lags: fitted to both "
            f"directions, ours by {fit[OURS]['lag']:g} samples ({fit[SHARPENED]['lag']:g} "
            f"sharpened), the periodogram by {fit[PERIODOGRAM]['lag']:g}, zero crossings by "
            f"{fit[CROSSINGS]['lag']:g}. Rising from 8 to 48, where ours' long bias in the 20s "
            f"and 30s offsets its lag, ours is off by {up[OURS]['mae']:.2f} samples on average "
            f"({up[SHARPENED]['mae']:.2f} sharpened) against {up[best_up]['mae']:.2f} for the "
            f"best classical ({best_up}). Falling from 48 to 8 the bias adds to the lag and ours "
            f"is no better: {down[OURS]['mae']:.2f} against {down[best_down]['mae']:.2f} "
            f"({best_down}), at 10 dB {noisy_down[OURS]['mae']:.2f} against "
            f"{noisy_down[best_noisy]['mae']:.2f}; sharpened does better, "
            f"{down[SHARPENED]['mae']:.2f}.")
    lags = [fit[n]["lag"] for n in OURS_MODES]
    return text, [Check("rising chirp ratio", max(rising, rising_sharp)),
                  Check("falling chirp ratio", min(falling, noisy_falling)),
                  Check("falling chirp ratio, sharpened", falling_sharp),
                  Check("ours' lag, least", min(lags)), Check("ours' lag, most", max(lags)),
                  Check("classical lag", min(fit[n]["lag"] for n in CLASSICAL))]


def _scale_rows(results, kind):
    return [r for r in results["scale"]["rows"] if r["kind"] == kind]


def scale(results):
    rows = _scale_rows(results, "scale")
    worst = max(r[n]["max"] for r in rows for n in OURS_MODES)
    quantile = max(r[n]["quantile"] for r in rows for n in OURS_MODES)
    ulps = max(r[n]["ulps"] for r in rows for n in OURS_MODES)
    over = sum(r[n]["over"] for r in rows for n in OURS_MODES)
    samples = sum(r[n]["samples"] for r in rows for n in OURS_MODES)
    exact = results["scale"]["powers_of_two_identical"]
    series = results["scale"]["series"]
    text = (f"Multiplying a series by a power of two leaves ours' results bit for bit; by a "
            f"factor from 1e-3 to 1e6 it moves them after warm-up by at most {worst:.1e} "
            f"({ulps} float32 ulps), {cases.SCALE_QUANTILE:.1%} of samples by at most "
            f"{quantile:.1e} (over {series} series and {len(rows)} factors, both modes; "
            f"{over} of {samples} results move by more than {cases.SCALE_CHANGE_COUNTED:g}).")
    return text, [Check("powers of two identical", int(exact)), Check("scale change", worst),
                  Check("scale change quantile", quantile)]


def offset(results):
    start_up = _scale_rows(results, "start-up")
    transient = max(r[n]["transient"] for r in start_up for n in OURS_MODES)
    quantile = max(r[n]["transient quantile"] for r in start_up for n in OURS_MODES)
    quantised = [r for r in _scale_rows(results, "quantisation") if r["value"] == max(cases.OFFSETS)][0]
    moved = max(quantised[n]["moved"] for n in OURS_MODES)
    largest = {n: quantised[n]["max"] for n in OURS_MODES}
    host = _scale_rows(results, "reference subtracted")
    host_transient = max(r[n]["transient"] for r in host for n in OURS_MODES)
    host_change = max(r[n]["max"] for r in host for n in OURS_MODES)
    series = results["scale"]["series"]
    text = (f"An offset up to 1e6 costs a start-up transient of at most {transient} samples "
            f"({cases.OFFSET_QUANTILE:.0%} of {series} series: {quantile:.0f}). At a level of "
            f"1e6 float32 keeps steps of 0.0625 of a cycle of amplitude 1, and that quantisation "
            f"moves ours by up to {largest[OURS]:.1f} samples ({largest[SHARPENED]:.1f} "
            f"sharpened) on up to {moved:.1%} of a series' samples after warm-up, where the "
            f"periodogram moves {quantised[PERIODOGRAM]['max']:.3f}. A host with such a level "
            f"should subtract a reference level (the first value, say) in double before the "
            f"call: then the transient is at most {host_transient} samples and the results "
            f"move by at most {host_change:.1e}.")
    return text, [Check("start-up transient", transient),
                  Check("quantisation at 1e6, moved", moved),
                  Check("quantisation at 1e6, moved, least", moved),
                  Check("reference subtracted, transient", host_transient),
                  Check("reference subtracted, change", host_change)]


def warmup_bounds(results):
    """The largest number of samples, over the warm-up set, for the same bits
    and for within 0.5, of both modes; None where some run never got there."""
    found = results["warmup"]
    ours = [found[kind][name] for kind in found for name in OURS_MODES]
    bits = _largest([_largest(runs["bits"]) for runs in ours])
    half = _largest([_largest(runs["half"]) for runs in ours])
    runs = sum(len(found[kind][OURS]["bits"]) for kind in found)
    return bits, half, runs


def warmup(results):
    bits, half, runs = warmup_bounds(results)
    text = (f"History needed: a run started later gives the same bits as the full run after at "
            f"most {_fmt(bits)} samples and is within 0.5 after at most {_fmt(half)} (largest "
            f"over {runs} runs of random walks and sines, each mode); the claim the test holds "
            f"is {BOUNDS['warm-up bits'][1]} and {BOUNDS['warm-up half'][1]}.")
    return text, [Check("warm-up bits", bits), Check("warm-up half", half)]


def _real(results, short):
    for r in results["real"]:
        if r["series"]["short"] == short:
            return r
    return None


def real(results):
    rows = results["real"]
    start = max(r["start"] for r in rows)
    parts = ", ".join(f"{r['series']['short']} {r[SHARPENED]['within']:.0%} "
                      f"({r[OURS]['within']:.0%})" for r in rows)
    sun = _real(results, "sunspots")
    ahead = sun[CROSSINGS]["within"] > max(sun[n]["within"] for n in OURS_MODES)
    text = (f"On real series with a documented cycle, scored from the first sample where "
            f"every estimator has an estimate ({start}), sharpened estimates are within 10% of "
            f"it most of the time (unsharpened in brackets): {parts}. On the sunspots, whose "
            f"cycle length varies, zero crossings do better than either mode: "
            f"{sun[CROSSINGS]['within']:.0%}.")
    return text, [Check("real, sharpened", min(r[SHARPENED]["within"] for r in rows)),
                  Check("sunspots, crossings ahead", int(ahead))]


def baselines(results):
    rows = results["noise"]["white"] + results["noise"]["trend"]
    heavy = [r for r in rows if r["snr"] <= 5]
    plain_ahead = all(r[PERIODOGRAM]["within"] > r[DIFFERENCED]["within"] for r in heavy)
    light = [r for r in rows if r["snr"] >= 10]
    level = max(abs(r[PERIODOGRAM]["within"] - r[DIFFERENCED]["within"]) for r in light)
    low = min(results["noise"]["white"], key=lambda r: r["snr"])
    down = [r for r in results["steps"] if r["snr"] is None and r["after"] < r["before"]]
    faster_down = all(cases.settling(r["times"][DIFFERENCED])["median"]
                      < cases.settling(r["times"][PERIODOGRAM])["median"] for r in down)
    checks = [Check("plain ahead in heavy noise", int(plain_ahead)),
              Check("variants level in light noise", level),
              Check("differences faster down", int(faster_down))]
    text = (f"The periodogram on first differences, beside the plain one: in noise from 5 dB "
            f"down the plain one wins (at {low['snr']} dB {low[PERIODOGRAM]['within']:.0%} "
            f"within 10% against {low[DIFFERENCED]['within']:.0%}), as differencing lifts the "
            f"noise at short periods above the cycle; from 10 dB up the two are within "
            f"{100 * level:.1f} points of each other, with a trend or without")
    elec = _real(results, "electrical equipment")
    if elec is not None:
        text += (f"; on the electrical-equipment index, whose season rides on a trend and a "
                 f"slump, the differenced one keeps the season ({elec[DIFFERENCED]['within']:.0%} "
                 f"against {elec[PERIODOGRAM]['within']:.0%}, ours {elec[OURS]['within']:.0%} "
                 f"and {elec[SHARPENED]['within']:.0%} sharpened)")
        checks += [Check("differences on elec. equipment", elec[DIFFERENCED]["within"]),
                   Check("plain on elec. equipment", elec[PERIODOGRAM]["within"])]
    text += (". On every clean step down the differenced one settles sooner than the plain "
             "one (case 3).")
    return text, checks


def sharpen(results):
    white = {r["snr"]: r for r in results["noise"]["white"]}
    high, low = white[max(white)], white[min(white)]
    text = (f"Sharpening helps on clear cycles and hurts in heavy noise: a mean absolute error "
            f"of {high[SHARPENED]['mae']:.1%} against {high[OURS]['mae']:.1%} at {max(white)} "
            f"dB, {low[SHARPENED]['mae']:.1%} against {low[OURS]['mae']:.1%} at {min(white)} dB "
            "(as a share of the period).")
    return text, [Check("sharpen helps at the highest ratio",
                        int(high[SHARPENED]["mae"] < high[OURS]["mae"])),
                  Check("sharpen hurts at the lowest ratio",
                        int(low[OURS]["mae"] < low[SHARPENED]["mae"]))]


# Every claim: its name in the summary and the function that measures it,
# returning the summary's sentence and its checks.
CLAIMS = {
    "clean bias": clean_bias,
    "near 48": near_48,
    "noise": noise,
    "clean steps": clean_steps,
    "noisy steps": noisy_steps,
    "chirps": chirps,
    "scale": scale,
    "offset": offset,
    "warm-up": warmup,
    "real series": real,
    "baselines": baselines,
    "sharpen": sharpen,
}
CLAIM_KEYS = tuple(CLAIMS)


def measure(key, results, bounds=None):
    text, checks = CLAIMS[key](results)
    return Claim(key, text, tuple(checks), all(keeps(c, bounds) for c in checks))


def all_claims(results):
    return [measure(key, results) for key in CLAIMS]
