"""Times each bound function against its hand-written C-API equivalents (a tp_call type and a
METH_FASTCALL function) in the same run, and prints ns per call and the ratios.

    PYTHONPATH=build/default/bench python3.11 bench/run.py [calls per round] [rounds]

The three variants of a function are timed in alternation, round after round, and each keeps
its best round, so that a slow moment of the machine does not fall on one variant only.
"""
import sys
import timeit

import call_overhead as module

# (function, argument expression); the C-API equivalents are capi_tp_call_<name> and
# capi_fastcall_<name> in the same module.
CASES = [
    ("objects", "(a, b)"),
    ("add", "(3, 4)"),
    ("mul", "(1.5, 2.0)"),
    ("len", "('hello world',)"),
]


def best_ns(functions, args_src, number, rounds):
    timers = [timeit.Timer(f"fn{args_src}", globals={"fn": fn, "a": object(), "b": object()})
              for fn in functions]
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, timer in enumerate(timers):
            best[i] = min(best[i], timer.timeit(number))
    return [b / number * 1e9 for b in best]


def main():
    number = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    print(f"{'function':<26}{'toolkit':>9}{'tp_call':>9}{'ratio':>7}{'fastcall':>10}{'ratio':>7}")
    for name, args_src in CASES:
        ours, tp, fast = best_ns([getattr(module, name), getattr(module, "capi_tp_call_" + name),
                                  getattr(module, "capi_fastcall_" + name)], args_src, number, rounds)
        print(f"{name + args_src:<26}{ours:>8.1f}n{tp:>8.1f}n{ours / tp:>7.2f}{fast:>9.1f}n{ours / fast:>7.2f}")
    print("ns per call, best of the rounds; ratio = toolkit / C-API")


if __name__ == "__main__":
    main()
