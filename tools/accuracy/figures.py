"""The report's figures: one function per figure, each drawing from the cases'
results and saving one PNG, at least 1,200 pixels wide with 10-point text or
larger at 100%, every axis labelled and the legend below the panels, never
over the data."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import cases  # noqa: E402
from estimators import NAMES  # noqa: E402

DPI = 100
WIDTH = 12.5  # inches: 1,250 pixels at DPI
FONT = 12     # points, ticks and titles
LEGEND_FONT = 11
COLOURS = dict(zip(NAMES, ("tab:blue", "tab:orange", "tab:green", "tab:olive", "tab:red")))
TRUTH = dict(color="black", linewidth=1.2, linestyle="--", label="truth")

plt.rcParams.update({"font.size": FONT, "axes.titlesize": FONT, "axes.labelsize": FONT,
                     "xtick.labelsize": FONT - 1, "ytick.labelsize": FONT - 1,
                     "legend.fontsize": LEGEND_FONT})


def _legend(figure, axes):
    """One legend for the figure, below every panel."""
    handles, labels = [], []
    for axis in np.atleast_1d(axes).flat:
        for handle, label in zip(*axis.get_legend_handles_labels()):
            if label not in labels:
                handles.append(handle)
                labels.append(label)
    figure.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, 0.0),
                  ncol=min(len(labels), 6), frameon=False)


def _save(figure, path, axes):
    _legend(figure, axes)
    figure.tight_layout()
    # No software or date stamp, so that a run that changes nothing writes
    # the same bytes.
    figure.savefig(path, dpi=DPI, bbox_inches="tight", pad_inches=0.15,
                   metadata={"Software": None}, pil_kwargs={"optimize": True})
    plt.close(figure)


def _tracks(axis, estimates, truth, window=slice(None)):
    t = np.arange(truth.shape[0])[window]
    for name in NAMES:
        axis.plot(t, estimates[name][window], color=COLOURS[name], linewidth=1.2, label=name)
    axis.plot(t, truth[window], **TRUTH)
    axis.set_xlabel("sample")
    axis.set_ylabel("period (samples)")
    axis.set_ylim(6, 50)


def sines(results, path):
    rows = [r for r in results["sines"] if float(r["period"]).is_integer()]
    periods = np.array([r["period"] for r in rows])
    figure, axis = plt.subplots(figsize=(WIDTH, 5))
    for name in NAMES:
        bias = np.array([r[name]["bias"] for r in rows])
        spread = np.array([r[name]["spread"] for r in rows])
        axis.plot(periods, bias, marker=".", color=COLOURS[name], label=name)
        axis.fill_between(periods, bias - spread, bias + spread, color=COLOURS[name], alpha=0.15)
    axis.axhline(0.0, color="black", linewidth=0.8)
    axis.set_xlabel("true period (samples)")
    axis.set_ylabel("bias (samples; band: ± spread)")
    axis.set_title("Clean sines: bias after warm-up")
    _save(figure, path, axis)


def _noise_panel(axis, rows, title):
    snrs = [r["snr"] for r in rows]
    for name in NAMES:
        axis.plot(snrs, [100 * r[name]["within"] for r in rows], marker="o", color=COLOURS[name],
                  label=name)
    axis.set_xlabel("signal-to-noise ratio (dB)")
    axis.set_ylabel("% within 10% of truth")
    axis.set_ylim(0, 102)
    axis.invert_xaxis()
    axis.set_title(title)


def _by_period_panel(axis, rows, snr):
    rows = [r for r in rows if r["snr"] == snr]
    periods = [r["period"] for r in rows]
    for name in NAMES:
        axis.plot(periods, [100 * r[name]["within"] for r in rows], marker="o",
                  color=COLOURS[name], label=name)
    axis.set_xlabel("true period (samples)")
    axis.set_ylabel("% within 10% of truth")
    axis.set_ylim(0, 102)
    axis.set_title(f"By period, white noise at {snr} dB")


def noise(results, path):
    figure, axes = plt.subplots(1, 3, figsize=(WIDTH * 1.2, 4.6))
    _noise_panel(axes[0], results["noise"]["white"], "White noise")
    _noise_panel(axes[1], results["noise"]["trend"], "White noise and a random-walk trend")
    _by_period_panel(axes[2], results["noise"]["white by period"], max(results["config"].snrs))
    _save(figure, path, axes)


def _step(results, before, after, snr):
    for row in results["steps"]:
        if (row["before"], row["after"], row["snr"]) == (before, after, snr):
            return row
    return None


STEP_EXAMPLES = ((12, 36, None), (12, 36, cases.STEP_SNR), (10, 45, None), (36, 12, cases.STEP_SNR))


def _step_panel(axis, row):
    window = slice(cases.STEP_AT - 100, cases.STEP_LENGTH)
    _tracks(axis, row["example"], row["periods"].astype(np.float64), window)
    noise = "clean" if row["snr"] is None else f"{row['snr']} dB"
    axis.set_title(f"Step {row['before']} → {row['after']}, {noise}")


def steps(results, path):
    figure, axes = plt.subplots(2, 2, figsize=(WIDTH, 8))
    for axis, key in zip(axes.flat, STEP_EXAMPLES):
        _step_panel(axis, _step(results, *key))
    _save(figure, path, axes)


def _chirp_panel(axis, results, direction, noise):
    data = results["chirp"][(direction, noise)]
    _tracks(axis, data["example"], data["periods"], slice(cases.CHIRP_LEAD - 100, None))
    periods = data["periods"]
    start, end = periods[cases.CHIRP_LEAD], periods[-1]
    label = "clean" if noise == "clean" else f"{cases.CHIRP_SNR} dB"
    axis.set_title(f"Chirp from period {start:g} to {end:g}, {label}")


def chirp(results, path):
    figure, axes = plt.subplots(2, 2, figsize=(WIDTH, 8))
    for axis, (direction, noise) in zip(axes.flat, (("rising", "clean"), ("falling", "clean"),
                                                    ("rising", "noisy"), ("falling", "noisy"))):
        _chirp_panel(axis, results, direction, noise)
    _save(figure, path, axes)


def outside(results, path):
    distributions = results["outside"]["distributions"]
    figure, axes = plt.subplots(1, len(distributions), figsize=(WIDTH, 4.6))
    bins = np.arange(8, 49, 1.0)
    for axis, (label, collected) in zip(np.atleast_1d(axes), distributions.items()):
        for name in NAMES:
            values = np.concatenate(collected[name])
            values = values[np.isfinite(values)]
            axis.hist(values, bins=bins, histtype="step", density=True, color=COLOURS[name],
                      linewidth=1.4, label=name)
        axis.set_title(f"No cycle: {label}")
        axis.set_xlabel("estimate (samples)")
        axis.set_ylabel("share per unit of period")
    _save(figure, path, axes)


def warmup(results, path):
    found = results["warmup"]
    figure, axes = plt.subplots(1, 2, figsize=(WIDTH, 4.6))
    for axis, key, title in ((axes[0], "bits", "Same bits as the full run"),
                             (axes[1], "half", "Within 0.5 of the full run")):
        for name in NAMES:
            values = [v for kind in found for v in found[kind][name][key]]
            reached = np.sort([v for v in values if v is not None])
            if reached.size == 0:
                continue
            share = np.arange(1, reached.size + 1) / len(values)
            axis.step(reached, 100 * share, where="post", color=COLOURS[name], label=name)
        # Zero crossings take thousands of samples where the others take
        # hundreds: a logarithmic axis shows them all.
        axis.set_xscale("symlog", linthresh=10)
        axis.set_xlim(0, results["config"].warmup_length)
        axis.set_xlabel("samples after the later start (logarithmic above 10)")
        axis.set_ylabel("% of runs")
        axis.set_ylim(0, 102)
        axis.set_title(title)
    _save(figure, path, axes)


def real(results, path):
    rows = results["real"]
    columns = 2
    lines = (len(rows) + 1) // 2
    figure, axes = plt.subplots(lines, columns, figsize=(WIDTH, 4.2 * lines), squeeze=False)
    for axis, row in zip(axes.flat, rows):
        series = row["series"]
        for name in NAMES:
            axis.plot(row["estimates"][name], color=COLOURS[name], linewidth=1.0, label=name)
        axis.axhline(series["cycle"], **TRUTH)
        axis.axvline(row["start"], color="grey", linewidth=0.8, linestyle=":")
        axis.set_ylim(7, 49)
        axis.set_title(f"{series['short']} ({series['labels'][0]} to {series['labels'][-1]})")
        axis.set_xlabel(f"sample ({series['unit']}); scored from the dotted line")
        axis.set_ylabel(f"period ({series['unit']})")
    for axis in list(axes.flat)[len(rows):]:
        axis.axis("off")
    _save(figure, path, axes)


def summary(results, path):
    """The README's figure: following a change both ways, a noisy step, and
    stationary noise, where ours loses."""
    figure, axes = plt.subplots(2, 2, figsize=(WIDTH, 8))
    _chirp_panel(axes[0, 0], results, "rising", "clean")
    _chirp_panel(axes[0, 1], results, "falling", "clean")
    _step_panel(axes[1, 0], _step(results, 12, 36, cases.STEP_SNR))
    _noise_panel(axes[1, 1], results["noise"]["white"], "Stationary sine in white noise")
    _save(figure, path, axes)


# File name and drawing function of every figure, in the report's order.
ALL = (
    ("summary.png", summary),
    ("sines.png", sines),
    ("noise.png", noise),
    ("steps.png", steps),
    ("chirp.png", chirp),
    ("outside.png", outside),
    ("warmup.png", warmup),
    ("real.png", real),
)
