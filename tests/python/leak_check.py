"""A leak check for the Python tests, enabled by --leak-check.

Each test runs once to warm up and then --leak-check-runs more times (4 unless given), all
unreported and with its function-scoped fixtures set up and torn down every time; after each
run the objects are collected and sys.gettotalrefcount() (debug interpreters only) and
sys.getallocatedblocks() (the interpreter's own allocator only) are read. A test for which
one of them grew in every one of the repeated runs fails, naming itself and the growth per
run; a leak of one object per run grows both by at least one each time, while caches filled
on first use and the allocator's noise do not grow run after run. Then the test runs once
more, as usual, and that run is the one reported. A test that passes its warm-up but fails in
a repeated run fails too: something it left behind changes what it finds.

Tests marked `process_state` (tests that create state for the whole process, which a second
run would find or grow) run once, unchecked. Tests marked `uncounted_references`, or that call
uncounted_references() while they run, use an extension built for the release interpreter
(Debian's NumPy, in the debug one): its reference counting does not reach the reference total,
which then drifts with every object it makes and frees, so only their allocated blocks are
measured. Each test's JUnit record gets the property
`leak_check` with the value `checked`, `once`, `leaking` or `unrepeatable`, which
scripts/summarize-tests.py counts.

tests/python/conftest.py loads the plugin; elsewhere `-p leak_check` does, with this directory
on the module path.
"""
import array
import gc
import sys

import pytest
from _pytest.runner import runtestprotocol

MARKER = "process_state"
UNCOUNTED = "uncounted_references"

# Set by uncounted_references() during a run of the test being checked.
_uncounted_run = False


def uncounted_references():
    """Says, from a running test, that it uses code whose references the reference total does
    not count: the leak check then measures the test's allocated blocks only."""
    global _uncounted_run
    _uncounted_run = True


def pytest_addoption(parser):
    group = parser.getgroup("leak check")
    group.addoption("--leak-check", action="store_true", default=False,
                    help="run each test repeatedly and fail the tests whose reference total "
                         "or allocated blocks grow with every run")
    group.addoption("--leak-check-runs", type=int, default=4, metavar="N",
                    help="repeated runs after the warm-up (default 4)")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", f"{MARKER}: the test creates process-wide state; the leak check runs it once")
    config.addinivalue_line(
        "markers", f"{UNCOUNTED}: the test uses an extension whose references the reference "
                   "total does not count; the leak check measures its allocated blocks only")
    if config.getoption("--leak-check"):
        config.pluginmanager.register(LeakCheck(config), "corvane-leak-check")


def available_measures():
    """(name, function) of every measure this interpreter offers."""
    measures = []
    if hasattr(sys, "gettotalrefcount"):
        measures.append(("sys.gettotalrefcount()", sys.gettotalrefcount))
    # Zero when the interpreter's allocator is not in use (PYTHONMALLOC=malloc).
    if sys.getallocatedblocks() > 0:
        measures.append(("sys.getallocatedblocks()", sys.getallocatedblocks))
    return measures


class _Sibling:
    """Stands for the next test in the same place as `item`: tearing down towards it ends only
    the item's own (function-scoped) fixtures, and the next setup makes them afresh."""

    def __init__(self, item):
        self._chain = item.listchain()[:-1]

    def listchain(self):
        return self._chain


class LeakCheck:
    def __init__(self, config):
        self.runs = config.getoption("--leak-check-runs")
        if self.runs < 2:
            raise pytest.UsageError("--leak-check-runs must be at least 2")
        self.measures = available_measures()
        if not self.measures:
            raise pytest.UsageError(
                "--leak-check needs sys.gettotalrefcount() (a debug interpreter) or "
                "sys.getallocatedblocks() (the interpreter's own allocator, not PYTHONMALLOC=malloc)")
        self.checked = 0
        self.once = 0
        self.leaking = 0
        self.unrepeatable_tests = set()
        self.failures = {}   # node id -> the text of its failure
        self._quiet = False  # during the unreported runs

    def _snapshot(self, readings, run):
        """Stores the measures after `run` runs into `readings`, an array made beforehand: the
        readings take no objects of their own, which would count as growth."""
        # Finalisers may free more on a second pass; the type cache keeps references to names.
        for _ in range(3):
            gc.collect()
        sys._clear_type_cache()
        for i, (_, measure) in enumerate(self.measures):
            readings[run * len(self.measures) + i] = measure()

    def _quiet_run(self, item, sibling):
        """Runs the test unreported; the report of the first phase that did not pass, if any."""
        sections = list(item._report_sections)
        properties = list(item.user_properties)
        # Every use of a fixture of a wider scope adds a finaliser to that scope's node, and one
        # to each wider fixture it depends on, kept until those are torn down: a test that runs
        # again adds more, which is not the test's own growth. The reported run adds its own.
        stack = getattr(item.session._setupstate, "stack", {})
        finalisers = {node: len(entry[0]) for node, entry in stack.items()}
        fixtures = [(definition, len(definition._finalizers))
                    for definitions in item._fixtureinfo.name2fixturedefs.values()
                    for definition in definitions]
        self._quiet = True
        try:
            reports = runtestprotocol(item, nextitem=sibling, log=False)
        finally:
            self._quiet = False
            item._report_sections[:] = sections
            item.user_properties[:] = properties
            for node, count in finalisers.items():
                if node in stack:
                    del stack[node][0][count:]
            for definition, count in fixtures:
                del definition._finalizers[count:]
        return next((report for report in reports if not report.passed), None)

    def _growth(self, item):
        """The growth per repeated run of each measure; or None when the warm-up did not pass
        (the reported run then shows why); or the report of a repeated run that did not pass."""
        sibling = _Sibling(item)
        count = len(self.measures)
        readings = array.array("q", bytes(8 * count * (self.runs + 1)))
        # What lives before the first run is set aside, so that the collections after each run
        # look at the objects made since: they take a fraction of the time. Garbage made by a
        # run is among those; an object set aside can turn into garbage only once.
        gc.collect()
        gc.freeze()
        try:
            if self._quiet_run(item, sibling) is not None:
                return None
            self._snapshot(readings, 0)
            for run in range(1, self.runs + 1):
                failed = self._quiet_run(item, sibling)
                if failed is not None:
                    return run, failed
                self._snapshot(readings, run)
        finally:
            gc.unfreeze()
        return [[readings[run * count + i] - readings[(run - 1) * count + i]
                 for run in range(1, self.runs + 1)] for i in range(count)]

    @pytest.hookimpl(tryfirst=True)
    def pytest_runtest_protocol(self, item, nextitem):
        # Returns None: the usual protocol makes the reported run after this.
        if item.get_closest_marker(MARKER) is not None:
            self.once += 1
            item.user_properties.append(("leak_check", "once"))
            return None
        global _uncounted_run
        _uncounted_run = False
        growth = self._growth(item)
        uncounted = _uncounted_run or item.get_closest_marker(UNCOUNTED) is not None
        if growth is None:
            return None
        self.checked += 1
        if isinstance(growth, tuple):
            # A test that passes once but not when it runs again leaves something behind that
            # changes what it finds; if that is on purpose, it is process_state.
            run, report = growth
            self.failures[item.nodeid] = (
                f"{item.nodeid} passed, then failed when the leak check ran it again (repeated "
                f"run {run}, {report.when}):\n{report.longreprtext}")
            self.unrepeatable_tests.add(item.nodeid)
            item.user_properties.append(("leak_check", "unrepeatable"))
            return None
        measured = [(name, deltas) for (name, measure), deltas in zip(self.measures, growth)
                    if not (uncounted and measure is getattr(sys, "gettotalrefcount", None))]
        if not measured:  # only the reference total, which does not count this test
            self.checked -= 1
            self.once += 1
            item.user_properties.append(("leak_check", "once"))
            return None
        grown = [(name, deltas) for name, deltas in measured if min(deltas) >= 1]
        if grown:
            self.leaking += 1
            self.failures[item.nodeid] = f"{item.nodeid} leaks: " + "; ".join(
                f"{name} grew by {', '.join(map(str, deltas))} in its {len(deltas)} repeated "
                f"runs (+{sum(deltas) / len(deltas):g} per run)" for name, deltas in grown)
            item.user_properties.append(("leak_check", "leaking"))
        else:
            item.user_properties.append(("leak_check", "checked"))
        return None

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_makereport(self, item, call):
        outcome = yield
        if self._quiet or call.when != "call" or item.nodeid not in self.failures:
            return
        report = outcome.get_result()
        # A test that failed when run again usually fails in the reported run too: it says why.
        if report.passed or item.nodeid in self.unrepeatable_tests:
            report.outcome = "failed"
            report.longrepr = self.failures[item.nodeid]

    def pytest_terminal_summary(self, terminalreporter):
        measures = " and ".join(name for name, _ in self.measures)
        terminalreporter.write_sep("-", "leak check")
        terminalreporter.write_line(
            f"{self.checked} tests checked ({measures} over {self.runs} runs after a warm-up), "
            f"{self.once} run once ({MARKER}), {self.leaking} leaking, "
            f"{len(self.unrepeatable_tests)} failing when run again")
        for text in self.failures.values():
            terminalreporter.write_line("  " + text.split("\n")[0])
