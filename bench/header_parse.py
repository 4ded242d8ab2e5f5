"""Compile time of the umbrella header: `g++ -std=c++17 -fsyntax-only` of a file that includes
only <corvane/python.hpp>, next to one that includes only <Python.h>, and one that includes
<Python.h> and the standard headers that the toolkit's headers include (the part of the cost
that is not the toolkit's own), timed in alternation in the same run; prints the best CPU time
of each (the compiler's processes, user and system; the wall-clock time beside it) and the
ratios.

    python3.11 bench/header_parse.py [rounds]      (CXX chooses the compiler, g++ by default)
"""
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGET = 2.0


def compile_once(command):
    """Wall-clock seconds and CPU seconds (the compiler's processes, user and system) of one
    compile."""
    start = time.perf_counter()
    process = subprocess.Popen(command)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise subprocess.CalledProcessError(code, command)
    return wall, usage.ru_utime + usage.ru_stime


def standard_headers():
    """The standard headers that the umbrella header's own headers include, found by following
    its #include <corvane/...> lines."""
    found, seen = set(), set()
    pending = ["corvane/python.hpp"]
    while pending:
        name = pending.pop()
        if name in seen:
            continue
        seen.add(name)
        text = (ROOT / "include" / name).read_text()
        for included in re.findall(r"^#\s*include\s*<([^>]+)>", text, re.MULTILINE):
            if included.startswith("corvane/"):
                pending.append(included)
            elif not included.endswith(".h"):
                found.add(included)
    return sorted(found)


def main(argv):
    rounds = int(argv[0]) if argv else 9
    compiler = os.environ.get("CXX", "g++")
    flags = ["-std=c++17", "-fsyntax-only", f"-I{ROOT / 'include'}",
             f"-I{sysconfig.get_paths()['include']}"]
    standard = standard_headers()
    variants = {
        "umbrella": ["<corvane/python.hpp>"],
        "Python.h": ["<Python.h>"],
        "Python.h + std": ["<Python.h>", *(f"<{h}>" for h in standard)],
    }
    with tempfile.TemporaryDirectory() as scratch:
        sources = {}
        for i, (name, headers) in enumerate(variants.items()):
            path = pathlib.Path(scratch) / f"variant{i}.cpp"
            path.write_text("".join(f"#include {h}\n" for h in headers))
            sources[name] = path
        best = {name: (float("inf"), float("inf")) for name in sources}
        for _ in range(rounds):
            for name, path in sources.items():
                wall, cpu = compile_once([compiler, *flags, str(path)])
                best[name] = (min(best[name][0], wall), min(best[name][1], cpu))
    floor = best["Python.h"][1]
    ratio = best["umbrella"][1] / floor
    print(f"{'parse of':<22}{'CPU s':>9}{'wall s':>9}{'/ Python.h':>12}")
    for name, (wall, cpu) in best.items():
        print(f"{name:<22}{cpu:>9.3f}{wall:>9.3f}{cpu / floor:>12.2f}")
    mark = "met" if ratio <= TARGET else "MISSED"
    print(f"ratio umbrella / Python.h: {ratio:.2f} (target at most {TARGET}), best of {rounds}"
          f"  {mark}")
    print(f"(std: {' '.join(standard)})")


if __name__ == "__main__":
    main(sys.argv[1:])
