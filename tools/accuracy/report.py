#!/usr/bin/python3
"""Writes docs/accuracy.md and its figures: how close the estimate is to the
truth, against two classical estimators, case by case.

    PYTHONPATH=python /usr/bin/python3 tools/accuracy/report.py

needs the library built (cmake --preset release && cmake --build --preset
release), numpy, matplotlib and, for two of the real series,
python3-statsmodels. --reduced runs the test's short configuration;
--output writes somewhere other than docs/.
"""

import argparse
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import numpy as np  # noqa: E402

import cases  # noqa: E402
import claims  # noqa: E402
import config  # noqa: E402
import estimators  # noqa: E402
import figures  # noqa: E402
import real_data  # noqa: E402
from estimators import NAMES  # noqa: E402

ROOT = HERE.parents[1]
COMMAND = "PYTHONPATH=python /usr/bin/python3 tools/accuracy/report.py"
FIGURE_DIRECTORY = "accuracy"

from estimators import CROSSINGS, DIFFERENCED, OURS, PERIODOGRAM, SHARPENED  # noqa: E402

SECTIONS = (
    "Summary",
    "The estimators",
    "How the cases are measured",
    "1. Clean sines",
    "2. Noise",
    "3. Steps in period",
    "4. Chirps",
    "5. Scale and offset",
    "6. Outside the band, and trends without a cycle",
    "7. Warm-up: how much history is needed",
    "8. Real series",
    "When to sharpen",
    "What this report does not cover",
    "Regenerating",
)


# Formatting ------------------------------------------------------------------

def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def percent(x, digits=0):
    return "—" if x is None or not np.isfinite(x) else f"{100 * x:.{digits}f}%"


def number(x, digits=2, sign=False):
    if x is None or not np.isfinite(x):
        return "—"
    return f"{x:+.{digits}f}" if sign else f"{x:.{digits}f}"


def period_label(p):
    return f"{p:g}"


def figure(name, text):
    return f"![{text}]({FIGURE_DIRECTORY}/{name})"


def largest_or_never(values):
    reached = [v for v in values if v is not None]
    never = len(values) - len(reached)
    if not reached:
        return f"never in {len(values)}"
    text = f"{int(np.median(reached))} / {max(reached)}"
    return text + (f"; {never} of {len(values)} never" if never else "")


# Sections ----------------------------------------------------------------------

def summary(results, found, cfg):
    lines = ["# How good is the estimate", "",
             "The period Ostrivane gives, against the truth and against three classical "
             "estimators, on series whose cycle is known. Every figure below comes from "
             f"one command (`{COMMAND}`) with fixed random seeds; a test "
             "(`tools/accuracy/test_report.py`) runs a shorter configuration of the same "
             "script and fails when one of these claims stops being true (the bounds it holds "
             "them to are in `tools/accuracy/claims.py`).", "",
             "## Summary", ""]
    if cfg.name != "full":
        lines += [f"*Configuration `{cfg.name}`: fewer series than the published report.*", ""]
    for claim in found:
        mark = "" if claim.holds else " **(does not hold in this run)**"
        lines.append(f"- **{claim.key.capitalize()}.** {claim.text}{mark}")
    lines += ["", figure("summary.png", "Top: the estimates following a clean chirp from "
                         "period 8 to 48 and from 48 to 8. Bottom left: a step from 12 to 36 at "
                         "10 dB. Bottom right: share of estimates within 10% of a stationary "
                         "sine's period in white noise."), ""]
    return lines


def estimators_section():
    return [
        "## The estimators", "",
        f"- **{OURS}** and **{SHARPENED}**: the library (`Ostrivane` with `sharpen` 0 and 1, "
        "through the Python package). Each sample's estimate is made in four steps: the "
        "series is band-limited (a one-pole high-pass filter with a 48-sample cut-off, then "
        "a two-pole smoother with an 8-sample critical period); the newest three filtered "
        "values are correlated (Pearson's coefficient) with the three that begin 1 to 48 "
        "samples earlier; a discrete Fourier transform of those correlations gives a power "
        "for every whole period from 8 to 48, each squared and smoothed from sample to "
        "sample (0.2 of the new, 0.8 of the old) and scaled to the strongest; the estimate is "
        "the power-weighted mean of the periods whose scaled power reaches 0.25. "
        "Sharpening cubes the scaled powers first, which leaves only the periods near the "
        "strongest one in the mean.",
        f"- **{PERIODOGRAM}**: a sliding-window periodogram written for this report. For "
        f"every sample with {estimators.PERIODOGRAM_WINDOW} samples behind it, the window's "
        "straight-line fit is removed, a Hann window applied and the power spectrum taken "
        f"with a {estimators.PERIODOGRAM_POINTS}-point FFT (zero-padded); the strongest bin "
        "with period in 8..48 is refined by a parabola through the logarithms of it and its "
        "neighbours, and the refined period, clipped to 8..48, is the estimate. "
        f"{estimators.PERIODOGRAM_WINDOW} samples are 2.7 cycles of the longest period.",
        f"- **{DIFFERENCED}**: the same periodogram on the first differences of the series "
        "(x[t] − x[t−1]), so that, like ours' high-pass filter, it sees a trend as a level and "
        "a random walk as white noise; its first estimate comes one sample later. It is "
        "shown beside the plain one because neither wins everywhere.",
        f"- **{CROSSINGS}**: the mean of the last {estimators.CROSSING_INTERVALS} intervals "
        "between upward zero crossings of a band-filtered copy of the series (a second-order "
        "Butterworth high-pass at period 48, then a second-order Butterworth low-pass at "
        "period 8, run on the series minus its first sample), each crossing placed between "
        "its two samples by linear interpolation, clipped to 8..48.",
        "",
        "All five are causal: the estimate of a sample uses that sample and the ones before "
        "it. The classical three are computed in double from the same float32 samples the "
        "library receives.",
        "",
    ]


def measured_section(cfg):
    return [
        "## How the cases are measured", "",
        f"Synthetic cycles are sines of amplitude 1, mostly around a level of 100 (a "
        "price-like series). Every case is scored from one start for every estimator, never "
        "before the first sample where all of them have an estimate, so that no column "
        "counts as misses the samples where an estimator cannot answer yet (the test checks "
        "that no scored sample lacks an estimate); unless a case says otherwise, synthetic "
        f"series are scored from sample {cases.SETTLED} on, after every estimator's warm-up. "
        "Every random series is drawn "
        "from its own generator, seeded by the case and the series' number "
        "(`tools/accuracy/signals.py`). A signal-to-noise ratio is the sine's power (1/2) "
        "over the noise variance. *Bias* is the mean of estimate minus truth, *spread* the "
        "standard deviation of the estimates; *within 10%* counts an estimate whose distance "
        "from the truth is at most a tenth of the true period, a missing estimate counting "
        "as a miss.",
        "",
    ]


def sines_section(results):
    rows = results["sines"]
    shown = {8, 10, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48}
    header = ["period"] + list(NAMES)

    def line(r):
        return [period_label(r["period"])] + [
            f"{number(r[n]['bias'], sign=True)} ± {number(r[n]['spread'])}" for n in NAMES]

    short = [line(r) for r in rows if r["period"] in shown or not float(r["period"]).is_integer()]
    worst = {n: max(rows, key=lambda r: abs(r[n]["bias"])) for n in NAMES}
    mean_bias = {n: float(np.mean([abs(r[n]["bias"]) for r in rows])) for n in NAMES}
    lines = [
        "## 1. Clean sines", "",
        f"Sines of {len(rows)} periods ("
        + ("every whole period 8..48 and a few fractional ones" if len(rows) > 41
           else ", ".join(period_label(r["period"]) for r in rows))
        + "), "
        f"{results['config'].sine_phases} phases each, 800 samples: bias ± spread from sample "
        f"{cases.SETTLED} on.", "",
        table(header, short), "",
        "<details><summary>Every period</summary>", "",
        table(header, [line(r) for r in rows]), "", "</details>", "",
        figure("sines.png", "Bias against the true period"), "",
        f"On a pure sine every classical estimator is essentially exact (largest bias: "
        f"{number(worst[PERIODOGRAM][PERIODOGRAM]['bias'], sign=True)} for both periodograms at "
        f"{period_label(worst[PERIODOGRAM]['period'])}, where the peak lies beyond the last bin "
        f"it searches and the refinement is held to half a bin). Ours is not: its largest bias is "
        f"{number(worst[OURS][OURS]['bias'], sign=True)} at period "
        f"{period_label(worst[OURS]['period'])} "
        f"({number(worst[SHARPENED][SHARPENED]['bias'], sign=True)} "
        f"sharpened, at {period_label(worst[SHARPENED]['period'])}). The estimate is a "
        "weighted mean over every period whose power is at least a quarter of the peak's, "
        "and the peak of a long cycle is broad: the transform sees at most 48 lags, little "
        "more than one cycle at period 40, so the mean takes in a wide range. That range "
        "has a fixed width in frequency, and the periods are counted on a grid of whole "
        "periods: a given width in frequency spans more whole periods above the true period "
        "than below it, so in the 20s and 30s more of them clear the threshold on the long "
        "side and the mean reads long; toward 48 the band ends and cuts the long side off, "
        "so it reads short. Sharpening keeps only the periods next to the peak: the mean "
        f"absolute bias over these periods is {mean_bias[SHARPENED]:.2f} against "
        f"{mean_bias[OURS]:.2f}. The spread on a clean sine "
        "is the estimate wobbling with the cycle's phase: three-sample correlations see a "
        "different part of the wave at every sample.",
        "",
    ]
    return lines


def _by_period_table(rows, snrs):
    periods = sorted({r["period"] for r in rows})
    header = ["period"] + [f"{n}" for n in NAMES]
    out = []
    for snr in snrs:
        for period in periods:
            r = [x for x in rows if x["snr"] == snr and x["period"] == period][0]
            out.append([f"{period_label(period)} at {snr} dB"]
                       + [percent(r[n]["within"]) for n in NAMES])
    return table(header, out)


def noise_section(results):
    cfg = results["config"]
    lines = ["## 2. Noise", "",
             f"Sines of periods {', '.join(map(str, cfg.noise_periods))} (the whole band); "
             f"{cfg.noise_repeats} random phases and noise draws each, 800 samples, "
             "at each signal-to-noise ratio; then the same series with a random-walk trend "
             f"added (steps of {cases.TREND_STEP} standard deviations, a fifth of the sine's "
             "amplitude). Mean absolute error as a share of the true period, and the share of "
             f"estimates within 10%, from sample {cases.SETTLED} on.", ""]
    for key, title in (("white", "White noise"), ("trend", "White noise and a random-walk trend")):
        rows = results["noise"][key]
        lines += [f"**{title}** (mean absolute error / within 10%)", "",
                  table(["SNR"] + list(NAMES),
                        [[f"{r['snr']} dB"] + [f"{percent(r[n]['mae'], 1)} / {percent(r[n]['within'])}"
                                               for n in NAMES] for r in rows]), ""]
    shown = [snr for snr in cfg.snrs if snr in (20, 10)] or [max(cfg.snrs)]
    lines += [f"**White noise by period** (within 10%, at {' and '.join(f'{s} dB' for s in shown)})",
              "", _by_period_table(results["noise"]["white by period"], shown), ""]
    by_period = results["noise"]["white by period"]
    top = max(cfg.snrs)
    weak = [r for r in by_period if r["snr"] == top and r[OURS]["within"] < 0.9]
    lines += [figure("noise.png", "Share within 10% against the signal-to-noise ratio, and by "
                     "period at the highest ratio"), "",
              "Here ours loses to the periodogram at every ratio, and by far in heavy noise. "
              "That is the price of its short memory: each correlation uses three filtered "
              "values and the smoothed powers forget with a factor of 0.8 a sample, so a "
              "noise burst moves the estimate for a few dozen samples, while the periodogram "
              f"averages {estimators.PERIODOGRAM_WINDOW} samples of a cycle that does not "
              "change. The same memory is what lets ours follow a change of period faster "
              "down the band (cases 3 and 4). By period, ours is weak where its clean bias or "
              f"spread is near 10% of the period: at {top} dB it is within 10% less than 90% of "
              "the time at "
              + (", ".join(f"{period_label(r['period'])} ({percent(r[OURS]['within'])})" for r in weak)
                 or "no period")
              + ", and near 48 sharpening helps but does not close the gap. Zero crossings beat "
              "ours at high ratios and lose to it from 0 dB down. The periodogram of differences "
              "is as good as the plain one at high ratios and falls apart in heavy noise, where "
              "differencing lifts the noise at short periods above the cycle. A random-walk "
              "trend lowers every estimator's share (compare the two tables).", ""]
    return lines


def _settling_cell(times):
    found = cases.settling(times)
    if found["median"] is None:
        return "never"
    text = f"{found['median']:g} / {found['largest']}"
    return text + (f" ({found['never']:.0%} never)" if found["never"] else "")


def steps_section(results):
    header = ["step", "noise"] + list(NAMES)
    rows = []
    for r in results["steps"]:
        rows.append([f"{r['before']} → {r['after']}",
                     "clean" if r["snr"] is None else f"{r['snr']} dB"]
                    + [_settling_cell(r["times"][n]) for n in NAMES])
    phases = len(results["steps"][0]["times"][OURS])
    last = cases.STEP_LENGTH - cases.STEP_AT - cases.STEP_HOLD
    down = claims._largest([claims._largest(r["times"][n]) for r in results["steps"]
                            if r["snr"] is None and r["after"] < r["before"] and r["after"] <= 20
                            for n in (OURS, SHARPENED)])
    return [
        "## 3. Steps in period", "",
        f"A sine whose period changes at sample {cases.STEP_AT} of {cases.STEP_LENGTH}, its "
        "phase continuous, for pairs of periods across the band ("
        + ", ".join(f"{a}↔{b}" for a, b in cases.STEP_PAIRS)
        + f"), each both ways, over {phases} evenly spaced phases, clean and with noise at "
        f"{cases.STEP_SNR} dB (a draw per phase): the samples from the step until the estimate "
        f"stays within 10% of the new period to the end of the series, median / largest over "
        f"the phases that settle, and the share that never does (an estimate settles if it "
        f"does so within {last} samples and stays for at least the last {cases.STEP_HOLD}).", "",
        table(header, rows), "",
        figure("steps.png", "Estimates around steps of period, clean and at 10 dB"), "",
        f"Down the band to 20 or less ours settles within {down} samples in either mode, ahead of the plain "
        f"periodogram, which always needs half its window "
        f"({estimators.PERIODOGRAM_WINDOW // 2} samples) before the new cycle dominates it, and "
        "about as fast as zero crossings and the periodogram of differences (differencing "
        "weights the short new period up). Up the band it depends on where the step lands. "
        "Up to 36 and clean, ours settles in little more than one cycle of the new period. Up "
        "to 45 or 48 it often never settles: its clean bias there (case 1) is near or beyond "
        "10%, so the estimate leaves the band now and then for good; sharpened, whose bias is "
        "smaller, settles on a step to 45 but not always to 48. In noise every step up is slow "
        "for ours: its spread at long periods is close to 10%, so at 10 dB it keeps leaving "
        "the band and \"stays within\" is reached late or not at all, while the periodograms, "
        "which average the noise, are unaffected. Zero crossings need "
        f"{estimators.CROSSING_INTERVALS} new intervals, slow when the new period is long.", ""]


def _fit_table(chirp):
    header = ["noise"] + list(NAMES)
    rows = []
    for noise, label in (("clean", "clean"), ("noisy", f"{cases.CHIRP_SNR} dB")):
        fit = chirp[("fit", noise)]
        rows.append([label] + [f"{fit[n]['lag']:g} / {number(fit[n]['bias'], sign=True)} / "
                               f"{number(fit[n]['rms'])}" for n in NAMES])
    return table(header, rows)


def chirp_section(results):
    chirp = results["chirp"]
    header = ["true period"] + list(NAMES)

    def rows_of(data):
        out = [[f"{low}–{high}"] + [f"{number(r[n]['bias'], sign=True)} / {number(r[n]['mae'])}"
                                    for n in NAMES]
               for r in data["rows"] for low, high in [r["band"]]]
        out.append(["all"] + [f"{number(data['overall'][n]['bias'], sign=True)} / "
                              f"{number(data['overall'][n]['mae'])}" for n in NAMES])
        return out

    lines = [
        "## 4. Chirps", "",
        f"A sine whose period sweeps linearly over the whole band, from {cases.CHIRP_LOW} to "
        f"{cases.CHIRP_HIGH} and from {cases.CHIRP_HIGH} to {cases.CHIRP_LOW}, in "
        f"{cases.CHIRP_SWEEP} samples ({(cases.CHIRP_HIGH - cases.CHIRP_LOW) / cases.CHIRP_SWEEP:g} "
        f"a sample), after {cases.CHIRP_LEAD} samples at the first period: mean error / mean "
        "absolute error over the sweep, by band of the true period, over "
        f"{results['config'].chirp_repeats} random phases clean and as many noise draws at "
        f"{cases.CHIRP_SNR} dB.", ""]
    for direction in ("rising", "falling"):
        for noise in ("clean", "noisy"):
            data = chirp[(direction, noise)]
            first, last = data["periods"][cases.CHIRP_LEAD], data["periods"][-1]
            label = "clean" if noise == "clean" else f"{cases.CHIRP_SNR} dB"
            lines += [f"**From {first:g} to {last:g}, {label}**", "", table(header, rows_of(data)), ""]
    fit = chirp[("fit", "clean")]
    lines += [
        "**Lag and bias** (lag in samples / bias / root-mean-square residual): the lag L and "
        "the constant b that fit est(t) = P(t − L) + b best, by least squares over the sweeps "
        "of both directions at once, P being the true period. A lag reads short on a rising "
        "sweep and long on a falling one while a bias reads the same on both, so the two "
        "directions together tell them apart; one direction alone cannot.", "",
        _fit_table(chirp), "",
        figure("chirp.png", "Estimates following chirps both ways, clean and at 10 dB"), "",
        f"Every estimator lags. The periodograms report the period of the middle of their "
        f"window, {fit[PERIODOGRAM]['lag']:g} samples back; zero crossings the mean of the "
        f"last three cycles, {fit[CROSSINGS]['lag']:g} samples back on average; ours about half "
        f"as much, {fit[OURS]['lag']:g} ({fit[SHARPENED]['lag']:g} sharpened). Its bias is not "
        "a constant, though: it reads long in the 20s and 30s and short toward 48 (case 1), and "
        "that shape adds to the lag on a falling sweep and offsets it on a rising one. Rising, "
        "ours has about half the classical estimators' error; falling, unsharpened ours is no "
        "better than the best of them, and worse where its bias is largest (the upper 20s and "
        "30s, where it reads long on top of the lag, and 44 to 48, where it reads short), "
        "while sharpened, with the smaller bias, keeps an edge. Noise at 10 dB adds little to any of them.", ""]
    return lines


def scale_section(results):
    scale = results["scale"]
    header = (["series", "measured against"]
              + [f"{n}: largest / {cases.SCALE_QUANTILE:.1%} / ulps" for n in (OURS, SHARPENED)]
              + [f"{PERIODOGRAM}: largest"]
              + [f"ours, both modes: transient, largest / {cases.OFFSET_QUANTILE:.0%}",
                 "ours, both modes: samples moved > 0.5, worst series"])
    against = {"scale": "the series", "offset": "the series",
               "start-up": "the same float32 samples, level off",
               "quantisation": "the series",
               "reference subtracted": "the series"}
    rows = []
    for r in scale["rows"]:
        label = {"scale": f"× {r['value']:g}", "offset": f"+ {r['value']:g}",
                 "start-up": f"+ {r['value']:g}",
                 "quantisation": f"+ {r['value']:g} in float32, level off",
                 "reference subtracted": f"+ {r['value']:g}, first value subtracted in double"
                 }[r["kind"]]
        cells = [f"{r[n]['max']:.1e} / {r[n]['quantile']:.1e} / {r[n]['ulps']}"
                 for n in (OURS, SHARPENED)]
        transient = max(r[OURS]["transient"], r[SHARPENED]["transient"])
        quantile = max(r[OURS]["transient quantile"], r[SHARPENED]["transient quantile"])
        moved = max(r[OURS]["moved"], r[SHARPENED]["moved"])
        rows.append([label, against[r["kind"]]] + cells + [f"{r[PERIODOGRAM]['max']:.1e}",
                                                           f"{transient} / {quantile:.0f}",
                                                           percent(moved, 1)])
    start_up = [r for r in scale["rows"] if r["kind"] == "start-up"]
    offsets = [r for r in scale["rows"] if r["kind"] == "offset"]
    return [
        "## 5. Scale and offset", "",
        f"{scale['series']} series, each seeded apart ({cases.SCALE_LENGTH} samples: a period-20 "
        "sine, white noise at 10 dB, a random-walk trend, around 0), multiplied by a scale or "
        "shifted by an offset. From sample "
        f"{cases.SETTLED} on: the largest change of the estimate over every series, the "
        f"{cases.SCALE_QUANTILE:.1%} quantile of the samples' changes, the largest change in "
        "float32 ulps of the result; for ours, the samples until its estimate stays within "
        f"{cases.TRANSIENT_TOLERANCE} of the one it is measured against (largest over the "
        f"series and the {cases.OFFSET_QUANTILE:.0%} quantile), and the largest share of a "
        "series' samples after warm-up that move by more than 0.5. An offset is measured "
        "four ways: against the series (what a host sees); the shifted float32 samples against "
        "the same samples with the level taken off exactly (the start-up transient alone, "
        "with the same rounding on both sides); those level-off samples against the series "
        "(float32's quantisation of the level alone); and the series shifted and then its "
        "first value subtracted in double before the call (what a host can do). Scaling by "
        "2^-20 or 2^20 gives "
        + ("the same bits in both modes on every series." if scale["powers_of_two_identical"]
           else "**different bits** (it should not).")
        , "",
        table(header, rows), "",
        "Why a scale changes nothing but rounding: every stage of the estimator is either "
        "linear or blind to size. The high-pass filter and the smoother are linear, so a "
        "series multiplied by c gives filtered values multiplied by c. The correlation is "
        "Pearson's coefficient of two three-sample windows, in which c appears in the "
        "numerator and the denominator alike and cancels. Everything after it (the "
        "transform, the smoothing of the powers, the scaling to the peak, the threshold, "
        "the weighted mean) sees only correlations. So in exact arithmetic the result does "
        "not depend on c at all. What is left is rounding: c·x is rounded to float32 "
        "differently from x, and every double operation after it rounds a little "
        "differently, so a result moves by a few ulps of the float it is returned in; a "
        "power of two scales every float exactly (away from the float32 limits) and leaves "
        "every bit as it was. The classical estimators are scale-free for the same reason "
        "and move by rounding too.", "",
        "Why an offset costs a start-up transient: the high-pass filter works on the "
        "difference of consecutive samples, so a constant vanishes from it, except at the "
        "first sample, whose predecessor is taken as 0. The whole level enters there as one "
        "step, which the filter lets decay by a factor of 0.877 a sample; the larger the "
        "level against the cycle, the longer that step dominates the correlations and the "
        f"smoothed powers: up to {max(start_up[0][n]['transient'] for n in (OURS, SHARPENED))} "
        f"samples at +{start_up[0]['value']:g} and "
        f"{max(start_up[-1][n]['transient'] for n in (OURS, SHARPENED))} at "
        f"+{start_up[-1]['value']:g}. The second cost is float32's resolution, which no "
        "estimator taking float32 can avoid: at 10^6 a float32 has steps of 0.0625, so a cycle "
        "of amplitude 1 is read with quantisation noise. The periodogram averages it away; "
        "ours, with its short memory, moves now and then by whole samples, which is why the "
        "transient measured against the series reaches "
        f"{max(offsets[-1][n]['transient'] for n in (OURS, SHARPENED))} samples at "
        f"+{offsets[-1]['value']:g}: those late misses are quantisation, not start-up. A host "
        "with a large level should subtract a reference level (the first value, or any "
        "recent one) from its double values before they become float32: the last rows show "
        "that this leaves the transient of a level of the cycle's own size and only the "
        "rounding changes of a scale. (The classical estimators here remove each window's "
        "fit or the first sample first, so they have no start-up transient.)", ""]


def outside_section(results):
    header = ["series"] + list(NAMES)
    rows = []
    by_case = {r["case"]: r for r in results["outside"]["rows"]}

    def mean(case, name):
        value = by_case[case][name]
        return "no estimate" if value is None else f"{value['mean']:.1f}"

    for r in results["outside"]["rows"]:
        cells = []
        for n in NAMES:
            v = r[n]
            cells.append("no estimate" if v is None else
                         f"{number(v['mean'], 1)} ({number(v['low'], 1)}–{number(v['high'], 1)})")
        rows.append([r["case"]] + cells)
    return [
        "## 6. Outside the band, and trends without a cycle", "",
        f"Sines of periods outside 8..48 ({min(results['config'].sine_phases, 4)} phases), a "
        "straight line, a parabola, and random walks and white noise with no cycle at all "
        f"({results['config'].outside_repeats} draws each), {cases.OUTSIDE_LENGTH} samples: the "
        f"mean estimate from sample {cases.SETTLED} on, and in brackets the range of its "
        "middle 90%.", "",
        table(header, rows), "",
        figure("outside.png", "Distribution of the estimates on series without a cycle"), "",
        "No estimator here says \"no cycle\": each always answers with a period in 8..48, "
        "and the answer to a cycle outside the band is not simply its nearest edge. A "
        f"period-4 cycle has no peak in ours' band; what its transform leaves there gives "
        f"{mean('sine, period 4', OURS)} ({mean('sine, period 4', SHARPENED)} sharpened), "
        f"and period 6 gives {mean('sine, period 6', OURS)}. Long cycles (60, 100) put the "
        "spectrum's peak at the band's edge, and the weighted mean of the periods near it "
        f"lies below the edge: {mean('sine, period 60', OURS)} and "
        f"{mean('sine, period 100', OURS)}. A straight line is a constant after the "
        "high-pass filter, so nothing of a cycle is left: the correlations of nearly equal "
        f"filtered values are rounding noise, and the estimate sits near "
        f"{mean('straight line', OURS)} ({mean('straight line', SHARPENED)} sharpened). A "
        "curving trend (the parabola) is a straight line after the filter, and three values "
        "of a straight line correlate perfectly with any three others: every correlation is "
        "1, whatever the trend's size, and the transform of that flat row gives "
        f"{mean('parabola', OURS)} ({mean('parabola', SHARPENED)} sharpened). On random walks "
        f"and white noise, with no cycle at all, ours' estimates spread over the band "
        f"(means {mean('random walk', OURS)} and {mean('white noise', OURS)}). The "
        "periodogram sits near the top of the band on random walks, whose power grows with "
        "the period, and zero crossings give the band filter's typical crossing interval. A "
        "host that needs to know whether there is a cycle at all must test for it "
        "separately.", ""]


def warmup_section(results):
    found = results["warmup"]
    cfg = results["config"]
    header = ["series", "runs"] + [f"{n}: bits" for n in NAMES] + [f"{n}: within 0.5" for n in NAMES]
    rows = []
    for kind in found:
        runs = len(found[kind][OURS]["bits"])
        rows.append([kind + "s", runs]
                    + [largest_or_never(found[kind][n]["bits"]) for n in NAMES]
                    + [largest_or_never(found[kind][n]["half"]) for n in NAMES])
    bits, half, runs = claims.warmup_bounds(results)
    crossings = [v for kind in found for v in found[kind][CROSSINGS]["bits"]]
    crossings_reached = [v for v in crossings if v is not None]
    crossings_median = int(np.median(crossings_reached)) if crossings_reached else None
    return [
        "## 7. Warm-up: how much history is needed", "",
        f"{cfg.warmup_series} geometric random walks (from 100, 1% a sample) and "
        f"{cfg.warmup_series} sines of random period in 8..48 around 100 (20 dB noise), "
        f"{cfg.warmup_length} samples each; each run again from sample "
        f"{', '.join(map(str, cfg.warmup_starts))} on. For each later start: the number of "
        "samples after which its results are the same bits as the full run's at the same "
        "samples, to the end, and after which they stay within 0.5 of them (a missing "
        "estimate counts as different). Median / largest over the runs.", "",
        table(header, rows), "",
        figure("warmup.png", "Share of runs that agree with the full run, against the samples "
                             "since the later start"), "",
        f"So {bits} samples of history give the very bits of a run from the series' "
        f"beginning, and {half} samples a result within 0.5 of it, in every one of the "
        f"{runs} runs of each mode: a host that must reproduce a longer history's results "
        f"exactly needs about {claims.BOUNDS['warm-up bits'][1]} samples before the first result it uses "
        f"(the bound the test holds), {claims.BOUNDS['warm-up half'][1]} for results within 0.5. The "
        "state forgets its start because every recursive part contracts: the high-pass by "
        "0.877 a sample, the smoother faster, the smoothed powers by 0.8; the correlations "
        "look back only 50 filtered values. Once a difference is smaller than the rounding "
        "of the value it sits in, it is rounded away, and from then on both runs compute "
        "the same numbers. The "
        "bound grows with the ratio of the level to the cycle's size (case 5). The "
        f"periodogram needs exactly its window, {estimators.PERIODOGRAM_WINDOW - 1} samples "
        f"after the start, the periodogram of differences one more. Zero crossings reach the same doubles late (median "
        f"{crossings_median} samples) or, in {len(crossings) - len(crossings_reached)} of "
        f"their {len(crossings)} runs, not within the series: a later start subtracts a "
        "different first sample, so its filtered values keep differing in their last bits "
        "for a long time.", ""]


def real_section(results):
    header = ["series", "samples", "cycle"] + [f"{n}: median / error / within 10%" for n in NAMES]
    rows = []
    for r in results["real"]:
        s = r["series"]
        rows.append([s["name"], len(s["values"]), f"{s['cycle']:g} {s['unit']}"]
                    + [f"{number(r[n]['median'], 1)} / {number(r[n]['mae'])} / {percent(r[n]['within'])}"
                       for n in NAMES])
    sources = [f"- **{r['series']['name']}**: {r['series']['source']}. Cycle: "
               f"{r['series']['cycle_note']}." for r in results["real"]]
    return [
        "## 8. Real series", "",
        "Series with a documented cycle in the band, every estimator from the first sample "
        "where every one of them has an estimate (sample "
        + ", ".join(f"{r['start']} for the {r['series']['short']}" for r in results["real"])
        + "): the median estimate, the mean absolute error against the "
        "documented cycle and the share within 10% of it.", "",
        table(header, rows), "",
        figure("real.png", "Estimates on the real series"), "",
        *sources, "",
        "A real cycle is not a sine: the sunspot cycle's length varies from cycle to cycle "
        "(so no estimator should be within 10% of 11 all the time), and a season is a "
        "repeating shape whose harmonics (6, 4 months) lie below the band. On the seasonal "
        "series with a clear season every estimator finds 12; sharpened estimates snap to "
        "the whole period, since cubing leaves only the strongest period in the mean. On "
        "the electrical-equipment index, whose season rides on a trend and a slump, the "
        "plain periodogram and zero crossings lose the season while ours keeps it; so does "
        "the periodogram of differences, which takes the trend out as ours' high-pass does: "
        "the plain periodogram's loss there is its line fit, not its spectrum. On the "
        "sunspots zero crossings do best, better than either of ours' modes: a crossing "
        "interval is exactly the length of a cycle, which is what varies there.", ""]


def sharpen_section(results):
    white = results["noise"]["white"]
    better = [r["snr"] for r in white if r[SHARPENED]["mae"] < r[OURS]["mae"]]
    worse = [r["snr"] for r in white if r[SHARPENED]["mae"] >= r[OURS]["mae"]]
    clean = results["sines"]
    mean_bias = {n: float(np.mean([abs(r[n]["bias"]) for r in clean])) for n in (OURS, SHARPENED)}
    steps = [r for r in results["steps"] if r["snr"] is not None and (r["before"], r["after"]) == (12, 36)]
    lines = [
        "## When to sharpen", "",
        f"- Clean cycles: sharpen. The mean absolute bias over the band falls from "
        f"{mean_bias[OURS]:.2f} to {mean_bias[SHARPENED]:.2f} samples (case 1), and seasonal "
        "data gives the whole period (case 8).",
        f"- Noise: sharpening has the smaller error at "
        f"{', '.join(f'{s} dB' for s in better) or 'no ratio'} and the larger at "
        f"{', '.join(f'{s} dB' for s in worse) or 'no ratio'} (case 2, white noise). In "
        "heavy noise the cube lets a single noise peak take over the mean; without it, "
        "several periods share it and the noise averages out a little.",
    ]
    if steps:
        r = steps[0]
        lines.append(
            f"- A noisy series whose period may be long: not sharpened, the estimate after a "
            f"step from 12 to 36 at {r['snr']} dB settles within 10% in "
            f"{_settling_cell(r['times'][OURS])} samples (median / largest), sharpened in "
            f"{_settling_cell(r['times'][SHARPENED])} (case 3): cubing makes the long periods' "
            "wobble larger. Toward 45 and 48 it is the other way: sharpened, with the smaller "
            "bias, settles where plain ours does not.")
    lines += [
        "- Tracking a changing period: sharpened, whose bias is smaller, is the better of the "
        "two on both sweeps, most on the falling one (case 4). Outside the band they differ "
        "without either being right (case 6).",
        "", "In short: sharpen when the cycle stands clear of the noise"
        + (f" (here, {min(better)} dB and better)" if better else "")
        + "; leave it off for noisy series.", ""]
    return lines


def limits_section():
    return [
        "## What this report does not cover", "",
        "- Only sines, one at a time. Two cycles of similar strength, cycles whose shape is "
        "not a sine (sawtooths, pulses), amplitude that changes over time and cycles that "
        "come and go are not measured, apart from what the real series show.",
        "- Only white Gaussian noise and Gaussian random-walk trends. Heavy tails, jumps, "
        "noise whose power falls with frequency (as in most price series), volatility "
        "clusters and missing samples are not measured.",
        "- One window length for the periodograms and one crossing count for zero crossings, "
        "chosen once, not tuned per case: a longer window does better on stationary noise "
        "and worse on change, a shorter one the opposite. The periodogram is shown plain and "
        "on first differences because the two win in different places (noise against trends); "
        "neither is the best that classical methods can do.",
        "- \"Within 10%\" and the mean absolute error treat every sample alike; they say "
        "nothing about how long a wrong estimate lasts or what a trading rule would make of it.",
        "- The warm-up bound is measured on series like these, around a level 100 times the "
        "cycle's amplitude; a series whose level is far larger against its cycle needs more "
        "history (case 5), and series with a NaN in them are not covered (the estimate "
        "freezes at the first one).",
        "- The test runs the reduced configuration, and without python3-statsmodels (as in "
        "CI) only the two real series of data/; the claims about the electrical-equipment "
        "series are then checked by the full run alone.",
        "- The real series are four, all yearly or monthly, three of them seasonal.",
        "",
    ]


def regenerating_section(cfg):
    return [
        "## Regenerating", "",
        "```sh",
        "cmake --preset release && cmake --build --preset release -j 4",
        f"{COMMAND}    # about a minute on 8 processors; writes docs/accuracy.md and docs/accuracy/*.png",
        "```", "",
        "It needs `/usr/bin/python3` with numpy and matplotlib, and python3-statsmodels for "
        "two of the real series (Debian: `apt-get install python3-numpy python3-matplotlib "
        "python3-statsmodels`). `--reduced` runs the test's short configuration (the first "
        "few series of every case), `--output DIR` writes elsewhere. The cases run on up to "
        "eight processes; each result depends on its series alone, so the page is the same "
        "bytes whatever the number. The script is "
        "`tools/accuracy/`: `estimators.py` (the three classical estimators), `signals.py`, "
        "`cases.py`, `real_data.py`, `claims.py` (the summary's claims and their bounds), "
        "`figures.py` and `report.py`.",
        "",
        f"This page: configuration `{cfg.name}`, ostrivane {estimators.ostrivane.__version__}.",
        "",
    ]


def markdown(results, found, cfg):
    lines = []
    lines += summary(results, found, cfg)
    lines += estimators_section()
    lines += measured_section(cfg)
    lines += sines_section(results)
    lines += noise_section(results)
    lines += steps_section(results)
    lines += chirp_section(results)
    lines += scale_section(results)
    lines += outside_section(results)
    lines += warmup_section(results)
    lines += real_section(results)
    lines += sharpen_section(results)
    lines += limits_section()
    lines += regenerating_section(cfg)
    return "\n".join(lines)


def generate(cfg, output):
    """Runs every case, writes output/accuracy.md and output/accuracy/*.png,
    and returns the results and the claims."""
    output = pathlib.Path(output)
    results = cases.run(cfg)
    results["config"] = cfg
    found = claims.all_claims(results)
    text = markdown(results, found, cfg)
    pictures = output / FIGURE_DIRECTORY
    pictures.mkdir(parents=True, exist_ok=True)
    for name, draw in figures.ALL:
        draw(results, pictures / name)
    # The page last, whole, once its figures exist: a run that fails on
    # the way leaves the previous page in place rather than half of one.
    temporary = output / "accuracy.md.tmp"
    temporary.write_text(text, encoding="utf-8")
    temporary.replace(output / "accuracy.md")
    return results, found


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reduced", action="store_true",
                        help="the test's short configuration")
    parser.add_argument("--output", default=str(ROOT / "docs"),
                        help="directory for accuracy.md and accuracy/*.png (default: docs/)")
    arguments = parser.parse_args(argv)
    cfg = config.REDUCED if arguments.reduced else config.FULL
    try:
        _, found = generate(cfg, arguments.output)
    except real_data.MissingData as error:
        print(f"report: {error}", file=sys.stderr)
        return 2
    failed = [claim.key for claim in found if not claim.holds]
    for claim in found:
        print(f"{'holds' if claim.holds else 'FAILS'}: {claim.key}")
    if failed:
        print(f"report: claims that do not hold: {', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
