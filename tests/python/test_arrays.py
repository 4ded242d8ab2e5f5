"""py::ndarray (tests/modules/arrays.cpp): parameters of every dtype and constraint from buffers
and DLPack tensors without copies, conversions and their refusals, results from C++ memory and
their owners, views, arrays kept in C++ objects and used without the interpreter lock.

Cases that need NumPy skip without it (the debug interpreter has none); the rest use bytes,
bytearray, array.array, memoryview and the module's own results."""

import array
import ctypes
import gc
import subprocess
import sys
import threading
import weakref

import pytest

import arrays

try:
    import numpy as np
except ImportError:
    np = None


def needs_numpy(test):
    """A test of NumPy's arrays: skipped without NumPy. Under a debug interpreter NumPy (built
    for the release one) keeps no reference totals, so the leak check measures blocks only."""
    test = pytest.mark.skipif(np is None, reason="NumPy is not here")(test)
    return pytest.mark.uncounted_references(test)


ArgumentError = None


def argument_error():
    global ArgumentError
    if ArgumentError is None:
        try:
            arrays.sum_1d(0)
        except Exception as error:  # noqa: BLE001 - the class is the library's own
            ArgumentError = type(error)
    return ArgumentError


def address(buffer_object):
    """The address of the first element of an object exporting a buffer."""
    view = memoryview(buffer_object)
    if view.readonly:
        return ctypes.cast(ctypes.c_char_p(bytes(view)), ctypes.c_void_p).value
    return ctypes.addressof(ctypes.c_char.from_buffer(view))


def doubles(*values):
    return array.array("d", values)


# --- Every dtype ------------------------------------------------------------------------------

# name, array.array type code (None: no such code of that size), values
DTYPES = [
    ("bool", None, [True, False, True]),
    ("int8", "b", [-3, 0, 5]),
    ("int16", "h", [-300, 0, 5]),
    ("int32", "i", [-70000, 0, 5]),
    ("int64", "q", [-(2**40), 0, 5]),
    ("uint8", "B", [0, 7, 200]),
    ("uint16", "H", [0, 7, 60000]),
    ("uint32", "I", [0, 7, 4000000000]),
    ("uint64", "Q", [0, 7, 2**63]),
    ("float32", "f", [0.5, -1.25, 3.0]),
    ("float64", "d", [0.5, -1.25, 3.0]),
    ("complex64", None, [1 + 2j, -0.5j, 3]),
    ("complex128", None, [1 + 2j, -0.5j, 3]),
]


def expected_total(values):
    return sum(complex(v).real + 10 * complex(v).imag for v in values)


def incremented(name, values):
    if name == "bool":
        return [not v for v in values]
    return [v + 1 for v in values]


@pytest.mark.parametrize("name,code,values", [d for d in DTYPES if d[1] is not None])
def test_every_dtype_from_array_module(name, code, values):
    data = array.array(code, values)
    assert getattr(arrays, "total_" + name)(data) == expected_total(values)
    getattr(arrays, "increment_" + name)(data)  # in place: the array's own memory
    assert data.tolist() == incremented(name, values)
    described = arrays.describe(data)
    assert described[0] == name and described[1] == (3,) and described[5] == data.itemsize
    assert described[4] == data.buffer_info()[0]


@needs_numpy
@pytest.mark.parametrize("name,code,values", DTYPES)
def test_every_dtype_from_numpy(name, code, values):
    data = np.array(values, dtype=name)
    before = data.copy()
    assert getattr(arrays, "total_" + name)(data) == pytest.approx(expected_total(before.tolist()))
    getattr(arrays, "increment_" + name)(data)
    expected = ~before if name == "bool" else before + 1
    assert data.tolist() == expected.tolist()
    # A read-only array is taken by the const parameter and refused by the writable one.
    data.flags.writeable = False
    assert getattr(arrays, "total_" + name)(data) == pytest.approx(expected_total(data.tolist()))
    with pytest.raises(argument_error(), match="read-only, and the parameter writes"):
        getattr(arrays, "increment_" + name)(data)


def test_bytes_are_read_only_uint8():
    assert arrays.total_uint8(b"\x01\x02\x03") == 6
    assert arrays.total_int8(b"\xff\x01") == 0
    with pytest.raises(argument_error(), match="read-only"):
        arrays.increment_uint8(b"abc")
    buffer = bytearray(b"\x01\x02")
    arrays.increment_uint8(buffer)
    assert buffer == bytearray(b"\x02\x03")


# --- No copy when it fits ------------------------------------------------------------------------


def test_no_copy_from_buffers():
    data = doubles(1, 2, 3, 4, 5, 6)
    start = data.buffer_info()[0]
    two_d = memoryview(data).cast("B").cast("d", shape=[2, 3])
    assert arrays.c_only(data) == start
    assert arrays.contiguous(two_d) == start
    assert arrays.any_dtype_address(two_d) == start
    assert arrays.sum_2d(two_d) == (1 + 2 + 3) + 2 * (4 + 5 + 6)
    assert arrays.describe(two_d)[1:3] == ((2, 3), (24, 8))


@needs_numpy
@pytest.mark.parametrize(
    "function,make",
    [
        (arrays.c_only, lambda: np.zeros((3, 4))),
        (arrays.f_only, lambda: np.zeros((3, 4), order="F")),
        (arrays.contiguous, lambda: np.zeros((3, 4), order="F")),
        (arrays.contiguous, lambda: np.zeros((3, 4))),
        (arrays.any_dtype_address, lambda: np.zeros((3, 4), dtype=np.int16)[:, ::2]),
        (arrays.c_only, lambda: np.zeros((3, 1, 4))[:, :, :]),
    ],
)
def test_no_copy_from_numpy(function, make):
    data = make()
    assert function(data) == data.ctypes.data


@needs_numpy
def test_overloads_pick_by_dtype_without_copy():
    for dtype in ("float32", "float64"):
        data = np.zeros(4, dtype=dtype)
        assert arrays.kind_of(data) == f"{dtype} at {data.ctypes.data}"
    # Neither fits as it is: the later pass converts, the newest overload first.
    assert arrays.kind_of(np.zeros(4, dtype=np.int32)).startswith("float64 at ")


@needs_numpy
def test_any_dtype_dispatch():
    assert arrays.scaled(np.arange(4, dtype=np.float32), 2.0) == 12.0
    assert arrays.scaled(np.arange(4, dtype=np.float64), 0.5) == 3.0
    with pytest.raises(ValueError, match="no scaled sum of int8"):
        arrays.scaled(np.arange(4, dtype=np.int8), 1.0)


# --- Constraints and refusals ------------------------------------------------------------------

# function, argument factory (no NumPy), fragments of the refusal line
REFUSALS = [
    (arrays.sum_1d, lambda: memoryview(doubles(1, 2, 3, 4)).cast("B").cast("d", shape=[2, 2]),
     ["required ndarray[float64, ndim=1]", "given float64, shape (2, 2), C order",
      "the number of dimensions differs"]),
    (arrays.rows_of_3, lambda: memoryview(doubles(*range(6))).cast("B").cast("d", shape=[3, 2]),
     ["required ndarray[float64, shape=(*, 3)]", "shape (3, 2)", "the shape differs"]),
    (arrays.fill, lambda: memoryview(bytes(16)).cast("d"),
     ["required ndarray[float64, writable]", "read-only", "the parameter writes"]),
    (arrays.fill, lambda: array.array("f", [1.0]),
     ["given float32, shape (1,)", "a writable parameter is never given a copy"]),
    (arrays.strict_sum, lambda: array.array("i", [1, 2]),
     ["given int32, shape (2,)", "the dtype differs, and conversion is off (noconvert)"]),
    (arrays.sum_1d, lambda: 42, ["given no array", "neither a buffer nor __dlpack__"]),
    (arrays.strict_c_only, lambda: memoryview(doubles(1, 2, 3, 4))[::2],
     ["required ndarray[float64, C]", "shape (2,), not contiguous",
      "the memory order differs, and conversion is off (noconvert)"]),
    (arrays.strict_f_only, lambda: memoryview(doubles(*range(6))).cast("B").cast("d", shape=[2, 3]),
     ["required ndarray[float64, F]", "shape (2, 3), C order", "the memory order differs"]),
    (arrays.strict_contiguous, lambda: memoryview(doubles(1, 2, 3, 4))[::2],
     ["required ndarray[float64, contiguous]", "not contiguous", "the memory order differs"]),
    (arrays.strict_sum, lambda: memoryview(array.array("u", "ab")),
     ["elements of format 'w'", "its elements are of no array dtype"]),
]


@pytest.mark.parametrize("function,make,fragments", REFUSALS)
def test_refusal_messages(function, make, fragments):
    argument = make()
    with pytest.raises(argument_error()) as caught:
        function(argument, 1.0) if function is arrays.fill else function(argument)
    message = str(caught.value)
    assert "did not match C++ signature" in message
    refusal = [line for line in message.splitlines() if line.startswith("Argument 1: ")]
    assert len(refusal) == 1, message
    for fragment in fragments:
        assert fragment in refusal[0]


def test_keyword_argument_refusal_is_named():
    with pytest.raises(argument_error()) as caught:
        arrays.strict_sum(a=array.array("i", [1]))
    lines = [line for line in str(caught.value).splitlines() if line.startswith("Argument")]
    assert lines == ["Argument a: required ndarray[float64, ndim=1]; given int32, shape (1,), "
                     "C and F order, writable: the dtype differs, and conversion is off "
                     "(noconvert)"]


def test_overloads_each_say_why():
    with pytest.raises(argument_error()) as caught:
        arrays.kind_of(memoryview(doubles(1, 2, 3, 4)).cast("B").cast("d", shape=[2, 2]))
    lines = [line for line in str(caught.value).splitlines() if line.startswith("Argument 1:")]
    assert len(lines) == 2
    assert any("ndarray[float32, ndim=1]" in line for line in lines)
    assert any("ndarray[float64, ndim=1]" in line for line in lines)


def test_refusals_do_not_outlive_the_call():
    # A call that an overload accepted after another refused leaves no note for the next error.
    assert arrays.kind_of(array.array("f", [1.0])).startswith("float32")
    with pytest.raises(argument_error()) as caught:
        arrays.sum_2d(42)
    assert str(caught.value).count("\nArgument 1") == 1


def test_signatures_name_the_arrays():
    assert "ndarray[float64, ndim=1]" in arrays.sum_1d.__doc__
    assert "ndarray[float64, shape=(*, 3)]" in arrays.rows_of_3.__doc__
    assert "ndarray[float64, F]" in arrays.f_only.__doc__
    assert "ndarray[float64, writable]" in arrays.fill.__doc__
    assert "numpy.ndarray[float64" in arrays.vector_result.__doc__
    assert "ndarray[float64, contiguous]" in arrays.contiguous.__doc__


# --- Conversions ---------------------------------------------------------------------------------


@needs_numpy
@pytest.mark.parametrize(
    "function,make,expected",
    [
        (arrays.sum_1d, lambda: np.arange(4, dtype=np.int32), 6.0),
        (arrays.sum_1d, lambda: array.array("f", [0.5, 1.5]), 2.0),
        (arrays.sum_2d, lambda: np.arange(6, dtype=np.uint8).reshape(2, 3), 3 + 2 * 12),
        (arrays.sum_1d, lambda: np.arange(4.0)[::-1], 6.0),
        (arrays.sum_1d, lambda: np.arange(4.0, dtype=">f8" if sys.byteorder == "little" else "<f8"),
         6.0),  # another byte order
    ] if np is not None else [],
)
def test_conversion_through_numpy(function, make, expected):
    argument = make()
    before = argument.tolist()
    assert function(argument) == expected
    assert argument.tolist() == before


@needs_numpy
def test_order_conversion_copies_only_when_needed():
    c_array = np.arange(12.0).reshape(3, 4)
    f_array = np.asfortranarray(c_array)
    assert arrays.c_only(c_array) == c_array.ctypes.data
    assert arrays.c_only(f_array) != f_array.ctypes.data
    assert arrays.f_only(c_array) != c_array.ctypes.data
    strided = c_array[:, ::2]
    assert arrays.contiguous(strided) != strided.ctypes.data


@needs_numpy
def test_noconvert_refuses_what_conversion_would_take():
    assert arrays.sum_1d(np.arange(3, dtype=np.int64)) == 3.0
    with pytest.raises(argument_error(), match="conversion is off"):
        arrays.strict_sum(np.arange(3, dtype=np.int64))
    assert arrays.strict_sum(np.arange(3.0)) == 3.0
    swapped = np.arange(3.0, dtype=">f8" if sys.byteorder == "little" else "<f8")
    with pytest.raises(argument_error(), match="elements of format '[<>]d'"):
        arrays.strict_sum(swapped)


@needs_numpy
def test_extract_converts_at_once():
    assert arrays.extracted_sum(np.arange(4.0)) == 6.0
    assert arrays.extracted_sum(np.arange(4, dtype=np.int32)) == 6.0
    assert arrays.extracted_sum(np.arange(4.0).reshape(2, 2)) == -1.0


# --- DLPack -------------------------------------------------------------------------------------


class OnlyDLPack:
    """An exporter with nothing but the DLPack methods; counts the capsules it hands out."""

    def __init__(self, exporter, device=(1, 0)):
        self.exporter = exporter
        self.device = device
        self.capsules = []

    def __dlpack__(self, stream=None):
        capsule = self.exporter.__dlpack__()
        self.capsules.append(capsule)
        return capsule

    def __dlpack_device__(self):
        return self.device


def capsule_name(capsule):
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype = ctypes.c_char_p
    get_name.argtypes = [ctypes.py_object]
    return get_name(capsule)


def test_dlpack_parameter_consumes_the_capsule_once():
    source = doubles(1, 2, 3)
    exporter = arrays.exported(source)  # the library's array object over source's memory
    only = OnlyDLPack(exporter)
    gc.collect()
    baseline = sys.getrefcount(exporter)
    assert arrays.sum_1d(only) == 6.0
    assert arrays.describe(only)[4] == source.buffer_info()[0]  # no copy
    assert [capsule_name(c) for c in only.capsules] == [b"used_dltensor"] * 2
    only.capsules.clear()
    gc.collect()
    # Each tensor held the exporter once and was deleted once.
    assert sys.getrefcount(exporter) == baseline


def test_unconsumed_capsule_deletes_its_tensor():
    exporter = arrays.exported(doubles(1.0))
    gc.collect()
    baseline = sys.getrefcount(exporter)
    capsule = exporter.__dlpack__()
    assert capsule_name(capsule) == b"dltensor"
    assert sys.getrefcount(exporter) == baseline + 1
    del capsule
    assert sys.getrefcount(exporter) == baseline


def test_dlpack_other_device_refused():
    only = OnlyDLPack(arrays.exported(doubles(1.0)), device=(2, 0))
    with pytest.raises(argument_error(), match="DLPack tensor on device type 2"):
        arrays.sum_1d(only)
    assert only.capsules == []  # refused before asking for a tensor


def test_dlpack_exporter_refuses_read_only_memory():
    exporter = arrays.exported_readonly(memoryview(bytes(8)).cast("d"))
    assert memoryview(exporter).readonly
    with pytest.raises(BufferError, match="read-only"):
        exporter.__dlpack__()


@needs_numpy
def test_dlpack_both_ways_with_numpy():
    result = arrays.vector_dlpack(3, 4)
    taken = np.from_dlpack(result)
    assert taken.ctypes.data == arrays.last_vector_data()
    assert taken.tolist() == np.arange(12, dtype=np.int32).reshape(3, 4).tolist()
    # NumPy's own tensors as parameters, through an object offering only DLPack.
    data = np.arange(5.0)
    assert arrays.sum_1d(OnlyDLPack(data)) == 10.0
    assert arrays.describe(OnlyDLPack(data[::2]))[2] == (16,)


# --- Results ---------------------------------------------------------------------------------------


@needs_numpy
def test_vector_result_is_not_copied():
    result = arrays.vector_result(10**6)
    assert result.ctypes.data == arrays.last_vector_data()
    assert result.shape == (10**6,) and result.dtype == np.float64
    assert result[-1] == 10**6 - 1


def test_memoryview_results_need_no_numpy():
    view = arrays.vector_memoryview(3)
    assert isinstance(view, memoryview)
    assert view.tolist() == [1.5, 1.5, 1.5]
    assert address(view) == arrays.last_vector_data()
    zeros = arrays.zeros_memoryview(4)
    assert zeros.tolist() == [0.0] * 4 and not zeros.readonly


@needs_numpy
def test_capsule_owner_deleted_exactly_once():
    gc.collect()
    deleted = arrays.owned_blocks_deleted()
    block = arrays.owned_block(2, 3)
    assert block.ctypes.data == arrays.last_vector_data()
    assert block.tolist() == [[0, 1, 2], [3, 4, 5]]
    column = block[:, 1]
    del block
    gc.collect()
    assert arrays.owned_blocks_deleted() == deleted  # the view keeps it
    assert column.tolist() == [1, 4]
    del column
    gc.collect()
    assert arrays.owned_blocks_deleted() == deleted + 1


@needs_numpy
def test_any_object_as_owner():
    owner = bytearray(b"\x01\x02\x03")
    gc.collect()
    baseline = sys.getrefcount(owner)
    result = arrays.bytes_of(owner)
    assert result.tolist() == [1, 2, 3] and not result.flags.writeable
    assert result.ctypes.data == address(owner)
    assert sys.getrefcount(owner) > baseline
    del result
    gc.collect()
    assert sys.getrefcount(owner) == baseline


@needs_numpy
def test_new_arrays():
    zeros = arrays.zeros_2d(2, 3)
    assert zeros.shape == (2, 3) and zeros.dtype == np.float64 and not zeros.any()
    filled = arrays.empty_fortran(2, 3)
    assert filled.flags.f_contiguous and filled.dtype == np.float32
    assert filled.tolist() == [[0, 1, 2], [10, 11, 12]]
    for name in ("int16", "float32", "complex128"):
        made = arrays.zeros_of(name, 3)
        assert made.dtype == np.dtype(name) and made.shape == (3,) and not made.any()


@needs_numpy
def test_views_share_memory_and_keep_the_argument():
    data = np.arange(6.0)
    ref = weakref.ref(data)
    inner = arrays.inner(data)
    assert inner.tolist() == [1, 2, 3, 4]
    inner[0] = 100.0
    assert data[1] == 100.0
    del data
    gc.collect()
    assert ref() is not None  # the view keeps it
    del inner
    gc.collect()
    assert ref() is None
    matrix = np.arange(6.0).reshape(2, 3)
    assert np.shares_memory(arrays.transposed(matrix), matrix)
    assert arrays.transposed(matrix).tolist() == matrix.T.tolist()
    assert arrays.as_rows(np.arange(6.0), 2).tolist() == [[0, 1], [2, 3], [4, 5]]
    assert arrays.every_other(np.arange(5.0)).tolist() == [0, 2, 4]


@needs_numpy
def test_parameter_returned_is_the_argument():
    data = np.arange(3.0)
    assert arrays.same(data) is data


# --- Lifetimes ---------------------------------------------------------------------------------------


def test_stored_array_keeps_its_source():
    source = doubles(1, 2, 3)
    gc.collect()
    baseline = sys.getrefcount(source)
    keeper = arrays.Keeper()
    keeper.keep(source)
    assert sys.getrefcount(source) > baseline
    with pytest.raises(BufferError):
        source.append(4.0)  # the buffer is held
    assert keeper.total() == 6.0
    keeper.drop()
    gc.collect()
    assert sys.getrefcount(source) == baseline
    source.append(4.0)  # released


def test_calls_leave_no_reference_behind():
    source = doubles(1, 2)
    gc.collect()
    baseline = sys.getrefcount(source)
    for _ in range(3):
        arrays.sum_1d(source)
        with pytest.raises(argument_error()):
            arrays.strict_sum(array.array("i", [1]))
        with pytest.raises(argument_error()):
            arrays.fill(memoryview(source).toreadonly(), 0.0)
    assert sys.getrefcount(source) == baseline


@pytest.mark.uncounted_references  # the int32 array converts through NumPy where it is
def test_array_data_member():
    keeper = arrays.Keeper()
    source = doubles(1, 2)
    keeper.kept = source
    assert keeper.total() == 3.0 and address(keeper.kept) == source.buffer_info()[0]
    keeper.kept = array.array("i", [4, 5]) if np is not None else doubles(4, 5)  # converted
    assert keeper.total() == 9.0
    keeper.drop()
    assert not keeper.holding()


@needs_numpy
def test_stored_array_weakref():
    data = np.ones(4)
    ref = weakref.ref(data)
    keeper = arrays.Keeper()
    keeper.keep(data)
    del data
    gc.collect()
    assert ref() is not None and keeper.total() == 4.0
    del keeper
    gc.collect()
    assert ref() is None


def test_without_the_lock_on_threads():
    sources = [doubles(*range(1000)) for _ in range(4)]
    targets = [doubles(*([0.0] * 500)) for _ in range(4)]
    gc.collect()
    baselines = [sys.getrefcount(s) for s in sources + targets]
    failures = []

    def work(i):
        try:
            for _ in range(200):
                assert arrays.unlocked_sum(sources[i]) == 999 * 1000 / 2
                arrays.unlocked_fill(targets[i], float(i))
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert [t.tolist() == [float(i)] * 500 for i, t in enumerate(targets)] == [True] * 4
    gc.collect()
    assert [sys.getrefcount(s) for s in sources + targets] == baselines


# --- Without NumPy ---------------------------------------------------------------------------------


def test_module_works_without_numpy():
    code = """
import sys, array
sys.modules['numpy'] = None
import arrays
assert arrays.sum_1d(array.array('d', [1, 2])) == 3.0
assert arrays.vector_memoryview(2).tolist() == [1.5, 1.5]
try:
    arrays.vector_result(3)
except ImportError as error:
    assert 'numpy' in str(error), error
else:
    raise AssertionError('no ImportError')
try:
    arrays.sum_1d(array.array('i', [1, 2]))
except Exception as error:
    assert 'a conversion needs numpy, which cannot be imported' in str(error), error
else:
    raise AssertionError('converted without numpy')
print('ok')
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=None, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"


# --- vectorize -------------------------------------------------------------------------------------


@needs_numpy
@pytest.mark.parametrize(
    "x,y",
    [
        (np.arange(3.0).reshape(3, 1), np.arange(4.0)),  # (3, 1) x (4,) -> (3, 4)
        (np.arange(6.0).reshape(2, 3)[:, ::2], np.arange(2.0).reshape(2, 1)),  # strided
        (np.arange(24.0).reshape(2, 3, 4).transpose(2, 0, 1), 2.0),  # any strides, a number
        (np.arange(4, dtype=np.int16), np.float32(0.5)),  # converted, a NumPy scalar
        (np.zeros((0, 3)), np.arange(3.0)),  # empty
    ] if np is not None else [],
)
def test_vectorize_broadcasts(x, y):
    result = arrays.hypot(x, y)
    expected = np.hypot(np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64))
    assert result.shape == expected.shape and result.dtype == np.float64
    assert np.allclose(result, expected)


@needs_numpy
def test_vectorize_scalars_and_dtypes():
    scalar = arrays.hypot(3.0, 4)
    assert isinstance(scalar, np.ndarray) and scalar.shape == () and scalar == 5.0
    mixed = arrays.affine(np.arange(3, dtype=np.float32), np.array([[1], [2]], dtype=np.int32), 0.5)
    assert mixed.tolist() == [[0.5, 1.5, 2.5], [0.5, 2.5, 4.5]]
    assert arrays.is_positive(np.array([-1, 0, 3])).tolist() == [False, False, True]
    assert arrays.rotate(np.array([1 + 1j, 2])).tolist() == [-1 + 1j, 2j]


@needs_numpy
@pytest.mark.parametrize("shapes", [((3,), (4,)), ((2, 3), (3, 2)), ((2, 1, 3), (4, 2))])
def test_vectorize_refuses_shapes_that_do_not_broadcast(shapes):
    with pytest.raises(ValueError, match="could not be broadcast together"):
        arrays.hypot(np.zeros(shapes[0]), np.zeros(shapes[1]))


def test_vectorize_without_numpy_needs_it_for_the_result():
    code = """
import sys, array
sys.modules['numpy'] = None
import arrays
try:
    arrays.hypot(array.array('d', [3.0]), 4.0)
except ImportError as error:
    assert 'numpy' in str(error), error
else:
    raise AssertionError('no ImportError')
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
