"""Instruction counts per operation of the cases of bench/run.py, under callgrind: the same
cases, targets and C-API floors as the timings, counted instead of timed, so that the figures
do not move with the load of the machine.

    PYTHONPATH=build/default/bench python3.11 bench/instructions.py [iterations] [jobs] [filter]

Each statement runs in two processes under `valgrind --tool=callgrind`, one executing it a
small number of times and one executing it `iterations` times more (10000 by default, fewer for
the cases that run a loop of their own); the difference of their instruction counts divided by
the difference of the executions is the count of one execution, the interpreter's loop around it
included (as in the timings). `jobs` processes run at a time (5 by default); `filter` keeps the
cases whose name contains it.
"""
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys

import run

HERE = pathlib.Path(__file__).resolve().parent
WARM = 200  # executions of the smaller process

CHILD = """
import sys, timeit
sys.path.insert(0, {here!r})
import run
timer = timeit.Timer({statement!r}, globals=run.environment())
timer.timeit({count})
"""


def instructions(statement, count):
    """The instructions callgrind counts in a process that executes the statement count times."""
    env = dict(os.environ, PYTHONHASHSEED="0")
    child = CHILD.format(here=str(HERE), statement=statement, count=count)
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                           sys.executable, "-c", child], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{statement!r} failed under callgrind:\n{done.stderr}")
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def per_execution(pool, statement, iterations):
    small = pool.submit(instructions, statement, WARM)
    large = pool.submit(instructions, statement, WARM + iterations)
    return lambda: (large.result() - small.result()) / iterations


def main():
    iterations = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    wanted = sys.argv[3] if len(sys.argv) > 3 else ""
    cases = [case for case in run.CASES if wanted in case[0]]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        pending = []
        for name, ours, ref, target, share, per in cases:
            count = max(int(iterations * share), 20)
            sides = []
            for side in (ours, ref):
                statements = side if isinstance(side, tuple) else (side,)
                sides.append([per_execution(pool, s, count) for s in statements])
            pending.append((name, target, per, sides))
        missed = 0
        print(f"{'case':<31}{'toolkit':>10}{'C-API':>10}{'ratio':>7}{'target':>8}")
        for name, target, per, sides in pending:
            counts = []
            for results in sides:
                values = [result() for result in results]
                # A per-element case: the statement with the elements less the one without.
                counts.append((values[0] - values[1] if len(values) == 2 else values[0]) / per)
            ratio = counts[0] / counts[1]
            missed += ratio > target
            mark = "met" if ratio <= target else "MISSED"
            print(f"{name:<31}{counts[0]:>10.0f}{counts[1]:>10.0f}{ratio:>7.2f}{target:>8.2f}"
                  f"  {mark}")
    print(f"targets met: {len(pending) - missed} of {len(pending)}")
    print("instructions per operation (per call, per override call from C++, per element for")
    print("the /element cases), the interpreter's loop around each statement included")


if __name__ == "__main__":
    main()
