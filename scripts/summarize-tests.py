"""Sums up the JUnit reports of test runs: per run, the C++ tests, the Python test cases and
the other checks that ran, passed and failed; then one line per run with the figures of its
checks (the tests the leak check repeated, the calls of the thread stress, LeakSanitizer);
then every failure by name, and a total line whose failed count is the number of failures
listed.

    python3.11 scripts/summarize-tests.py [--leak-checked NAME]... NAME=RESULTS_DIR...

RESULTS_DIR holds ctest.xml (from ctest --output-junit) and python/<file>.xml (one pytest
--junitxml report per Python test file; python/tp_call/<file>.xml for the plain stage's second
run of each file, through tp_call). Only the Python files that CTest ran in that run are
read. The figures come from the JUnit properties of the Python test cases: leak_check
(checked, once, leaking or unrepeatable; tests/python/leak_check.py), stress_calls
(tests/python/test_thread_stress.py) and leak_sanitizer (tests/python/test_leaks.py). A run
named with --leak-checked fails unless its Python test cases ran under the leak check. Exits 1
when anything failed or a report is missing, else 0.
"""

import os
import sys
import xml.etree.ElementTree as ET

KINDS = ("C++ tests", "Python test cases", "other checks")


class Tally:
    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def add(self, outcome):
        setattr(self, outcome, getattr(self, outcome) + 1)


def ctest_outcome(case):
    """passed, failed or skipped, from a <testcase> of ctest's report."""
    status = case.get("status")
    if status == "run":
        return "passed"
    if status == "disabled":
        return "skipped"
    if status == "notrun":
        # Skipped by a return code or an output pattern; any other reason (no executable,
        # say) is a failure to CTest too.
        skipped = case.find("skipped")
        message = skipped.get("message", "") if skipped is not None else ""
        return "skipped" if message.startswith("SKIP_") else "failed"
    return "failed"


class Figures:
    """What the Python test cases of a run recorded about its checks."""

    def __init__(self):
        self.leak_check = {"checked": 0, "once": 0, "leaking": 0, "unrepeatable": 0}
        self.stress_calls = 0
        self.stress_runs = 0
        self.leak_sanitizer = False
        self.fuzz = None  # the call fuzzer's summary line, in the fuzz run

    def add(self, case):
        for prop in case.iter("property"):
            name, value = prop.get("name"), prop.get("value", "")
            if name == "leak_check" and value in self.leak_check:
                self.leak_check[value] += 1
            elif name == "stress_calls" and value.isdigit():
                self.stress_calls += int(value)
                self.stress_runs += 1
            elif name == "leak_sanitizer" and value == "on":
                self.leak_sanitizer = True

    def describe(self):
        parts = []
        check = self.leak_check
        repeated = check["checked"] + check["leaking"] + check["unrepeatable"]
        if repeated or check["once"]:
            parts.append(f"leak check: {repeated} tests checked, {check['once']} run once, "
                         f"{check['leaking']} leaking"
                         + (f", {check['unrepeatable']} failing when run again"
                            if check["unrepeatable"] else ""))
        if self.leak_sanitizer:
            parts.append("LeakSanitizer: on")
        if self.stress_runs:
            parts.append(f"thread stress: {self.stress_calls} calls")
        if self.fuzz:
            parts.append(self.fuzz)
        return "; ".join(parts) or "-"


def pytest_cases(report, file_name, figures=None):
    """(case name, outcome) for every <testcase> of a pytest report; the figures recorded by
    the cases go into `figures`."""
    for case in ET.parse(report).getroot().iter("testcase"):
        if figures is not None:
            figures.add(case)
        # classname is the module's dotted path from pytest's rootdir, then the classes:
        # tests.python.test_x.TestY -> TestY::name
        # (file_name is the file's test name: tp_call/test_x for its run through tp_call)
        parts = case.get("classname", "").split(".")
        base_name = os.path.basename(file_name)
        if base_name in parts:
            parts = parts[parts.index(base_name) + 1:]
        name = "::".join(parts + [case.get("name", "?")])
        if case.find("failure") is not None or case.find("error") is not None:
            yield name, "failed"
        elif case.find("skipped") is not None:
            yield name, "skipped"
        else:
            yield name, "passed"


def summarize(results_dir):
    """The tallies of one run by kind, the figures of its checks, and the names of its
    failures."""
    tallies = {kind: Tally() for kind in KINDS}
    figures = Figures()
    failures = []
    # The call fuzzer writes its figures beside the reports (tests/fuzz/run.sh).
    fuzz_summary = os.path.join(results_dir, os.pardir, "fuzz-summary.txt")
    if os.path.exists(fuzz_summary):
        with open(fuzz_summary) as summary:
            figures.fuzz = summary.read().strip()
    ctest_report = os.path.join(results_dir, "ctest.xml")
    if not os.path.exists(ctest_report):
        return tallies, figures, ["no CTest report (" + ctest_report + ")"]
    for case in ET.parse(ctest_report).getroot().iter("testcase"):
        test = case.get("name", "?")
        outcome = ctest_outcome(case)
        if test.startswith("cpp/"):
            tallies["C++ tests"].add(outcome)
            if outcome == "failed":
                failures.append(test)
        elif test.startswith("python/"):
            if outcome == "skipped":
                continue
            file_name = test[len("python/"):]
            report = os.path.join(results_dir, "python", file_name + ".xml")
            failed_cases = 0
            if os.path.exists(report):
                for name, case_outcome in pytest_cases(report, file_name, figures):
                    tallies["Python test cases"].add(case_outcome)
                    if case_outcome == "failed":
                        failed_cases += 1
                        failures.append(test + "::" + name)
            if outcome == "failed" and not failed_cases:
                why = "its cases passed" if os.path.exists(report) else "no pytest report"
                failures.append(test + " (the process failed: " + why + "; see its output)")
        else:
            tallies["other checks"].add(outcome)
            if outcome == "failed":
                failures.append(test)
    return tallies, figures, failures


def main(arguments):
    leak_checked = set()
    runs = []
    arguments = list(arguments)
    while arguments:
        argument = arguments.pop(0)
        if argument == "--leak-checked" and arguments:
            leak_checked.add(arguments.pop(0))
        elif "=" in argument and not argument.startswith("-"):
            runs.append(argument.partition("=")[::2])
        else:
            runs = []
            break
    if not runs:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    width = max(len(name) for name, _ in runs + [("run", "")])
    print("== Results: ran = passed + failed; skipped ones did not run")
    print(f"{'run':<{width}}  {'kind':<17}  {'ran':>5}  {'passed':>6}  {'failed':>6}  {'skipped':>7}")
    total = Tally()
    all_failures = []
    stages = []
    for name, results_dir in runs:
        tallies, figures, failures = summarize(results_dir)
        for kind in KINDS:
            t = tallies[kind]
            print(f"{name:<{width}}  {kind:<17}  {t.passed + t.failed:>5}  {t.passed:>6}  "
                  f"{t.failed:>6}  {t.skipped:>7}")
            total.passed += t.passed
            total.skipped += t.skipped
        python_cases = tallies["Python test cases"]
        if (name in leak_checked and python_cases.passed + python_cases.failed
                and not sum(figures.leak_check.values())):
            failures.append("the Python test cases ran without the leak check")
        all_failures += [(name, failure) for failure in failures]
        stages.append((name, len(failures), figures))
    print("== Stages")
    for name, failed, figures in stages:
        verdict = "passed" if not failed else f"FAILED ({failed})"
        print(f"{name:<{width}}  {verdict:<11}  {figures.describe()}")
    if all_failures:
        print("Failed:")
        for name, failure in all_failures:
            print(f"  {name:<{width}}  {failure}")
    # Every failure listed counts, also a Python file whose process failed outside its cases.
    print(f"total: {total.passed} passed, {len(all_failures)} failed, {total.skipped} skipped")
    return 1 if all_failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
