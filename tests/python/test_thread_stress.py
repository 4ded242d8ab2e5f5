"""Thread stress: eight threads call bound functions of every kind (conversions, overloads,
keyword calls, calls that fit no overload or raise, static properties, instance creation)
while another thread collects garbage in a loop, the interpreter switches threads as often as
it can, and converters run Python code in their checks that lets other threads run in the
middle of a conversion. Meanwhile four threads that C++ started take the lock themselves
(gil_scoped_acquire) to call Python overrides of a virtual and std::functions made from Python
callables, kept in slots that the Python threads rebind and empty, and drop their copies with
or without the lock; a job is kept in its slot with its Python instance or without it, so that
instances also die while C++ calls their objects. Every result is checked.

It runs for CORVANE_STRESS_SECONDS seconds (3 unless set) and records the number of bound calls
it made as the JUnit property stress_calls, which scripts/summarize-tests.py reports."""
import array
import faulthandler
import gc
import os
import sys
import threading
import time
import traceback

import pytest

import arrays
import conversions
import functions
import instances
import thread_stress
import typed_functions

SECONDS = float(os.environ.get("CORVANE_STRESS_SECONDS", "3"))
THREADS = 8
CPP_THREADS = 4
COUNTER_VALUES = tuple(range(100, 132))

# Array conversions go through NumPy, whose reference totals a debug interpreter does not keep.
try:
    import numpy
except ImportError:
    numpy = None
CONVERTS_ARRAYS = numpy is not None and not hasattr(sys, "gettotalrefcount")

try:
    functions.no_kw()
except TypeError as e:
    ArgumentError = type(e)


def raises(error, call, *args, **kwargs):
    """Calls `call`, which must raise exactly `error`: one bound call."""
    try:
        call(*args, **kwargs)
    except Exception as e:  # noqa: BLE001 - the type is checked exactly
        if type(e) is not error:
            raise AssertionError(f"{call.__name__}{args}{kwargs} raised {e!r}, not {error.__name__}")
        return 1
    raise AssertionError(f"{call.__name__}{args}{kwargs} raised nothing, not {error.__name__}")


def checked(obj):
    """The check of thread_stress's ticket converter: lets another thread run, raises for -1
    (which declines), takes non-negative ints."""
    time.sleep(0)
    if type(obj) is int and obj == -1:
        raise ValueError("no tickets for -1")
    return type(obj) is int and obj >= 0


def probe(obj):
    """The check of conversions.probed's converter."""
    time.sleep(0)
    return isinstance(obj, int)


class PlusOne(thread_stress.Job):
    def run(self, x):
        return x * self.key + 1


class SleepyTensor:
    """An exporter of nothing but DLPack that lets other threads run while it is asked: in the
    middle of an argument's conversion, between one overload's refusal and the next one."""

    def __init__(self, exporter):
        self.exporter = exporter

    def __dlpack__(self, stream=None):
        time.sleep(0)
        return self.exporter.__dlpack__()

    def __dlpack_device__(self):
        time.sleep(0)
        return (1, 0)


def case_table(t):
    """The cases of thread `t`: each takes the iteration number, makes bound calls whose
    results it checks, and returns how many calls it made. Values differ between threads,
    so that a result meant for another thread shows."""
    marker = object()

    def keywords(i):
        n = t * 1_000_000 + i
        assert functions.kw_xy(n, y=marker) == (n, marker)
        assert functions.kw_xy(x=n) == (n, 1)
        assert functions.kw_y(n, y=marker) == (n, marker)
        assert typed_functions.add(b=n, a=t) == n + t
        assert typed_functions.scale(n, factor=0.5) == n * 0.5
        return 5

    def overloads(i):
        n = t * 1_000_000 + i
        assert functions.pick(n) == ("int", (n,))
        assert functions.pick("s") == ("str", ("s",))
        assert functions.pick(n, marker) == ("pair", (n, marker))
        assert typed_functions.kind(n) == "int"
        assert typed_functions.kind(n + 0.5) == "double"
        assert typed_functions.kind(str(n)) == "string"
        assert typed_functions.kind(n, t) == "int, int"
        return 7

    def conversions_(i):
        n = t * 1_000_000 + i
        assert conversions.roundtrip_length((n, "km")) == (n * 1000.0, "m")
        assert conversions.roundtrip_length(n) == (float(n), "m")
        assert conversions.roundtrip_long_long(2**40 + n) == 2**40 + n
        text = f"h\u00e9llo {n}"
        assert conversions.roundtrip_string(text) == text
        assert conversions.roundtrip_wstring(text) == text
        assert typed_functions.shout(str(n)) == f"{n}!"
        assert typed_functions.mixed(2, str(t), marker) == (str(t) * 2, marker)
        assert conversions.probed(n) == n        # implicitly, through a check in Python
        return 8

    def checked_conversions(i):
        n = t * 1_000_000 + i
        assert thread_stress.admit(n) == n
        assert thread_stress.admit(n, extra=t) == n + t
        assert thread_stress.admit(who=str(n), extra=t) == f"{n}:{t}"
        assert thread_stress.pair(i % 1000, t) == (i % 1000) * 1000 + t
        return 4

    def errors(i):
        n = t * 1_000_000 + i
        calls = raises(ArgumentError, functions.no_kw)
        calls += raises(ArgumentError, functions.kw_xy, n, z=1)
        calls += raises(ArgumentError, typed_functions.add, str(n))
        calls += raises(ArgumentError, thread_stress.admit, [n])
        calls += raises(ArgumentError, thread_stress.admit, -1)       # the check raised
        calls += raises(ArgumentError, thread_stress.admit, n, extra="x")
        calls += raises(ArgumentError, thread_stress.pair, n, -2)
        calls += raises(ArgumentError, conversions.probed, str(n))
        calls += raises(OverflowError, typed_functions.small, 128 + i % 100)
        calls += raises(IndexError, functions.throws, n)
        calls += raises(ValueError, conversions.roundtrip_length, (n, "mile"))
        return calls

    def instance_creation(i):
        n = t * 1_000_000 + i
        stored, boxed = instances.Stored(n), instances.Boxed(n)
        assert instances.get_value(stored) == n and instances.get_value(boxed) == n
        instances.set_value(boxed, n + 1)
        assert instances.value_or_minus_one(boxed) == n + 1
        assert instances.copy_value(stored) == n
        made = instances.make_widget(n)
        assert type(made) is instances.Stored and instances.get_value(made) == n
        boxed.me = boxed                         # a cycle for the collecting thread
        return 8

    def static_property(i):
        instances.Stored.counter = COUNTER_VALUES[(t + i) % len(COUNTER_VALUES)]
        assert instances.Stored.counter in COUNTER_VALUES
        assert instances.Stored(i).counter in COUNTER_VALUES
        return 4

    def rebinding(i):
        k, key = t + i, t * 1000 + i % 1000
        job = (PlusOne if i % 2 else thread_stress.Job)(key)
        assert job.run(3) == 3 * key + i % 2
        thread_stress.bind_job(k, job, i % 3 == 0)   # with its instance, or the object alone
        thread_stress.bind_callback(k + 1, key, lambda x: x * key + 1)
        if i % 5 == 0:
            thread_stress.drop(k + 2)
            return 4
        return 3

    keeper = arrays.Keeper()

    def arrays_(i):
        n = float(t * 1000 + i % 1000)
        data = array.array("d", [n, 1.0])
        assert arrays.sum_1d(SleepyTensor(arrays.exported(data))) == n + 1
        assert arrays.unlocked_sum(data) == n + 1                     # without the lock
        narrow = SleepyTensor(arrays.exported_any(array.array("f", [0.5, n])))
        assert arrays.kind_of(narrow).startswith("float32 at ")      # after float64's refusal
        calls = 4
        if CONVERTS_ARRAYS:  # the second pass, which another thread's call must not take
            assert arrays.sum_1d(narrow) == n + 0.5
            calls += 1
        wide = memoryview(array.array("d", [n] * 4)).cast("B").cast("d", shape=[2, 2])
        try:
            arrays.kind_of(SleepyTensor(arrays.exported(wide)))
        except ArgumentError as error:
            lines = [x for x in str(error).splitlines() if x.startswith("Argument")]
            assert len(lines) == 2 and all("shape (2, 2)" in x for x in lines), str(error)
        else:
            raise AssertionError("a 2-d array fitted kind_of")
        keeper.keep(data)
        assert keeper.total() == n + 1
        keeper.drop()
        return calls + 3

    return [keywords, overloads, conversions_, checked_conversions, errors, instance_creation,
            static_property, rebinding, arrays_]


def worker(t, deadline, calls, failures):
    cases = case_table(t)
    i = 0
    try:
        while time.monotonic() < deadline:
            for case in cases:
                calls[t] += case(i)
            i += 1
    except BaseException:  # noqa: BLE001 - every failure is reported by the test
        failures.append(f"thread {t}, iteration {i}:\n{traceback.format_exc()}")


def cpp_workers(outcome, failures):
    try:
        outcome.extend(thread_stress.run_cpp_workers(CPP_THREADS, SECONDS))
    except BaseException:  # noqa: BLE001 - every failure is reported by the test
        failures.append(f"C++ threads:\n{traceback.format_exc()}")


def collector(stop, collections):
    while not stop.is_set():
        gc.collect()
        collections[0] += 1


@pytest.mark.process_state  # sets the converters' checks and the switch interval for a while
def test_eight_threads_call_bound_functions_while_a_ninth_collects(request, uncaptured_stderr):
    gc.collect()
    alive = instances.alive()
    jobs_alive = thread_stress.jobs_alive()
    counter = instances.Stored.counter
    calls = [0] * THREADS
    cpp_outcome = []                        # (calls, failures, the first failure)
    collections = [0]
    failures = []
    stop = threading.Event()
    interval = sys.getswitchinterval()
    conversions.set_probe(probe)
    thread_stress.set_check(checked)
    sys.setswitchinterval(1e-6)
    # The objects that live before the threads start (pytest's among them) are set aside, so
    # that each collection goes through what the threads made, and not through them too.
    gc.freeze()
    # A thread that hangs with the interpreter lock would stop the main thread too: then the
    # process ends, showing where every thread was.
    faulthandler.dump_traceback_later(SECONDS + 60, exit=True, file=uncaptured_stderr)
    try:
        deadline = time.monotonic() + SECONDS
        workers = [threading.Thread(target=worker, args=(t, deadline, calls, failures))
                   for t in range(THREADS)]
        workers.append(threading.Thread(target=cpp_workers, args=(cpp_outcome, failures)))
        gc_thread = threading.Thread(target=collector, args=(stop, collections))
        gc_thread.start()
        for w in workers:
            w.start()
        for w in workers:
            w.join(timeout=SECONDS + 300)
        stop.set()
        gc_thread.join(timeout=300)
    finally:
        faulthandler.cancel_dump_traceback_later()
        stop.set()
        gc.unfreeze()
        sys.setswitchinterval(interval)
        conversions.set_probe(None)
        thread_stress.set_check(None)
        thread_stress.drop_all()
        instances.Stored.counter = counter
    cpp_calls, cpp_failures, first_cpp_failure = cpp_outcome or (0, 0, "")
    total = sum(calls) + cpp_calls
    request.node.user_properties.append(("stress_calls", total))
    print(f"thread stress: {total} calls in {THREADS} threads and {CPP_THREADS} C++ threads "
          f"({cpp_calls} from C++), {collections[0]} collections, {SECONDS:g} s")
    assert not failures, "\n".join(failures)
    assert cpp_failures == 0, f"{cpp_failures} failures in C++ threads, first: {first_cpp_failure}"
    assert not any(w.is_alive() for w in workers) and not gc_thread.is_alive()
    assert all(c > 0 for c in calls), calls
    assert cpp_calls > 0
    assert collections[0] > 0
    # Every C++ object made by the threads is destroyed once its instance is collected.
    gc.collect()
    assert instances.alive() == alive
    assert thread_stress.jobs_alive() == jobs_alive
    # With the checks gone, nothing converts to a ticket any more.
    with pytest.raises(ArgumentError):
        thread_stress.admit(1)
