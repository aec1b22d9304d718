"""The headline claims of the report's summary, computed in one place.

Each claim is a published bound and a sentence; the sentence is filled in
with what a run measured, and `holds` says whether that run keeps the bound.
The report prints the sentences of the full run; the test computes the same
claims on a reduced run and fails when one no longer holds. The bounds are
fixed here, not taken from a run, so a change of the library or of a case
that makes a claim false fails the test instead of rewriting the claim.
"""

from dataclasses import dataclass

from estimators import NAMES

OURS, SHARPENED, PERIODOGRAM, CROSSINGS = NAMES

# The published bounds.
CLEAN_BIAS_UP_TO = 40          # periods for the clean-sine bias claim
CLEAN_BIAS_PLAIN = 2.5         # samples
CLEAN_BIAS_SHARPENED = 1.25    # samples
CLASSICAL_CLEAN_BIAS = 0.4     # samples, over the whole band
STEP_SETTLING = 50             # samples, clean steps, both modes, both directions
CHIRP_ERROR_RATIO = 0.6        # ours' mean absolute error over the best classical one's
SCALE_CHANGE = 1e-5            # largest change of ours after warm-up, scales 1e-3..1e6
OFFSET_TRANSIENT = 160         # samples until ours stays within 0.5 of the unshifted run
WARMUP_BITS = 320              # samples of history for the same bits
WARMUP_HALF = 180              # samples of history for a result within 0.5
REAL_WITHIN = 0.8              # share within 10% of the documented cycle, sharpened


@dataclass(frozen=True)
class Claim:
    key: str
    text: str
    holds: bool


def _settled(times):
    """The largest settling time, or None when some run never settled."""
    return None if any(t is None for t in times) else max(times)


def _largest(values):
    return None if any(v is None for v in values) else max(values)


def clean_bias(results):
    rows = [r for r in results["sines"] if r["period"] <= CLEAN_BIAS_UP_TO]
    plain = max(abs(r[OURS]["bias"]) for r in rows)
    sharp = max(abs(r[SHARPENED]["bias"]) for r in rows)
    at48 = [r for r in results["sines"] if r["period"] == 48]
    text = (f"On clean sines of period 8 to {CLEAN_BIAS_UP_TO}, ours is biased by at most "
            f"{plain:.2f} samples ({sharp:.2f} sharpened); it reads long in the 20s and 30s and "
            "short toward 48")
    if at48:
        text += f" ({at48[0][OURS]['bias']:+.1f} and {at48[0][SHARPENED]['bias']:+.1f} at 48)"
    text += ". Both classical estimators are exact there to "
    classical = max(abs(r[name]["bias"]) for r in results["sines"] for name in (PERIODOGRAM, CROSSINGS))
    text += f"{classical:.2f}: on a pure sine ours loses."
    return text, (plain <= CLEAN_BIAS_PLAIN and sharp <= CLEAN_BIAS_SHARPENED
                  and classical <= CLASSICAL_CLEAN_BIAS)


def noise(results):
    rows = results["noise"]["white"] + results["noise"]["trend"]
    loses = all(r[PERIODOGRAM]["within"] > max(r[OURS]["within"], r[SHARPENED]["within"])
                for r in rows)
    zero = [r for r in results["noise"]["white"] if r["snr"] == 0]
    text = ("In white noise, and with a random-walk trend added, the periodogram is within "
            "10% of the truth more often than ours at every signal-to-noise ratio")
    if zero:
        r = zero[0]
        text += (f" (at 0 dB: {r[PERIODOGRAM]['within']:.0%} against {r[OURS]['within']:.0%}, "
                 f"{r[SHARPENED]['within']:.0%} sharpened and {r[CROSSINGS]['within']:.0%} "
                 "for zero crossings)")
    text += (": its 128 samples average the noise away, while ours correlates three samples "
             "at a time and forgets within a few dozen.")
    return text, loses


def steps(results):
    clean = [r for r in results["steps"] if r["snr"] is None]
    ours = _largest([_settled(r["times"][name]) for r in clean for name in (OURS, SHARPENED)])
    periodogram = _largest([_settled(r["times"][PERIODOGRAM]) for r in clean])
    crossings = [_settled(r["times"][CROSSINGS]) for r in clean]
    text = (f"After a clean step of period (12 to 36 or back) ours stays within 10% of the new "
            f"period after at most {ours} samples in either mode, the periodogram after "
            f"{periodogram}, zero crossings after up to {_largest(crossings)}.")
    holds = ours is not None and ours <= STEP_SETTLING and periodogram is not None and ours < periodogram
    return text, holds


def chirp(results):
    overall = results["chirp"]["clean"]["overall"]
    classical = min(overall[PERIODOGRAM]["mae"], overall[CROSSINGS]["mae"])
    worst = max(overall[OURS]["mae"], overall[SHARPENED]["mae"])
    text = (f"Following a chirp from period 10 to 45, ours is off by {overall[OURS]['mae']:.2f} "
            f"samples on average ({overall[SHARPENED]['mae']:.2f} sharpened), the periodogram by "
            f"{overall[PERIODOGRAM]['mae']:.2f} and zero crossings by "
            f"{overall[CROSSINGS]['mae']:.2f}: both classical estimators lag.")
    return text, worst <= CHIRP_ERROR_RATIO * classical


def scale(results):
    rows = results["scale"]["rows"]
    scales = max(r[name]["max"] for r in rows if r["kind"] == "scale" for name in (OURS, SHARPENED))
    transient = max(r[name]["transient"] for r in rows if r["kind"] == "offset"
                    for name in (OURS, SHARPENED))
    exact = results["scale"]["powers_of_two_identical"]
    text = (f"Multiplying a series by a power of two leaves ours' results bit for bit; by any "
            f"factor from 1e-3 to 1e6 it moves them by at most {scales:.1e} after warm-up "
            f"(float rounding). An offset up to 1e6 costs a start-up transient of at most "
            f"{transient} samples.")
    return text, exact and scales <= SCALE_CHANGE and transient <= OFFSET_TRANSIENT


def warmup_bounds(results):
    """The largest number of samples, over the warm-up set, for the same bits
    and for within 0.5, of both modes; None where some run never got there."""
    found = results["warmup"]
    ours = [found[kind][name] for kind in found for name in (OURS, SHARPENED)]
    bits = _largest([_largest(runs["bits"]) for runs in ours])
    half = _largest([_largest(runs["half"]) for runs in ours])
    runs = sum(len(found[kind][OURS]["bits"]) for kind in found)
    return bits, half, runs


def warmup(results):
    bits, half, runs = warmup_bounds(results)
    text = (f"History needed: a run started later gives the same bits as the full run after at "
            f"most {bits} samples and is within 0.5 after at most {half} (largest over {runs} "
            "runs of random walks and sines, each mode); the claim the test holds is "
            f"{WARMUP_BITS} and {WARMUP_HALF}.")
    holds = bits is not None and half is not None and bits <= WARMUP_BITS and half <= WARMUP_HALF
    return text, holds


def real(results):
    rows = results["real"]
    shares = [r[SHARPENED]["within"] for r in rows]
    parts = ", ".join(f"{r['series']['short']} {r[SHARPENED]['within']:.0%}" for r in rows)
    text = (f"On real series with a documented cycle, sharpened estimates are within 10% of it "
            f"most of the time: {parts}.")
    return text, bool(rows) and min(shares) >= REAL_WITHIN


def sharpen(results):
    white = {r["snr"]: r for r in results["noise"]["white"]}
    high, low = white[max(white)], white[min(white)]
    text = (f"Sharpening helps on clear cycles and hurts in heavy noise: a mean absolute error "
            "of "
            f"{high[SHARPENED]['mae']:.1%} against {high[OURS]['mae']:.1%} at {max(white)} dB, "
            f"{low[SHARPENED]['mae']:.1%} against {low[OURS]['mae']:.1%} at {min(white)} dB "
            "(as a share of the period).")
    holds = high[SHARPENED]["mae"] < high[OURS]["mae"] and low[OURS]["mae"] < low[SHARPENED]["mae"]
    return text, holds


# Every claim: its name in the summary and the function that measures it,
# returning the summary's sentence and whether the bound holds.
CLAIMS = {
    "clean bias": clean_bias,
    "noise": noise,
    "steps": steps,
    "chirp": chirp,
    "scale": scale,
    "warm-up": warmup,
    "real series": real,
    "sharpen": sharpen,
}
CLAIM_KEYS = tuple(CLAIMS)


def all_claims(results):
    found = []
    for key, measure in CLAIMS.items():
        text, holds = measure(results)
        found.append(Claim(key, text, bool(holds)))
    return found
