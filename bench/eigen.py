"""Times Eigen parameters against hand-written C-API equivalents in the same run, and prints ns
per call, the ratios and the targets.

    PYTHONPATH=build/default/bench python3.11 bench/eigen.py [calls per round] [rounds]

Cases: Eigen::Ref<Eigen::MatrixXd const> of a 1000x1000 Fortran-order float64 array, which
views the memory (checked first: the data pointer the C++ side sees is the array's), beside one
of 10x10, whose cost must be the same (target 1.2: no copy); each beside a METH_O function that
asks PyObject_GetBuffer for a Fortran-contiguous float64 buffer; and Eigen::MatrixXd by value
(one copy of the elements) beside a C-API copy of the buffer into a matrix. The variants of a
case are timed in alternation, round after round, each keeping its best round (timing.py).
NumPy is needed.
"""
import sys

import numpy as np

import eigen_overhead as e
import timing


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
    timing.report(cases, number, rounds, env)
    print()
    print("ns (n) or us (u) per call, best of the rounds; ratio = first / second.")


if __name__ == "__main__":
    main()
