"""The leak checks of the test runs catch real leaks: the leak check of the Python tests
(leak_check.py, --leak-check) fails a test that leaks one object per run and names it. The
deliberate leaks are in tests/modules/leaks.cpp; each check runs in a process of its own."""
import os
import re
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET

import pytest

import leak_check
import leaks

HERE = os.path.dirname(os.path.abspath(__file__))


def test_keep_reference_leaks_exactly_one_reference():
    import ctypes
    marker = object()
    before = sys.getrefcount(marker)
    assert leaks.keep_reference(marker) is marker
    assert sys.getrefcount(marker) == before + 1
    ctypes.pythonapi.Py_DecRef(ctypes.py_object(marker))  # this test's own run leaks nothing
    assert sys.getrefcount(marker) == before


def environment(**changes):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([HERE, env.get("PYTHONPATH", "")])
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def run_pytest(path, *options, **env_changes):
    return subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *options, str(path)],
        capture_output=True, text=True, timeout=240, cwd=path.parent,
        env=environment(**env_changes))


CASES = textwrap.dedent("""
    import pytest

    import leaks

    SHARED = object()
    cache = {}


    def test_leaks_a_new_object_per_run():
        leaks.keep_reference(object())


    def test_leaks_a_reference_to_a_lasting_object_per_run():
        leaks.keep_reference(SHARED)


    def test_fills_a_cache_once():
        cache.setdefault("key", [object() for _ in range(50)])
        assert leaks.keep_reference is leaks.keep_reference


    @pytest.mark.parametrize("size", [1, 1000])
    def test_makes_and_drops_objects(size):
        cycle = [object() for _ in range(size)]
        cycle.append(cycle)
        assert len(cycle) == size + 1


    @pytest.mark.process_state
    def test_leaks_but_runs_once():
        leaks.keep_reference(object())
""")


def property_values(report):
    return {case.get("name"): [p.get("value") for p in case.iter("property")
                               if p.get("name") == "leak_check"]
            for case in ET.parse(report).getroot().iter("testcase")}


@pytest.fixture(scope="module")
def leak_check_run(tmp_path_factory):
    """A pytest run, in a process of its own, of the cases above with the leak check. The
    interpreter's own allocator is used there, so that allocated blocks can be counted."""
    directory = tmp_path_factory.mktemp("leak_check")
    cases = directory / "test_cases.py"
    cases.write_text(CASES)
    report = directory / "report.xml"
    run = run_pytest(cases, "-p", "leak_check", "--leak-check", f"--junitxml={report}",
                     PYTHONMALLOC=None, ASAN_OPTIONS="detect_leaks=0")
    return run, run.stdout + run.stderr, report


def test_the_leak_check_fails_the_leaking_tests_and_names_them(leak_check_run):
    run, output, report = leak_check_run
    assert run.returncode == 1, output
    # A new object per run grows every measure there is.
    assert re.search(r"test_cases\.py::test_leaks_a_new_object_per_run leaks: "
                     r"sys\.get\w+\(\) grew by [1-9]\d*, [1-9]\d*, [1-9]\d*, [1-9]\d* in its 4 "
                     r"repeated runs \(\+[\d.]+ per run\)", output), output
    # One more reference to an object that lives on grows the reference total alone.
    refs_leak = "test_leaks_a_reference_to_a_lasting_object_per_run leaks: sys.gettotalrefcount()"
    assert (refs_leak in output) == hasattr(sys, "gettotalrefcount"), output
    failed = 2 if hasattr(sys, "gettotalrefcount") else 1
    assert re.search(rf"\b{failed} failed, {6 - failed} passed\b", output), output
    for name in ("test_fills_a_cache_once", "test_makes_and_drops_objects", "leaks_but_runs_once"):
        assert f"{name} leaks" not in output


def test_the_leak_check_records_its_verdicts_for_the_summary(leak_check_run):
    _, output, report = leak_check_run
    verdicts = property_values(report)
    leaking_refs = "leaking" if hasattr(sys, "gettotalrefcount") else "checked"
    assert verdicts == {
        "test_leaks_a_new_object_per_run": ["leaking"],
        "test_leaks_a_reference_to_a_lasting_object_per_run": [leaking_refs],
        "test_fills_a_cache_once": ["checked"],
        "test_makes_and_drops_objects[1]": ["checked"],
        "test_makes_and_drops_objects[1000]": ["checked"],
        "test_leaks_but_runs_once": ["once"],
    }, output
    assert " run once (process_state), " in output


def test_the_leak_check_refuses_to_run_without_a_measure(tmp_path):
    if hasattr(sys, "gettotalrefcount"):
        pytest.skip("a debug interpreter always has its reference total")
    cases = tmp_path / "test_one.py"
    cases.write_text("def test_nothing():\n    pass\n")
    run = run_pytest(cases, "-p", "leak_check", "--leak-check", PYTHONMALLOC="malloc",
                     ASAN_OPTIONS="detect_leaks=0")
    assert run.returncode == 4, run.stdout + run.stderr
    assert "--leak-check needs sys.gettotalrefcount()" in run.stderr


def test_process_state_marker_is_registered(pytestconfig):
    assert any(line.startswith(leak_check.MARKER + ":")
               for line in pytestconfig.getini("markers")), pytestconfig.getini("markers")
