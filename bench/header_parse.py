"""Compile time of the umbrella header: `g++ -std=c++17 -fsyntax-only` of a file that includes
only <corvane/python.hpp>, next to one that includes only <Python.h>, timed in alternation in the
same run; prints the best time of each and the ratio.

    python3.11 bench/header_parse.py [rounds]      (CXX chooses the compiler, g++ by default)
"""
import os
import pathlib
import subprocess
import sys
import sysconfig
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
TARGET = 2.0


def main(argv):
    rounds = int(argv[0]) if argv else 9
    compiler = os.environ.get("CXX", "g++")
    flags = ["-std=c++17", "-fsyntax-only", f"-I{ROOT / 'include'}",
             f"-I{sysconfig.get_paths()['include']}"]
    with tempfile.TemporaryDirectory() as scratch:
        sources = {}
        for name, header in (("umbrella", "<corvane/python.hpp>"), ("Python.h", "<Python.h>")):
            path = pathlib.Path(scratch) / f"{name.replace('.', '_')}.cpp"
            path.write_text(f"#include {header}\n")
            sources[name] = path
        best = {name: float("inf") for name in sources}
        for _ in range(rounds):
            for name, path in sources.items():
                start = time.perf_counter()
                subprocess.run([compiler, *flags, str(path)], check=True)
                best[name] = min(best[name], time.perf_counter() - start)
    ratio = best["umbrella"] / best["Python.h"]
    print(f"{'parse of':<22}{'seconds':>9}")
    for name, seconds in best.items():
        print(f"{name:<22}{seconds:>9.3f}")
    mark = "met" if ratio <= TARGET else "MISSED"
    print(f"ratio umbrella / Python.h: {ratio:.2f} (target at most {TARGET}), best of {rounds}"
          f"  {mark}")


if __name__ == "__main__":
    main(sys.argv[1:])
