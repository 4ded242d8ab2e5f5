"""Eigen matrices and arrays (eigen.hpp): parameters by value, Map and Ref views, copies where
the strides do not fit, results moved into their array, refusals and their messages."""
import array
import gc
import subprocess
import sys
import threading

import pytest

import eigen_arrays as m

try:
    import numpy as np
except ImportError:
    np = None
numpy_importable = np is not None


def needs_numpy(test):
    """A test of NumPy's arrays: skipped without NumPy. Under a debug interpreter NumPy (built
    for the release one) keeps no reference totals, so the leak check measures blocks only."""
    test = pytest.mark.skipif(np is None, reason="NumPy is not here")(test)
    return pytest.mark.uncounted_references(test)


def refusal(call, *args):
    with pytest.raises(TypeError) as raised:
        call(*args)
    return str(raised.value)


# name: (dtype, shape of a fitting argument, storage order of the C++ type, ndim of the result)
ROUND_TRIPS = {
    "matrix_xd": ("float64", (3, 4), "F", 2),
    "matrix_xd_c": ("float64", (3, 4), "C", 2),
    "matrix_3x": ("float64", (3, 5), "F", 2),
    "matrix_2f": ("float32", (2, 2), "F", 2),
    "matrix_xf_c": ("float32", (4, 2), "C", 2),
    "matrix_23i_c": ("int32", (2, 3), "C", 2),
    "matrix_xl": ("int64", (2, 5), "F", 2),
    "matrix_xcd": ("complex128", (3, 2), "F", 2),
    "array_xb": ("bool", (3, 3), "F", 2),
    "array_xxf": ("float32", (2, 6), "F", 2),
    "array_2xi_c": ("int32", (2, 4), "C", 2),
    "vector_xd": ("float64", (5,), "F", 1),
    "row_vector_xd": ("float64", (5,), "C", 1),
    "vector_3i": ("int32", (3,), "F", 1),
    "row_vector_4l": ("int64", (4,), "C", 1),
    "array_xcd": ("complex128", (4,), "F", 1),
}


FIXED_SIZE = {"matrix_2f", "matrix_23i_c", "vector_3i", "row_vector_4l"}


def sample(dtype, shape):
    values = np.arange(1, int(np.prod(shape)) + 1).reshape(shape)
    if dtype == "bool":
        return values % 3 == 0
    if dtype == "complex128":
        return (values + 1j * values[::-1] if values.ndim == 1 else values + 2j).astype(dtype)
    return values.astype(dtype)


@needs_numpy
@pytest.mark.parametrize("name", sorted(ROUND_TRIPS))
@pytest.mark.parametrize("order", ["C", "F", "strided"])
def test_round_trip_of_every_type_and_layout(name, order):
    dtype, shape, storage, ndim = ROUND_TRIPS[name]
    values = sample(dtype, shape)
    if order == "strided":
        wide = np.zeros(shape[:-1] + (2 * shape[-1],), dtype)
        wide[..., ::2] = values
        given = wide[..., ::2]
    else:
        given = np.array(values, order=order)
    result = getattr(m, "round_trip_" + name)(given)
    assert result.dtype == np.dtype(dtype)
    assert result.ndim == ndim
    assert np.array_equal(result, values)
    assert result.flags[storage + "_CONTIGUOUS"]
    # Moved into the array: its memory is the one the C++ matrix had (a fixed-size matrix has
    # its elements inside itself, and a move copies them).
    if name not in FIXED_SIZE:
        assert result.ctypes.data == m.last_result_data()
    assert getattr(m, "sum_" + name)(given) == pytest.approx(complex(values.sum()))


@needs_numpy
@pytest.mark.parametrize(
    "name, make",
    [
        ("matrix_xd", lambda: np.zeros((0, 3))),
        ("vector_xd", lambda: np.zeros(0)),
        ("vector_xd", lambda: np.arange(5.0)[::-1]),
        ("matrix_xd", lambda: np.arange(12.0).reshape(3, 4)[::-1, ::-2]),
        ("matrix_xd_c", lambda: np.arange(12.0).reshape(3, 4).T[::2]),
        ("matrix_xd", lambda: np.arange(4.0).reshape(2, 2).astype(">f8")),
    ],
    ids=["empty", "empty vector", "reversed vector", "reversed", "transposed", "big-endian"],
)
def test_round_trip_of_unusual_arrays(name, make):
    given = make()
    assert np.array_equal(getattr(m, "round_trip_" + name)(given), given)
    if name == "matrix_xd":
        assert np.array_equal(m.ref_copy(given), given)


@needs_numpy
@pytest.mark.parametrize(
    "name, given",
    [("vector_xd", (5, 1)), ("row_vector_xd", (1, 5)), ("vector_3i", (3, 1)),
     ("row_vector_4l", (1, 4))],
)
def test_vectors_take_a_column_or_a_row(name, given):
    dtype = ROUND_TRIPS[name][0]
    values = sample(dtype, given)
    assert np.array_equal(getattr(m, "round_trip_" + name)(values), values.ravel())


@needs_numpy
@pytest.mark.parametrize(
    "name, dtype, shape, required",
    [
        ("matrix_3x", "float64", (2, 4), "shape=(3, *)"),
        ("matrix_2f", "float32", (2, 3), "shape=(2, 2)"),
        ("matrix_xd", "float64", (4,), "shape=(*, *)"),
        ("vector_3i", "int32", (4,), "shape=(3,) or (3, 1)"),
        ("vector_xd", "float64", (1, 5), "shape=(*,) or (*, 1)"),
        ("row_vector_xd", "float64", (5, 1), "shape=(*,) or (1, *)"),
        ("vector_xd", "float64", (2, 3), "shape=(*,) or (*, 1)"),
    ],
)
def test_shape_refusals_name_the_shape(name, dtype, shape, required):
    given = np.zeros(shape, dtype)
    message = refusal(getattr(m, "round_trip_" + name), given)
    assert f"required ndarray[{dtype}, {required}]" in message
    assert f"given {dtype}, shape {shape}" in message
    assert "the shape differs" in message or "number of dimensions" in message


@needs_numpy
def test_ref_const_of_a_fortran_array_is_a_view():
    a = np.asfortranarray(np.random.default_rng(1).random((1000, 1000)))
    address, rows, cols, total = m.ref_seen(a)
    assert (address, rows, cols) == (a.ctypes.data, 1000, 1000)
    assert total == pytest.approx(a.sum())
    # A column slice has inner stride 1 too: still no copy.
    part = a[:, 10:20]
    assert m.ref_seen(part)[0] == part.ctypes.data
    v = np.arange(7.0)
    assert m.ref_vector_seen(v)[0] == v.ctypes.data


@needs_numpy
@pytest.mark.parametrize(
    "make",
    [lambda: np.arange(12.0).reshape(3, 4), lambda: np.asfortranarray(np.arange(24.0).reshape(4, 6))[::2, ::3],
     lambda: np.arange(12, dtype=np.int32).reshape(4, 3)],
    ids=["C order", "strided", "int32"],
)
def test_ref_const_copies_what_does_not_fit(make):
    a = make()
    address, rows, cols, total = m.ref_seen(a)
    assert address != a.ctypes.data
    assert (rows, cols, total) == (a.shape[0], a.shape[1], pytest.approx(float(a.sum())))
    assert np.array_equal(m.ref_copy(a), a)


@needs_numpy
def test_row_major_ref_views_a_c_array():
    a = np.arange(12.0).reshape(3, 4)
    assert m.ref_row_major_seen(a)[0] == a.ctypes.data
    assert m.ref_row_major_seen(np.asfortranarray(a))[0] != a.ctypes.data


@needs_numpy
def test_noconvert_refuses_the_copy():
    f = np.asfortranarray(np.arange(6.0).reshape(2, 3))
    assert m.ref_seen_strict(f)[0] == f.ctypes.data
    message = refusal(m.ref_seen_strict, np.ascontiguousarray(f))
    assert "required ndarray[float64, shape=(*, *), F]" in message
    assert "C order" in message and "noconvert" in message
    message = refusal(m.strict_sum, np.ones((2, 2), np.int32))
    assert "given int32" in message and "the dtype differs" in message
    assert m.strict_sum(np.ones((2, 2))) == 4.0
    # Without the marker the dtype is converted.
    assert m.round_trip_matrix_xd(np.ones((2, 2), np.int32)).dtype == np.float64


@needs_numpy
def test_overloads_take_the_exact_element_type_first():
    for dtype in ["float32", "float64"]:
        assert m.which(np.ones((2, 2), dtype, order="F")) == dtype


@needs_numpy
@pytest.mark.parametrize(
    "mark, make",
    [
        ("ref_mark", lambda: np.zeros((3, 4), order="F")),
        ("ref_mark", lambda: np.zeros((3, 8), order="F")[:, 2:6]),
        ("ref_mark_any_strides", lambda: np.zeros((3, 4))),
        ("ref_mark_any_strides", lambda: np.zeros((6, 8))[::2, ::2]),
        ("map_mark", lambda: np.zeros((3, 4))),
        ("map_outer_mark", lambda: np.zeros((5, 4), order="F")[1:4]),
        ("ref_mark", lambda: np.zeros((0, 3))),
        ("map_mark", lambda: np.zeros((3, 0), order="F")),
    ],
)
def test_writable_views_change_the_argument(mark, make):
    a = make()
    expected = np.add.outer(np.arange(a.shape[0]) * 10, np.arange(a.shape[1])).astype(float)
    assert getattr(m, mark)(a) == a.ctypes.data
    assert np.array_equal(a, expected)


@needs_numpy
def test_strided_vector_views():
    a = np.zeros(10)
    m.map_inner_mark(a[::2])
    assert np.array_equal(a[::2], np.arange(5.0)) and not a[1::2].any()
    f = np.zeros(4, np.float32)
    m.ref_vector_mark(f)
    assert np.array_equal(f, np.arange(4.0))


@needs_numpy
@pytest.mark.parametrize(
    "call, make, reason",
    [
        (m.ref_mark, lambda: np.zeros((3, 4)), "a writable parameter is never given a copy"),
        (m.ref_mark, lambda: np.zeros((3, 4), np.float32, order="F"), "never given a copy"),
        (m.map_mark, lambda: np.zeros((3, 4), order="F"), "never given a copy"),
        (m.map_mark, lambda: np.zeros((3, 8))[:, ::2], "never given a copy"),
        (m.map_seen, lambda: np.zeros((2, 4)), "views the memory without a copy"),
        (m.ref_vector_mark, lambda: np.zeros(8, np.float32)[::2], "never given a copy"),
    ],
)
def test_writable_views_refuse_what_does_not_fit(call, make, reason):
    a = make()
    before = a.copy()
    message = refusal(call, a)
    assert reason in message
    assert np.array_equal(a, before)


@needs_numpy
@pytest.mark.parametrize("call", [m.ref_mark, m.map_mark, m.map_outer_mark])
def test_writable_views_refuse_read_only_memory(call):
    a = np.zeros((3, 4), order="F" if call is not m.map_mark else "C")
    a.flags.writeable = False
    message = refusal(call, a)
    assert "read-only" in message and "the parameter writes" in message


@needs_numpy
def test_read_only_views_take_read_only_memory():
    a = np.asfortranarray(np.arange(6.0).reshape(2, 3))
    a.flags.writeable = False
    assert m.ref_seen(a)[0] == a.ctypes.data
    assert m.map_seen(a)[0] == a.ctypes.data
    assert "shape=(2, *)" in refusal(m.map_seen, np.zeros((3, 3), order="F"))


@needs_numpy
def test_matrices_in_containers():
    a = np.arange(12.0).reshape(3, 4)
    columns = m.columns(a)
    assert len(columns) == 4 and all(np.array_equal(c, a[:, j]) for j, c in enumerate(columns))
    given = [np.ones(3), np.arange(4, dtype=np.int32), np.arange(6.0)[::2]]
    assert m.sums(given) == [float(v.sum()) for v in given]
    assert "sums(list)" in refusal(m.sums, [np.ones((2, 2))])  # a matrix is no vector


@needs_numpy
def test_extract_converts_at_once_and_names_what_it_needs():
    # Outside a call there is no second pass: extract converts the dtype at once.
    assert m.extract_sum(np.ones((2, 2), np.int32)) == 4.0
    assert m.extract_map_sum(np.ones((2, 3))) == 6.0
    a = np.ones((2, 3), order="F")
    m.extract_ref_mark(a)
    assert (a == 2).all()
    for call, given, needed in [
        (m.extract_map_sum, np.ones((2, 3), order="F"), "shape=(*, *), C]"),
        (m.extract_ref_mark, np.ones((2, 3)), "shape=(*, *), F, writable]"),
        (m.extract_sum, np.ones(3), "shape=(*, *)]"),
    ]:
        with pytest.raises(TypeError, match="is not an array that fits") as raised:
            call(given)
        assert "required ndarray[float64, " + needed in str(raised.value)


@needs_numpy
def test_views_and_copies_without_the_lock():
    out = np.zeros((3, 2), order="F")
    a = np.arange(6.0).reshape(3, 2)  # C order: Ref<MatrixXd const> copies it for the call
    b = np.asfortranarray(a) * 10
    m.unlocked(out, a, b)
    assert np.array_equal(out, a * 11)
    assert "F, writable" in refusal(m.unlocked, np.zeros((3, 2)), a, b)


@needs_numpy
def test_threads_convert_and_view_at_once():
    # Each thread's calls defer conversions to a second pass and take copies for Ref<M const>
    # while the others do, some of them without the lock.
    f = np.asfortranarray(np.arange(12.0).reshape(3, 4))
    c = np.ascontiguousarray(f)
    failures = []

    def work(k):
        out = np.zeros((3, 4), order="F")
        for _ in range(300):
            if (m.which(f.astype(np.float32, order="F")) != "float32"
                    or m.ref_seen(c)[1:] != (3, 4, 66.0) or m.ref_seen(f)[0] != f.ctypes.data):
                failures.append(k)
            m.unlocked(out, c, f)
            if not np.array_equal(out, 2 * f):
                failures.append(k)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@needs_numpy
@pytest.mark.parametrize("make", [lambda: m.counted(40, 30), lambda: m.counted_row_major(4, 3)])
def test_result_keeps_its_matrix_until_the_array_dies(make):
    gc.collect()
    before = m.live_matrices()
    result = make()
    assert result.ctypes.data == m.last_result_data()
    rows, cols = result.shape
    assert np.array_equal(result, np.arange(rows * cols).reshape(rows, cols))
    view = result[1:, ::2]
    assert m.live_matrices() == before + 1
    del result
    gc.collect()
    assert m.live_matrices() == before + 1  # the slice still views it
    assert np.array_equal(view, np.arange(rows * cols).reshape(rows, cols)[1:, ::2])
    del view
    gc.collect()
    assert m.live_matrices() == before


@needs_numpy
def test_references_maps_and_refs_are_returned_as_copies():
    k = m.Keeper()
    for result in [k.get(), k.as_ref(), k.as_map()]:
        assert np.array_equal(result, np.full((2, 3), 1.5))
        assert result.ctypes.data != k.address()
        assert result.flags.f_contiguous
    # The copy outlives the keeper.
    result = k.get()
    del k
    gc.collect()
    assert np.array_equal(result, np.full((2, 3), 1.5))


def test_signatures_name_shape_dtype_and_order():
    assert "ndarray[float64, shape=(3, *), F]" in m.round_trip_matrix_3x.__doc__
    assert "ndarray[int32, shape=(2, 3), C]" in m.round_trip_matrix_23i_c.__doc__
    assert "ndarray[float64, shape=(*, *), F, writable]" in m.ref_mark.__doc__
    assert "ndarray[int64, shape=(1, 4) or (1, 4)]" not in m.round_trip_row_vector_4l.__doc__
    assert "ndarray[int64, shape=(4,) or (1, 4)]" in m.round_trip_row_vector_4l.__doc__


# Without NumPy: buffers of the standard library.
def matrix_buffer(values, rows, cols, typecode="d"):
    return memoryview(array.array(typecode, values)).cast("B").cast(typecode, (rows, cols))


def test_buffers_without_numpy():
    c = matrix_buffer(range(6), 2, 3)  # C order: row-major elements
    assert m.sum_matrix_xd(c) == 15
    address, rows, cols, total = m.ref_seen(c)
    assert (rows, cols, total) == (2, 3, 15.0)
    assert m.ref_row_major_seen(c)[2:] == (3, 15.0)
    assert "C order" in refusal(m.ref_seen_strict, c)
    assert "int32" in refusal(m.strict_sum, matrix_buffer(range(4), 2, 2, "i"))
    # Writes through a Map reach the bytearray under the memoryview.
    block = bytearray(6 * 8)
    m.map_mark(memoryview(block).cast("d", (2, 3)))
    assert list(memoryview(block).cast("d")) == [0.0, 1.0, 2.0, 10.0, 11.0, 12.0]
    assert "read-only" in refusal(m.map_mark, memoryview(bytes(48)).cast("d", (2, 3)))


def test_results_need_numpy_and_parameters_do_not():
    # A fresh interpreter in which numpy cannot be imported.
    script = """if True:
        import array, gc, sys
        sys.modules["numpy"] = None
        import eigen_arrays as m
        c = memoryview(array.array("d", range(6))).cast("B").cast("d", (2, 3))
        print(m.ref_seen(c)[1:])
        try:
            m.counted(2, 2)
        except ImportError as e:
            print("ImportError", "numpy" in str(e))
        gc.collect()
        print(m.live_matrices())
    """
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True)
    assert done.stdout.split("\n")[:3] == ["(2, 3, 15.0)", "ImportError True", "0"]
