"""Finding the shared library: the variable, next to the package, the build tree."""

import shutil

import pytest

import ostrivane
from helpers import PACKAGE_DIR, SOURCE_ROOT, run_python, source_env

PROBE = (
    "import ostrivane\n"
    "try:\n"
    "    print(ostrivane.dominant_period([1.0, 2.0, 3.0, 5.0]).tolist())\n"
    "    print(ostrivane.library_path())\n"
    "except ostrivane.LibraryNotFoundError as error:\n"
    "    print('not found:', error)\n"
)


def test_source_checkout_uses_the_build_tree():
    path = ostrivane.library_path()
    assert path.parent == SOURCE_ROOT / "build"


@pytest.fixture
def loose_package(tmp_path):
    """A copy of the package outside the source tree, without a library."""
    shutil.copytree(PACKAGE_DIR, tmp_path / "ostrivane",
                    ignore=shutil.ignore_patterns("__pycache__", "libostrivane*", "sample_data"))
    return tmp_path


def probe(package_root, script=PROBE, **variables):
    env = source_env(PYTHONPATH=str(package_root), **variables)
    result = run_python(["-c", script], env=env, cwd=package_root)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode()


def test_without_a_library_the_error_names_every_place_tried(loose_package):
    # Importing works; the first call explains where it looked.
    output = probe(loose_package)
    assert output.startswith("not found: cannot find the Ostrivane shared library")
    assert "$OSTRIVANE_LIBRARY: not set" in output
    assert str(loose_package / "ostrivane" / "libostrivane.so.1") in output
    assert "cmake --preset release" in output


def test_a_library_next_to_the_package_is_used(loose_package):
    copy = loose_package / "ostrivane" / "libostrivane.so.1"
    shutil.copyfile(ostrivane.library_path(), copy)
    assert probe(loose_package).splitlines() == ["[0.0, 0.0, 0.0, 28.0]", str(copy)]


def test_the_variable_wins_over_a_library_next_to_the_package(loose_package, tmp_path_factory):
    shutil.copyfile(ostrivane.library_path(), loose_package / "ostrivane" / "libostrivane.so.1")
    chosen = tmp_path_factory.mktemp("elsewhere") / "custom-name.so"
    shutil.copyfile(ostrivane.library_path(), chosen)
    assert probe(loose_package, OSTRIVANE_LIBRARY=str(chosen)).splitlines()[1] == str(chosen)


@pytest.mark.parametrize(
    "make_target, fragment",
    [
        (lambda d: d / "missing.so", "which is not a file"),
        (lambda d: d, "which is not a file"),  # a directory
        (lambda d: (d / "text.so").write_text("not a library") and d / "text.so", "cannot load"),
    ],
    ids=["missing", "directory", "not a library"],
)
def test_a_wrong_variable_is_reported_not_replaced(loose_package, tmp_path_factory,
                                                   make_target, fragment):
    # A usable copy is next to the package, but the explicit choice is wrong:
    # that must be said, not silently worked around.
    shutil.copyfile(ostrivane.library_path(), loose_package / "ostrivane" / "libostrivane.so.1")
    target = make_target(tmp_path_factory.mktemp("wrong"))
    output = probe(loose_package, OSTRIVANE_LIBRARY=str(target))
    assert output.startswith("not found:") and fragment in output and str(target) in output


STREAM_PROBE = (
    "import ostrivane\n"
    "try:\n"
    "    print(ostrivane.Estimator().extend([1.0, 2.0, 3.0, 5.0]).tolist())\n"
    "    print(ostrivane.stream_library_path())\n"
    "except ostrivane.LibraryNotFoundError as error:\n"
    "    print('not found:', error)\n"
)


def test_the_stream_library_is_found_by_the_same_rules(loose_package, tmp_path_factory):
    # Only the batch library beside the package: Estimator says where it looked.
    shutil.copyfile(ostrivane.library_path(), loose_package / "ostrivane" / "libostrivane.so.1")
    output = probe(loose_package, STREAM_PROBE)
    assert output.startswith("not found: cannot find the Ostrivane stream shared library")
    assert "$OSTRIVANE_STREAM_LIBRARY: not set" in output
    assert str(loose_package / "ostrivane" / "libostrivane_stream.so.1") in output

    beside = loose_package / "ostrivane" / "libostrivane_stream.so.1"
    shutil.copyfile(ostrivane.stream_library_path(), beside)
    assert probe(loose_package, STREAM_PROBE).splitlines() == ["[0.0, 0.0, 0.0, 28.0]", str(beside)]

    chosen = tmp_path_factory.mktemp("elsewhere") / "custom-stream.so"
    shutil.copyfile(ostrivane.stream_library_path(), chosen)
    output = probe(loose_package, STREAM_PROBE, OSTRIVANE_STREAM_LIBRARY=str(chosen))
    assert output.splitlines()[1] == str(chosen)
    # The batch library is no stream library: named explicitly, it is refused, not replaced.
    output = probe(loose_package, STREAM_PROBE, OSTRIVANE_STREAM_LIBRARY=str(ostrivane.library_path()))
    assert output.startswith("not found: cannot load the Ostrivane stream library from")
    assert "OSTRIVANE_STREAM_LIBRARY" in output
