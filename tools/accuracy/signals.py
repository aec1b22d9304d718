"""Test series with known truth. Every random draw comes from a generator
seeded by the case and the series' index, so a series is the same in every
run and in every configuration: a shorter configuration takes the first few
series of the full one, never different ones."""

import math

import numpy as np


def generator(case_seed, *index):
    """The generator of one series: case_seed and the series' index (one or
    more whole numbers)."""
    return np.random.default_rng([case_seed, *index])


def sine(period, length, phase=0.0, level=0.0, amplitude=1.0):
    t = np.arange(length, dtype=np.float64)
    return level + amplitude * np.sin(2.0 * math.pi * t / period + phase)


def varying_sine(periods, phase=0.0, level=0.0, amplitude=1.0):
    """A sine whose instantaneous period at sample t is periods[t]: the phase
    advances by 2 pi / periods[t] from each sample to the next, so it stays
    continuous where the period changes."""
    periods = np.asarray(periods, dtype=np.float64)
    steps = 2.0 * math.pi / periods
    angle = phase + np.concatenate(([0.0], np.cumsum(steps[:-1])))
    return level + amplitude * np.sin(angle)


def noise_sd(snr_db, amplitude=1.0):
    """White-noise standard deviation for a signal-to-noise ratio in dB, the
    ratio of the sine's power (amplitude^2 / 2) to the noise variance."""
    return math.sqrt(amplitude * amplitude / 2.0 / 10.0 ** (snr_db / 10.0))


def random_walk(rng, length, step=1.0):
    return np.cumsum(step * rng.standard_normal(length))


def price_walk(rng, length, level=100.0, step=0.01):
    """A geometric random walk: a price starting at `level` whose log moves
    by `step` standard deviations a sample (1%)."""
    return level * np.exp(np.cumsum(step * rng.standard_normal(length)))
