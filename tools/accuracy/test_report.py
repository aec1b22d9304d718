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
