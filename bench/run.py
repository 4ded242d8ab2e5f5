"""Times each benchmark's toolkit bindings against the hand-written C-API equivalents measured
in the same run, and prints ns per call and the ratios.

    PYTHONPATH=build/default/bench python3.11 bench/run.py
"""
import sys
import timeit

CASES = [
    # (module, toolkit function, its arguments, [(label, C-API function)])
    ("call_overhead", "objects", "(a, b)", ["capi_tp_call", "capi_fastcall"]),
]


def ns_per_call(fn, args_src, number):
    setup_ns = {"fn": fn, "a": object(), "b": object()}
    stmt = f"fn{args_src}"
    best = min(timeit.repeat(stmt, globals=setup_ns, number=number, repeat=7))
    return best / number * 1e9


def main():
    number = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    for module_name, name, args_src, references in CASES:
        module = __import__(module_name)
        ours = ns_per_call(getattr(module, name), args_src, number)
        print(f"{module_name}.{name}{args_src}: {ours:7.1f} ns/call")
        for ref in references:
            theirs = ns_per_call(getattr(module, ref), args_src, number)
            print(f"    vs {ref:<16} {theirs:7.1f} ns/call   ratio {ours / theirs:5.2f}")


if __name__ == "__main__":
    main()
