"""Shared fixtures for the binding's tests."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pandas as pd

import ostrivane

PACKAGE_DIR = Path(ostrivane.__file__).resolve().parent
SOURCE_ROOT = PACKAGE_DIR.parent.parent
SUNSPOTS = SOURCE_ROOT / "data" / "sunspots_yearly.csv"
TOOL = SOURCE_ROOT / "build" / "cli" / "ostrivane"


def sinusoid(length=200, period=20.0):
    """100 + 5 sin(2 pi i / period), a series with a known cycle."""
    i = np.arange(length)
    return (100.0 + 5.0 * np.sin(2.0 * np.pi * i / period)).astype(np.float32)


def random_walk(length=300, seed=7):
    """A whole-number random walk in 20..220, exact in every integer dtype used."""
    steps = np.random.default_rng(seed).integers(-3, 4, size=length)
    return np.clip(120 + np.cumsum(steps), 20, 220)


def run_cli(args, stdin=b"", cwd=None, env=None):
    """Runs python3 -m ostrivane: (exit status, stdout bytes, stderr text)."""
    done = run_python(["-m", "ostrivane", *map(str, args)], env=env or source_env(),
                      cwd=cwd, stdin=stdin)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "surrogateescape")


def run_tool(args, stdin=b"", cwd=None):
    """Runs the C++ tool itself, the same way."""
    done = subprocess.run([str(TOOL), *map(str, args)], input=stdin, cwd=cwd,
                          capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "surrogateescape")


def run_python(args, env=None, cwd=None, stdin=None):
    """Runs this interpreter in a subprocess."""
    return subprocess.run(
        [sys.executable, *args], env=env, cwd=cwd, input=stdin,
        capture_output=True, timeout=120,
    )


def source_env(**changes):
    """An environment in which the source-tree package is importable."""
    env = dict(os.environ)
    env.pop("OSTRIVANE_LIBRARY", None)
    env.pop("OSTRIVANE_STREAM_LIBRARY", None)
    env.pop("OSTRIVANE_TOOL", None)
    env["PYTHONPATH"] = str(PACKAGE_DIR.parent)
    env.update(changes)
    return env


def same_bits(got, want):
    """Equal float32 results, NaN where NaN (as no_estimate=nan writes it)."""
    got, want = np.asarray(got, dtype=np.float32), np.asarray(want, dtype=np.float32)
    assert got.shape == want.shape
    assert np.array_equal(got.view(np.uint32), want.view(np.uint32))


def long_table(symbols=300, gaps=False, seed=5):
    """Several hundred series of unequal lengths in one long table, the rows
    shuffled. symbol alone repeats across the three exchanges, so only the
    pair names a series; some series have repeated dates, whose rows then
    keep their row order."""
    rng = np.random.default_rng(seed)
    days = pd.bdate_range("2018-01-01", periods=900)
    pieces = []
    for k in range(symbols):
        length = int(rng.integers(1, 600))
        start = int(rng.integers(0, 300))
        dates = days[start:start + length].to_numpy().copy()
        if k % 10 == 0 and length > 8:
            dates[5] = dates[4]
        close = 100 + np.cumsum(rng.standard_normal(length))
        if gaps:
            close[rng.random(length) < 0.05] = np.nan
            close[: int(rng.integers(0, 20))] = np.nan
        pieces.append(pd.DataFrame({
            "exchange": f"X{k % 3}", "symbol": f"S{k // 3:03d}", "date": dates, "close": close,
        }))
    frame = pd.concat(pieces, ignore_index=True)
    frame["name"] = frame["exchange"] + ":" + frame["symbol"]
    frame["category"] = frame["name"].astype("category")
    frame["number"] = pd.factorize(frame["name"])[0] * 7 - 1000
    frame["symbol"] = frame["symbol"].astype("category")
    frame = frame.sample(frac=1.0, random_state=seed)
    frame.index = [f"r{i}" for i in frame.index]
    return frame
