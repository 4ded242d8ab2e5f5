"""Times bound functions against hand-written C-API equivalents in the same run, and prints
ns per call and the ratios.

    PYTHONPATH=build/default/bench python3.11 bench/run.py [calls per round] [rounds]

The variants of a case are timed in alternation, round after round, and each keeps its best
round, so that a slow moment of the machine does not fall on one variant only.
"""
import sys
import timeit

import call_overhead as m
import class_overhead as c
import container_overhead as k
import enum_overhead as e
import list_overhead as lo
import override_overhead as o


class Counter(o.Source):
    def value(self):
        return 1

# Positional calls: (function, arguments); the C-API equivalents are capi_tp_call_<name> and
# capi_fastcall_<name> in the same module.
POSITIONAL = [
    ("objects", "(a, b)"),
    ("add", "(3, 4)"),
    ("mul", "(1.5, 2.0)"),
    ("len", "('hello world',)"),
]

# (case, toolkit statement, reference statement, target ratio): keyword calls against a tp_call
# type that takes the same keywords, an overload that is refused first against a call that hits
# at once, and a call that fits no overload against a C-API function raising a formatted
# TypeError, both caught.
PAIRS = [
    ("add_kw(a=3, b=4)", "m.add_kw(a=3, b=4)", "m.capi_tp_call_add_kw(a=3, b=4)", 1.3),
    ("add_kw(3, b=4)", "m.add_kw(3, b=4)", "m.capi_tp_call_add_kw(3, b=4)", 1.3),
    ("overloaded(1.5), 2nd of 2", "m.overloaded(1.5)", "m.mul1(1.5)", 1.2),
    ("add('x', 4) raises", "try:\n    m.add('x', 4)\nexcept TypeError:\n    pass",
     "try:\n    m.capi_refuse('x', 4)\nexcept TypeError:\n    pass", 4.0),
]


# A small class P { double x, y; double norm() const; } bound with class_, against a
# hand-written C-API type (tp_new/tp_init, a METH_NOARGS method, T_DOUBLE members).
CLASS_CASES = [
    ("P(1.0, 2.0)", "c.P(1.0, 2.0)", "c.CPoint(1.0, 2.0)", 2.5),
    ("p.norm()", "p.norm()", "q.norm()", 3.0),
    ("p.x", "p.x", "q.x", 3.0),
    ("p.x = 3.0", "p.x = 3.0", "q.x = 3.0", 3.0),
    ("length(p), P const&", "c.length(p)", "c.c_length(q)", None),
    ("make(1.0, 2.0), by value", "c.make(1.0, 2.0)", "c.c_make(1.0, 2.0)", None),
]

# Standard containers: a std::vector<double> const& parameter given a list of 1000 floats, and a
# std::vector<double> result of 1000, against C-API loops that read (PyList_GET_ITEM and
# PyFloat_AsDouble) and write (PyList_New and PyFloat_FromDouble) the same vectors.
CONTAINER_CASES = [
    ("sum(1000 floats)", "k.sum(floats)", "k.c_sum(floats)", 1.5),
    ("ramp(1000) -> 1000 floats", "k.ramp(1000)", "k.c_ramp(1000)", 1.5),
]


# An enumeration Mode passed and returned (next(Mode) -> Mode, by value and Mode const&)
# against an int passed and returned through the toolkit the same way (next_int(int) -> int),
# which is the target's reference; and the enumeration's work done by hand in the C API.
ENUM_CASES = [
    ("next(Mode.busy)", "e.next(busy)", "e.next_int(two)", 1.3),
    ("next_ref(Mode.busy)", "e.next_ref(busy)", "e.next_int(two)", 1.3),
    ("c_next(Mode.busy), C API", "e.c_next(busy)", "e.next_int(two)", None),
]


# py::list::append from C++, n times into a new list, against the same loop with the C API.
LIST_CASES = [
    ("list.append(int) from C++", "lo.append_ints({n})", "lo.c_append_ints({n})"),
    ("list.append(object) from C++", "lo.append_object(a, {n})", "lo.c_append_object(a, {n})"),
]


def best_ns(statements, number, rounds):
    env = {"m": m, "c": c, "e": e, "o": o, "lo": lo, "a": object(), "b": object(),
           "p": c.P(1.0, 2.0), "q": c.CPoint(1.0, 2.0), "counter": Counter(),
           "busy": e.Mode.busy, "two": 2, "k": k, "floats": [float(i) for i in range(1000)]}
    timers = [timeit.Timer(s, globals=env) for s in statements]
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, timer in enumerate(timers):
            best[i] = min(best[i], timer.timeit(number))
    return [b / number * 1e9 for b in best]


def print_cases(title, reference, cases, calls_of, rounds, digits=1):
    """One table of (case, toolkit statement, reference statement, target or None) rows."""
    print(f"{title:<28}{'toolkit':>9}{reference:>9}{'ratio':>7}{'target':>8}")
    for name, ours_src, ref_src, target in cases:
        ours, ref = best_ns([ours_src, ref_src], calls_of(name), rounds)
        shown = f"{target:>8.2f}" if target is not None else f"{'-':>8}"
        print(f"{name:<28}{ours:>8.{digits}f}n{ref:>8.{digits}f}n{ours / ref:>7.2f}{shown}")


def main():
    number = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    print(f"{'positional call':<28}{'toolkit':>9}{'tp_call':>9}{'ratio':>7}{'fastcall':>10}{'ratio':>7}")
    for name, args in POSITIONAL:
        ours, tp, fast = best_ns([f"m.{name}{args}", f"m.capi_tp_call_{name}{args}",
                                  f"m.capi_fastcall_{name}{args}"], number, rounds)
        print(f"{name + args:<28}{ours:>8.1f}n{tp:>8.1f}n{ours / tp:>7.2f}{fast:>9.1f}n{ours / fast:>7.2f}")
    print()
    print_cases("case", "C-API", PAIRS, lambda name: number // 4 if "raises" in name else number,
                rounds)
    print()
    print_cases("class case", "C-API", CLASS_CASES, lambda name: number, rounds)
    print()
    print_cases("enum case", "int", ENUM_CASES, lambda name: number, rounds)
    print()
    calls = 1000
    ours, ref = best_ns([f"o.sum_values(counter, {calls})", f"o.c_sum_values(counter, {calls})"],
                        max(number // calls, 10), rounds)
    print(f"{'override call from C++':<28}{ours / calls:>8.1f}n{ref / calls:>8.1f}n"
          f"{ours / ref:>7.2f}{1.5:>8.2f}")
    print()
    print_cases("container case", "C-API", CONTAINER_CASES, lambda name: max(number // 100, 10),
                rounds, digits=0)
    print()
    # A list of 1000 items built in C++: py::list::append against PyList_Append, per append
    # (the call that builds the list, and freeing it, included in both).
    items = 1000
    for name, ours_src, ref_src in LIST_CASES:
        ours, ref = best_ns([ours_src.format(n=items), ref_src.format(n=items)],
                            max(number // items, 10), rounds)
        print(f"{name:<28}{ours / items:>8.1f}n{ref / items:>8.1f}n{ours / ref:>7.2f}{1.2:>8.2f}")
    print("ns per call (per append for the list cases), best of the rounds; ratio = toolkit /")
    print("reference (the 2nd-of-2 overload case's reference is the same call bound without the")
    print("refusing overload; an enum case's is the int passed and returned through the toolkit)")


if __name__ == "__main__":
    main()
