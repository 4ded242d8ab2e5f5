"""Times Eigen parameters against hand-written C-API equivalents in the same run, and prints ns
per call, the ratios and the targets.

    PYTHONPATH=build/default/bench python3.11 bench/eigen.py [calls per round] [rounds]

Cases: Eigen::Ref<Eigen::MatrixXd const> of a 1000x1000 Fortran-order float64 array, which
views the memory (checked first: the data pointer the C++ side sees is the array's), beside one
of 10x10, whose cost must be the same (target 1.2: no copy); each beside a METH_O function that
asks PyObject_GetBuffer for a Fortran-contiguous float64 buffer; and Eigen::MatrixXd by value
(one copy of the elements) beside a C-API copy of the buffer into a matrix. The variants of a
case are timed in alternation, round after round, each keeping its best round. NumPy is needed.
"""
import sys
import timeit

import numpy as np

import eigen_overhead as e


def best_ns(statements, number, rounds, env):
    timers = [timeit.Timer(s, globals=env) for s in statements]
    for timer in timers:
        timer.timeit(max(number // 10, 1))
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, timer in enumerate(timers):
            best[i] = min(best[i], timer.timeit(number))
    return [b / number * 1e9 for b in best]


def shown(ns):
    return f"{ns:>9.1f}n" if ns < 1000 else f"{ns / 1000:>9.2f}u"


def main():
    number = int(sys.argv[1]) if len(sys.argv) > 1 else 20_000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    rng = np.random.default_rng(0)
    env = {"e": e, "big": np.asfortranarray(rng.random((1000, 1000))),
           "small": np.asfortranarray(rng.random((10, 10)))}
    big = env["big"]
    assert e.ref_address(big) == big.ctypes.data  # no copy
    assert e.corners(big) == e.capi_corners(big) == e.copied_corners(big)

    # (case, toolkit, reference, target, calls per round as a fraction of the number given)
    cases = [
        ("Ref 1000x1000 vs 10x10", "e.corners(big)", "e.corners(small)", 1.2, 1),
        ("Ref 1000x1000, toolkit/C-API", "e.corners(big)", "e.capi_corners(big)", None, 1),
        ("Ref 10x10, toolkit/C-API", "e.corners(small)", "e.capi_corners(small)", None, 1),
        ("MatrixXd 1000x1000 copy/C-API", "e.copied_corners(big)", "e.capi_copied_corners(big)",
         1.2, 1 / 500),
    ]
    missed = []
    print(f"{'case':<31}{'first':>10}{'second':>10}{'ratio':>7}{'target':>8}")
    for name, ours, ref, target, share in cases:
        mine, floor = best_ns([ours, ref], max(int(number * share), 10), rounds, env)
        ratio = mine / floor
        if target is None:
            mark, shown_target = "", "-"
        else:
            mark = "met" if ratio <= target else "MISSED"
            shown_target = f"{target:.2f}"
            if ratio > target:
                missed.append(name)
        print(f"{name:<31}{shown(mine)}{shown(floor)}{ratio:>7.2f}{shown_target:>8}  {mark}")
    targeted = sum(1 for c in cases if c[3] is not None)
    print(f"targets met: {targeted - len(missed)} of {targeted}")
    print()
    print("ns (n) or us (u) per call, best of the rounds; ratio = first / second.")


if __name__ == "__main__":
    main()
