"""The accuracy report in its reduced configuration: the script runs to the
end, writes every section and figure, and every headline claim of the
summary holds. A change to the library or to a case that makes a published
claim false fails here."""

import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import claims  # noqa: E402
import config  # noqa: E402
import report  # noqa: E402

@pytest.fixture(scope="module")
def reduced(tmp_path_factory):
    output = tmp_path_factory.mktemp("accuracy")
    results, found = report.generate(config.REDUCED, output)
    return output, results, {claim.key: claim for claim in found}


def test_every_section_and_figure_is_written(reduced):
    output, _, _ = reduced
    text = (output / "accuracy.md").read_text(encoding="utf-8")
    headings = {line.lstrip("#").strip() for line in text.splitlines() if line.startswith("#")}
    missing = [title for title in report.SECTIONS if title not in headings]
    assert not missing, f"sections missing from the report: {missing}"
    for name, _ in report.figures.ALL:
        figure = output / report.FIGURE_DIRECTORY / name
        assert figure.stat().st_size > 0, f"{name} is empty"
        assert f"]({report.FIGURE_DIRECTORY}/{name})" in text, f"{name} is not shown in the report"
    assert "(does not hold" not in text


@pytest.mark.parametrize("key", claims.CLAIM_KEYS)
def test_headline_claim_holds(reduced, key):
    _, _, found = reduced
    assert found[key].holds, found[key].text


def _tightened(check):
    """The check's bound moved just past what the run measured."""
    sense, _ = claims.BOUNDS[check.bound]
    step = 1e-9 + 1e-6 * abs(check.value)
    return (sense, check.value - step if sense == "at most" else check.value + step)


@pytest.mark.parametrize("key", claims.CLAIM_KEYS)
def test_a_tightened_bound_fails_its_claim(reduced, key):
    # Every bound a claim names is one its verdict depends on: moved past the
    # measured value, the claim no longer holds. A check whose bound is
    # ignored, or a claim with nothing measured, fails here.
    _, results, found = reduced
    assert found[key].checks, f"{key}: no check"
    for check in found[key].checks:
        assert check.bound in claims.BOUNDS, check.bound
        bounds = dict(claims.BOUNDS, **{check.bound: _tightened(check)})
        assert not claims.measure(key, results, bounds).holds, (key, check.bound)


# Bounds that only statsmodels' series reach; without it (as in CI) the
# reduced run has no check of them.
_STATSMODELS_ONLY = {"differences on elec. equipment", "plain on elec. equipment"}


def test_every_bound_is_used(reduced):
    # A bound that no claim checks is a promise the test does not keep.
    _, results, found = reduced
    used = {check.bound for claim in found.values() for check in claim.checks}
    if not any(row["series"]["short"] == "electrical equipment" for row in results["real"]):
        used |= _STATSMODELS_ONLY
    assert set(claims.BOUNDS) == used, sorted(set(claims.BOUNDS) ^ used)


def test_no_scored_sample_lacks_an_estimate(reduced):
    # One start for every estimator: no case counts as a miss a sample where
    # an estimator has no estimate yet.
    _, results, _ = reduced
    assert results["noise"]["misses"] == 0
    assert results["chirp"]["misses"] == 0
    for row in results["real"]:
        for name in report.NAMES:
            assert row[name]["misses"] == 0, (row["series"]["short"], name)


@pytest.mark.parametrize("values, start, expected", [
    # Within 10% of 20 from the start: settled at once.
    ([20.0] * 200, 0, 0),
    # Outside until sample 5 (22.5 is beyond 10% of 20), then inside.
    ([30.0] * 5 + [20.0] * 195, 0, 5),
    # Inside only for the last 99 samples: not held long enough.
    ([30.0] * 101 + [20.0] * 99, 0, None),
    # Inside for exactly the last 100: settled.
    ([30.0] * 100 + [20.0] * 100, 0, 100),
    # Leaves again at the very end: never.
    ([20.0] * 199 + [30.0], 0, None),
    # The 10% edge counts as inside.
    ([22.0] * 150, 0, 0),
])
def test_settling_time(values, start, expected):
    assert report.cases.settling_time(report.np.array(values), start, 20.0) == expected


def test_common_start_is_the_latest_first_estimate():
    nan = float("nan")
    estimates = {"a": report.np.array([nan, 1.0, 1.0, 1.0]),
                 "b": report.np.array([nan, nan, nan, 1.0])}
    assert report.cases.common_start(estimates) == 3
    assert report.cases.scored(estimates, 2) == 3
    assert report.cases.scored(estimates, 4) == 4


def test_the_published_report_makes_the_same_claims():
    # The committed page is the full run's; its summary must list the same
    # claims as the code makes now, so that a claim added, dropped or
    # renamed in claims.py cannot leave a stale page behind.
    page = report.ROOT / "docs" / "accuracy.md"
    text = page.read_text(encoding="utf-8")
    summary = text.split("## Summary", 1)[1].split("\n## ", 1)[0]
    published = [line.split("**")[1].rstrip(".").lower() for line in summary.splitlines()
                 if line.startswith("- **")]
    assert published == list(claims.CLAIM_KEYS)
    assert "configuration `full`" in text
