"""The report's figures: one function per figure, each drawing from the cases'
results and saving one modest PNG."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import cases  # noqa: E402
from estimators import NAMES  # noqa: E402

DPI = 80
COLOURS = dict(zip(NAMES, ("tab:blue", "tab:orange", "tab:green", "tab:red")))
TRUTH = dict(color="black", linewidth=1.0, linestyle="--", label="truth")


def _save(figure, path):
    figure.tight_layout()
    # No software or date stamp, so that a run that changes nothing writes
    # the same bytes.
    figure.savefig(path, dpi=DPI, metadata={"Software": None}, pil_kwargs={"optimize": True})
    plt.close(figure)


def _tracks(axis, estimates, truth, window=slice(None)):
    t = np.arange(truth.shape[0])[window]
    for name in NAMES:
        axis.plot(t, estimates[name][window], color=COLOURS[name], linewidth=1.0, label=name)
    axis.plot(t, truth[window], **TRUTH)
    axis.set_xlabel("sample")
    axis.set_ylabel("period")


def sines(results, path):
    rows = [r for r in results["sines"] if float(r["period"]).is_integer()]
    periods = np.array([r["period"] for r in rows])
    figure, axis = plt.subplots(figsize=(8, 3.4))
    for name in NAMES:
        bias = np.array([r[name]["bias"] for r in rows])
        spread = np.array([r[name]["spread"] for r in rows])
        axis.plot(periods, bias, marker=".", color=COLOURS[name], label=name)
        axis.fill_between(periods, bias - spread, bias + spread, color=COLOURS[name], alpha=0.15)
    axis.axhline(0.0, color="black", linewidth=0.8)
    axis.set_xlabel("true period")
    axis.set_ylabel("bias (band: ± spread)")
    axis.set_title("Clean sines: bias after warm-up")
    axis.legend(fontsize=8)
    _save(figure, path)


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


def noise(results, path):
    figure, axes = plt.subplots(1, 2, figsize=(9, 3.4), sharey=True)
    _noise_panel(axes[0], results["noise"]["white"], "White noise")
    _noise_panel(axes[1], results["noise"]["trend"], "White noise and a random-walk trend")
    axes[0].legend(fontsize=8)
    _save(figure, path)


def steps(results, path):
    clean = [r for r in results["steps"] if r["snr"] is None]
    figure, axes = plt.subplots(1, len(clean), figsize=(9, 3.4), sharey=True)
    window = slice(cases.STEP_AT - 100, cases.STEP_AT + 200)
    for axis, row in zip(np.atleast_1d(axes), clean):
        _tracks(axis, row["example"], row["periods"].astype(np.float64), window)
        axis.set_title(f"Step {row['before']} → {row['after']}, clean")
    np.atleast_1d(axes)[0].legend(fontsize=8)
    _save(figure, path)


def chirp(results, path):
    figure, axis = plt.subplots(figsize=(8, 3.4))
    _chirp_panel(axis, results)
    axis.legend(fontsize=8)
    _save(figure, path)


def _chirp_panel(axis, results):
    _tracks(axis, results["chirp"]["clean"]["example"], results["chirp"]["periods"],
            slice(cases.CHIRP_LEAD - 100, None))
    axis.set_title("Chirp from period 10 to 45, clean")


def outside(results, path):
    distributions = results["outside"]["distributions"]
    figure, axes = plt.subplots(1, len(distributions), figsize=(9, 3.2), sharey=True)
    bins = np.arange(8, 49, 1.0)
    for axis, (label, collected) in zip(np.atleast_1d(axes), distributions.items()):
        for name in NAMES:
            values = np.concatenate(collected[name])
            values = values[np.isfinite(values)]
            axis.hist(values, bins=bins, histtype="step", density=True, color=COLOURS[name],
                      label=name)
        axis.set_title(f"No cycle: {label}")
        axis.set_xlabel("estimate")
    np.atleast_1d(axes)[0].set_ylabel("share per unit of period")
    np.atleast_1d(axes)[0].legend(fontsize=8)
    _save(figure, path)


def warmup(results, path):
    found = results["warmup"]
    figure, axes = plt.subplots(1, 2, figsize=(9, 3.2), sharey=True)
    for axis, key, title in ((axes[0], "bits", "Same bits as the full run"),
                             (axes[1], "half", "Within 0.5 of the full run")):
        for name in NAMES:
            values = [v for kind in found for v in found[kind][name][key]]
            reached = np.sort([v for v in values if v is not None])
            if reached.size == 0:
                continue
            share = np.arange(1, reached.size + 1) / len(values)
            axis.step(reached, 100 * share, where="post", color=COLOURS[name], label=name)
        axis.set_xlim(0, 400)
        axis.set_xlabel("samples after the later start")
        axis.set_title(title)
    axes[0].set_ylabel("% of runs")
    axes[1].legend(fontsize=8)
    _save(figure, path)


def real(results, path):
    rows = results["real"]
    columns = 2
    lines = (len(rows) + 1) // 2
    figure, axes = plt.subplots(lines, columns, figsize=(9, 2.6 * lines), squeeze=False)
    for axis, row in zip(axes.flat, rows):
        series = row["series"]
        for name in NAMES:
            axis.plot(row["estimates"][name], color=COLOURS[name], linewidth=0.8, label=name)
        axis.axhline(series["cycle"], **TRUTH)
        axis.set_ylim(7, 49)
        axis.set_title(f"{series['name']} ({series['labels'][0]} to {series['labels'][-1]})",
                       fontsize=8)
        axis.set_xlabel(f"sample ({series['unit']})", fontsize=8)
    for axis in list(axes.flat)[len(rows):]:
        axis.axis("off")
    axes.flat[0].legend(fontsize=7)
    _save(figure, path)


def summary(results, path):
    """The README's figure: where ours wins (following a change) and where it
    loses (heavy noise), side by side."""
    figure, axes = plt.subplots(1, 2, figsize=(9, 3.4))
    _chirp_panel(axes[0], results)
    axes[0].legend(fontsize=7)
    _noise_panel(axes[1], results["noise"]["white"], "Stationary sine in white noise")
    _save(figure, path)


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
