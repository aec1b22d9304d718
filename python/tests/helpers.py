"""Shared fixtures for the binding's tests."""

import io
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

import ostrivane
from ostrivane import _cli

PACKAGE_DIR = Path(ostrivane.__file__).resolve().parent
SOURCE_ROOT = PACKAGE_DIR.parent.parent
SUNSPOTS = SOURCE_ROOT / "data" / "sunspots_yearly.csv"


def sinusoid(length=200, period=20.0):
    """100 + 5 sin(2 pi i / period), a series with a known cycle."""
    i = np.arange(length)
    return (100.0 + 5.0 * np.sin(2.0 * np.pi * i / period)).astype(np.float32)


def random_walk(length=300, seed=7):
    """A whole-number random walk in 20..220, exact in every integer dtype used."""
    steps = np.random.default_rng(seed).integers(-3, 4, size=length)
    return np.clip(120 + np.cumsum(steps), 20, 220)


def run_cli(args, stdin=b""):
    """Runs the command line in this process: (exit code, stdout bytes, stderr text)."""
    out, err = io.BytesIO(), io.StringIO()
    code = _cli.run([str(a) for a in args], io.BytesIO(stdin), out, err)
    return code, out.getvalue(), err.getvalue()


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
    env["PYTHONPATH"] = str(PACKAGE_DIR.parent)
    env.update(changes)
    return env
