"""Times py::ndarray parameters and results against hand-written C-API equivalents in the same
run, and prints ns per operation, the ratios and the targets.

    PYTHONPATH=build/default/bench python3.11 bench/arrays.py [calls per round] [rounds]

Cases: sum(py::ndarray<double const, py::ndim<1>>) over 10^6 and over 10 float64 elements beside
a METH_O function that asks PyObject_GetBuffer for strides and format, checks and sums; a
result array of C++ memory with an owner (py::ndarray<double, py::numpy>(data, {n}, owner)) of
10^6 elements beside one of 10^3 (the result costs the same whatever its size: no copy), each
beside a memoryview of a Py_buffer handed to numpy.asarray; a std::vector<double> parameter
from 10^6 float64 beside a METH_O function copying the buffer into a vector. The variants of a
case are timed in alternation, round after round, each keeping its best round (timing.py).
NumPy is needed.
"""
import sys

import numpy as np

import array_overhead as a
import timing

BIG = 10**6


def main():
    number = int(sys.argv[1]) if len(sys.argv) > 1 else 20_000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    a.set_asarray(np.asarray)
    owner = object()
    env = {"a": a, "big": np.ones(BIG), "small": np.ones(10), "owner": owner}

    # No copy: the result's memory is the C++ memory.
    result = a.view_result(BIG, owner)
    assert result.ctypes.data == a.block_address() and result.shape == (BIG,)
    assert a.sum(env["big"]) == a.capi_sum(env["big"]) == BIG

    # (case, toolkit, reference, target, calls per round as a fraction of the number given)
    cases = [
        ("sum(ndarray) 10^6 float64", "a.sum(big)", "a.capi_sum(big)", 1.05, 1 / 1000),
        ("sum(ndarray) 10 float64", "a.sum(small)", "a.capi_sum(small)", 1.5, 1),
        ("result 10^6 vs 10^3, toolkit", f"a.view_result({BIG}, owner)",
         "a.view_result(1000, owner)", 1.2, 1 / 4),
        ("result 10^6, toolkit/C-API", f"a.view_result({BIG}, owner)",
         f"a.capi_view_result({BIG}, owner)", None, 1 / 4),
        ("result 10^3, toolkit/C-API", "a.view_result(1000, owner)",
         "a.capi_view_result(1000, owner)", None, 1 / 4),
        ("vector<double> from 10^6 float64", "a.vector_size(big)", "a.capi_vector_size(big)", 1.2,
         1 / 1000),
        ("result vector 10^6 vs 10^3", f"a.vector_result({BIG})", "a.vector_result(1000)", None,
         1 / 100),
    ]
    timing.report(cases, number, rounds, env)
    print()
    print("ns (n) or us (u) per call, best of the rounds; ratio = first / second. The vector")
    print("result allocates and zeroes its elements in C++, so it grows with them; the result")
    print("itself (the owner's case) does not.")


if __name__ == "__main__":
    main()
