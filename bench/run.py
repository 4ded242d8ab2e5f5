"""Times bound functions, classes and conversions against hand-written C-API equivalents in the
same run, and prints ns per operation, the ratios and the targets.

    PYTHONPATH=build/default/bench python3.11 bench/run.py [calls per round] [rounds]

The first table sets every case against its floor, the fastest hand-written C-API code doing the
same work (METH_FASTCALL functions, METH_FASTCALL | METH_KEYWORDS for keywords, a type
constructed through tp_vectorcall, METH_NOARGS methods, T_DOUBLE members, loops over the list),
with the target ratio and whether it is met. The second gives further references: the older
ones (a type with only tp_call, a type made by tp_new/tp_init, plainer C-API loops) and the
toolkit against itself.

The variants of a case are timed in alternation, round after round, and each keeps its best
round, so that a slow moment of the machine does not fall on one variant only. A per-element
case times a call with many elements and one with none, for both sides, and divides the
difference by the number of elements.
"""
import sys

import call_overhead as m
import class_overhead as c
import container_overhead as k
import enum_overhead as e
import list_overhead as lo
import override_overhead as o
import timing


class Counter(o.Source):
    def value(self):
        return 1


OVERRIDE_CALLS = 1000  # calls of the override per statement
ELEMENTS = 1000  # elements of a per-element case

REFUSED = "try:\n    m.{}('x', 4)\nexcept TypeError:\n    pass"


def per_element(call, empty):
    """A case measured per element: the statement with ELEMENTS elements and the one with none."""
    return (call, empty)


# (case, toolkit, C-API floor, target ratio, calls per round as a fraction of the number given,
# operations per statement). A statement given as a pair is a per-element case.
CASES = [
    ("add(3, 4)", "m.add(3, 4)", "m.capi_fastcall_add(3, 4)", 1.3, 1, 1),
    ("mul(1.5, 2.0)", "m.mul(1.5, 2.0)", "m.capi_fastcall_mul(1.5, 2.0)", 1.3, 1, 1),
    ("len('hello world')", "m.len('hello world')", "m.capi_fastcall_len('hello world')", 1.3, 1,
     1),
    ("noop()", "m.noop()", "m.capi_fastcall_noop()", 1.3, 1, 1),
    ("add_kw(a=3, b=4)", "m.add_kw(a=3, b=4)", "m.capi_fastcall_add_kw(a=3, b=4)", 1.5, 1, 1),
    ("add_kw(3, b=4)", "m.add_kw(3, b=4)", "m.capi_fastcall_add_kw(3, b=4)", 1.5, 1, 1),
    ("overloaded(1.5), 2nd of 2", "m.overloaded(1.5)", "m.capi_fastcall_mul1(1.5)", 1.6, 1, 1),
    ("add('x', 4) refused, caught", REFUSED.format("add"), REFUSED.format("capi_refuse"), 1.6,
     1 / 4, 1),
    ("P(1.0, 2.0)", "c.P(1.0, 2.0)", "c.CPoint(1.0, 2.0)", 2.0, 1, 1),
    ("make_p(1.0, 2.0), by value", "c.make(1.0, 2.0)", "c.c_make(1.0, 2.0)", 2.2, 1, 1),
    ("p.norm()", "p.norm()", "q.norm()", 1.6, 1, 1),
    ("p_norm(p), P const&", "c.length(p)", "c.c_length(q)", 1.6, 1, 1),
    ("p.x", "p.x", "q.x", 1.4, 1, 1),
    ("p.x = 3.0", "p.x = 3.0", "q.x = 3.0", 1.4, 1, 1),
    ("make_derived(), most-derived", "c.make_derived()", "c.c_make_derived()", 2.2, 1, 1),
    ("points(100) -> list of P", "c.points(100)", "c.c_points(100)", 3.5, 1 / 100, 1),
    ("override call from C++", f"o.sum_values(counter, {OVERRIDE_CALLS})",
     f"o.c_fast_sum_values(counter, {OVERRIDE_CALLS})", 1.7, 1 / OVERRIDE_CALLS, OVERRIDE_CALLS),
    ("enum round trip next(Mode)", "e.next(busy)", "e.c_fast_next(busy)", 2.0, 1, 1),
    ("sum(vector<double>) 1000", "k.sum(floats)", "k.c_fast_sum(floats)", 1.5, 1 / 100, 1),
    ("list -> vector<double>, /elt", per_element("k.sum(floats)", "k.sum(no_floats)"),
     per_element("k.c_fast_sum(floats)", "k.c_fast_sum(no_floats)"), 1.2, 1 / 100, ELEMENTS),
    ("vector<P> -> list, /element", per_element(f"c.points({ELEMENTS})", "c.points(0)"),
     per_element(f"c.c_points({ELEMENTS})", "c.c_points(0)"), 1.2, 1 / 1000, ELEMENTS),
]

# (case, toolkit, reference, what the reference is, calls per round as a fraction, operations
# per statement): further information, no targets.
EXTRA = [
    ("objects(a, b)", "m.objects(a, b)", "m.capi_fastcall_objects(a, b)", "METH_FASTCALL", 1, 1),
]
EXTRA += [(f"{name}{args}", f"m.{name}{args}", f"m.capi_tp_call_{name}{args}", "tp_call type", 1, 1)
          for name, args in [("objects", "(a, b)"), ("add", "(3, 4)"), ("mul", "(1.5, 2.0)"),
                             ("len", "('hello world')"), ("noop", "()")]]
EXTRA += [
    ("add_kw(a=3, b=4)", "m.add_kw(a=3, b=4)", "m.capi_tp_call_add_kw(a=3, b=4)", "tp_call type",
     1, 1),
    ("add_kw(3, b=4)", "m.add_kw(3, b=4)", "m.capi_tp_call_add_kw(3, b=4)", "tp_call type", 1, 1),
    ("overloaded(1.5), 2nd of 2", "m.overloaded(1.5)", "m.mul1(1.5)", "toolkit, 1 overload", 1, 1),
    ("P(1.0, 2.0)", "c.P(1.0, 2.0)", "c.CPointInit(1.0, 2.0)", "tp_new/tp_init type", 1, 1),
    ("override call from C++", f"o.sum_values(counter, {OVERRIDE_CALLS})",
     f"o.c_sum_values(counter, {OVERRIDE_CALLS})", "CallMethod(\"value\")", 1 / OVERRIDE_CALLS,
     OVERRIDE_CALLS),
    ("next(Mode.busy)", "e.next(busy)", "e.next_int(two)", "toolkit, int", 1, 1),
    ("next_ref(Mode.busy)", "e.next_ref(busy)", "e.next_int(two)", "toolkit, int", 1, 1),
    ("c_next(Mode.busy), C API", "e.c_next(busy)", "e.next_int(two)", "toolkit, int", 1, 1),
    ("sum(vector<double>) 1000", "k.sum(floats)", "k.c_sum(floats)", "AsDouble, push_back",
     1 / 100, 1),
    ("ramp(1000) -> 1000 floats", "k.ramp(1000)", "k.c_ramp(1000)", "FromDouble loop", 1 / 100, 1),
    ("list.append(int) from C++", f"lo.append_ints({ELEMENTS})", f"lo.c_append_ints({ELEMENTS})",
     "PyList_Append", 1 / ELEMENTS, ELEMENTS),
    ("list.append(object) from C++", f"lo.append_object(a, {ELEMENTS})",
     f"lo.c_append_object(a, {ELEMENTS})", "PyList_Append", 1 / ELEMENTS, ELEMENTS),
]


def environment():
    return {"m": m, "c": c, "e": e, "o": o, "k": k, "lo": lo, "a": object(), "b": object(),
            "p": c.P(1.0, 2.0), "q": c.CPoint(1.0, 2.0), "counter": Counter(),
            "busy": e.Mode.busy, "two": 2, "floats": [float(i) for i in range(ELEMENTS)],
            "no_floats": []}


def best_ns(statements, number, rounds):
    """The best time of each statement over the rounds, in ns per execution."""
    return timing.best_ns(statements, number, rounds, environment())


def measure(ours, ref, number, rounds, per):
    """ns per operation of both sides; a pair of statements is a per-element difference."""
    if isinstance(ours, tuple):
        full, empty, ref_full, ref_empty = best_ns([*ours, *ref], number, rounds)
        return (full - empty) / per, (ref_full - ref_empty) / per
    mine, theirs = best_ns([ours, ref], number, rounds)
    return mine / per, theirs / per


def shown(ns):
    return f"{ns:>9.1f}n" if ns < 1000 else f"{ns / 1000:>9.2f}u"


def main():
    number = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    missed = []
    print(f"{'case':<31}{'toolkit':>10}{'C-API':>10}{'ratio':>7}{'target':>8}")
    for name, ours, ref, target, share, per in CASES:
        mine, floor = measure(ours, ref, max(int(number * share), 10), rounds, per)
        ratio = mine / floor
        mark = "met" if ratio <= target else "MISSED"
        if ratio > target:
            missed.append(name)
        print(f"{name:<31}{shown(mine)}{shown(floor)}{ratio:>7.2f}{target:>8.2f}  {mark}")
    print(f"targets met: {len(CASES) - len(missed)} of {len(CASES)}")
    print()
    print("further references (no targets)")
    print(f"{'case':<31}{'toolkit':>10}{'reference':>10}{'ratio':>7}  reference")
    for name, ours, ref, what, share, per in EXTRA:
        mine, theirs = measure(ours, ref, max(int(number * share), 10), rounds, per)
        print(f"{name:<31}{shown(mine)}{shown(theirs)}{mine / theirs:>7.2f}  {what}")
    print()
    print("ns (n) or us (u) per operation, best of the rounds: per call, per override call from")
    print("C++, per element for the /element cases and per append for the list.append cases;")
    print("ratio = toolkit / reference. C-API floors: METH_FASTCALL (| METH_KEYWORDS) functions,")
    print("a formatted TypeError raised and caught, a type called through tp_vectorcall,")
    print("METH_NOARGS and METH_O, T_DOUBLE members, the type chosen by the dynamic type's")
    print("type_info, a method called by an interned name, an enum member kept at load, the")
    print("fastest list loops.")


if __name__ == "__main__":
    main()
