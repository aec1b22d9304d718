"""How much each case computes: the full report and the reduced run of the
test. The reduced run takes the first series of each full set (see
signals.generator), so whatever bound holds over a full set holds over its
reduced subset too."""

from dataclasses import dataclass


def _fractional():
    return (8.5, 11.3, 16.7, 23.5, 31.4, 40.5, 47.5)


@dataclass(frozen=True)
class Config:
    name: str
    sine_periods: tuple
    sine_phases: int
    noise_periods: tuple
    noise_repeats: int
    snrs: tuple
    step_phases: int  # evenly spaced; a divisor of cases.STEP_PHASES
    chirp_repeats: int
    scale_series: int
    outside_repeats: int
    warmup_series: int  # of each kind: random walks and sines
    warmup_starts: tuple
    warmup_length: int
    real_series: bool


FULL = Config(
    name="full",
    sine_periods=tuple(range(8, 49)) + _fractional(),
    sine_phases=8,
    noise_periods=(8, 10, 15, 20, 25, 30, 35, 40, 44, 46, 48),
    noise_repeats=20,
    snrs=(20, 10, 5, 0, -5),
    step_phases=64,
    chirp_repeats=16,
    scale_series=40,
    outside_repeats=16,
    warmup_series=100,
    warmup_starts=(1, 10, 50, 100, 250, 500, 1000),
    warmup_length=3000,
    real_series=True,
)

# Seconds rather than minutes: a few periods, phases and series per case, the
# ones whose claims the summary makes among them (period 48, the far ends of
# the band and of the noise range, every step pair both ways, both sweeps).
REDUCED = Config(
    name="reduced",
    sine_periods=(8, 12, 20, 30, 40, 48, 16.7, 47.5),
    sine_phases=2,
    noise_periods=(8, 30, 48),
    noise_repeats=3,
    snrs=(20, 10, 0, -5),
    step_phases=4,
    chirp_repeats=2,
    scale_series=3,
    outside_repeats=2,
    warmup_series=8,
    warmup_starts=(1, 100, 1000),
    warmup_length=3000,
    real_series=True,
)
