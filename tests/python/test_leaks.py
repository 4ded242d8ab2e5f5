"""The leak checks of the test runs catch real leaks: the leak check of the Python tests
(leak_check.py, --leak-check) fails a test that leaks one object per run and names it, and
LeakSanitizer in the sanitizer run reports a C++ heap block a module loses, while the
interpreter's own memory kept until exit is not reported. The deliberate leaks are in
tests/modules/leaks.cpp; each check runs in a process of its own."""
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
SANITIZED = bool(os.environ.get("CORVANE_SANITIZED"))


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

    import leak_check
    import leaks

    SHARED = object()
    cache = {}
    runs = []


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


    def test_passes_only_the_first_time():
        runs.append(None)
        assert len(runs) == 1, "ran before"


    @pytest.mark.process_state
    def test_leaks_but_runs_once():
        leaks.keep_reference(object())


    # Tests of code whose references the total does not count: their blocks are measured alone.
    @pytest.mark.uncounted_references
    def test_uncounted_leaks_a_new_object_per_run():
        leaks.keep_reference(object())


    def test_uncounted_leaks_a_reference_to_a_lasting_object_per_run():
        leak_check.uncounted_references()
        leaks.keep_reference(SHARED)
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
    # A test that fails when run again fails too, with the repeated run's failure.
    assert re.search(r"test_cases\.py::test_passes_only_the_first_time passed, then failed when "
                     r"the leak check ran it again \(repeated run 1, call\):\n.*ran before",
                     output, re.S), output
    # Blocks alone catch a new object per run, but not one more reference to a lasting one.
    assert "test_uncounted_leaks_a_new_object_per_run leaks: sys.getallocatedblocks()" in output
    assert "test_uncounted_leaks_a_reference_to_a_lasting_object_per_run leaks" not in output
    failed = 4 if hasattr(sys, "gettotalrefcount") else 3
    assert re.search(rf"\b{failed} failed, {9 - failed} passed\b", output), output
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
        "test_passes_only_the_first_time": ["unrepeatable"],
        "test_leaks_but_runs_once": ["once"],
        "test_uncounted_leaks_a_new_object_per_run": ["leaking"],
        "test_uncounted_leaks_a_reference_to_a_lasting_object_per_run": ["checked"],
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


def test_the_leak_check_markers_are_registered(pytestconfig):
    for marker in (leak_check.MARKER, leak_check.UNCOUNTED):
        assert any(line.startswith(marker + ":")
                   for line in pytestconfig.getini("markers")), pytestconfig.getini("markers")


# --- LeakSanitizer in the sanitizer run --------------------------------------------------------

needs_sanitizer = pytest.mark.skipif(not SANITIZED, reason="the sanitizer run only")

# Exercises the interpreter in ways that keep memory until exit: a thread still running at
# exit, modules, classes, exceptions; and the library's functions.
QUIET_EXIT = textwrap.dedent("""
    import threading, time
    import conversions, functions, instances, leaks

    def spin():
        kept = [object() for _ in range(100)]
        while True:
            functions.kw_xy(1, y=kept)
            time.sleep(0.001)

    threading.Thread(target=spin, daemon=True).start()
    for i in range(200):
        assert instances.get_value(instances.Boxed(i)) == i
        try:
            functions.no_kw()
        except TypeError:
            pass
    conversions.roundtrip_length((2.0, "km"))
    time.sleep(0.05)
    print("done")
""")


@needs_sanitizer
def test_leak_sanitizer_reports_a_lost_heap_block_of_a_module():
    run = subprocess.run([sys.executable, "-c", "import leaks; print(leaks.lose_heap_block(4096))"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode != 0
    assert run.stdout == "7\n"
    assert "ERROR: LeakSanitizer: detected memory leaks" in run.stderr
    assert re.search(r"Direct leak of 4096 byte\(s\) in 1 object\(s\) allocated from:\n"
                     r"(    #.*\n)*    #\d+ .* in .*tests/modules/leaks\.cpp:\d+", run.stderr), run.stderr


@needs_sanitizer
def test_leak_sanitizer_does_not_report_the_interpreters_memory_kept_until_exit():
    run = subprocess.run([sys.executable, "-c", QUIET_EXIT], capture_output=True, text=True,
                         timeout=120)
    assert "LeakSanitizer" not in run.stderr, run.stderr
    assert run.returncode == 0 and run.stdout == "done\n", run.stderr


@needs_sanitizer
def test_leak_sanitizer_is_on_in_this_run(request):
    options = dict(item.split("=", 1) for item in os.environ["ASAN_OPTIONS"].split(":"))
    assert options.get("detect_leaks") == "1"
    assert "suppressions=" in os.environ.get("LSAN_OPTIONS", "")
    request.node.user_properties.append(("leak_sanitizer", "on"))  # for the summary


def test_a_run_marked_sanitized_without_the_sanitizer_runtime_stops_at_once(tmp_path):
    # The suite's conftest checks it; without the runtime a sanitizer build's modules do not even
    # load, so the run stops before collecting anything.
    run = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
         os.path.join(HERE, "test_module_init.py")],
        capture_output=True, text=True, timeout=120, cwd=tmp_path,
        env=environment(CORVANE_SANITIZED="1", LD_PRELOAD=None))
    assert run.returncode == 4, run.stdout + run.stderr
    assert "the AddressSanitizer runtime is not loaded" in run.stderr
