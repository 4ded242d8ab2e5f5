"""The buffer protocol both ways (tests/modules/buffers.cpp): the bytes, bytearray and memoryview
wrappers; py::buffer parameters and the buffer_info they request, from every kind of exporter;
classes exporting C++ memory with def_buffer (views without a copy, writable or read-only, the
request flags, the instance kept alive); and the one-copy conversion of buffers of exactly the
element's format into std::vector and std::array parameters."""
import array
import gc
import struct
import weakref

import pytest

import buffers as m
import leak_check

ArgumentError = type(pytest.raises(TypeError, m.vector_double, object()).value)


# Debian's NumPy is built for the release interpreter. The debug one loads it, but NumPy's own
# reference counting does not reach sys.gettotalrefcount there, which then drifts on every array
# operation: a test that uses NumPy says so, and the leak check measures its blocks only.
def numpy():
    np = pytest.importorskip("numpy")
    leak_check.uncounted_references()
    return np


def numpy_if_importable():
    try:
        np = __import__("numpy")
    except ImportError:
        return None
    leak_check.uncounted_references()
    return np


def samples(values, code, step=1, order=""):
    """A Samples exporter of `values` packed as struct code `code` (the format it declares is
    order + code), every `step`-th item exported: not iterable, so nothing but the containers'
    buffer path can convert it."""
    items = []
    for v in values:
        items += [v] + [0] * (step - 1)
    raw = struct.pack(f"{order or '@'}{len(items)}{code}", *items)
    return m.Samples(raw, order + code, struct.calcsize(f"{order or '@'}{code}"), step)


# --- the wrappers ------------------------------------------------------------------------------

def test_bytes_wrapper_reads_in_place_and_copies_out():
    data = b"ab\x00\xffc"
    size, copy, view_matches, text = m.bytes_facts(data)
    assert (size, copy, view_matches, text) == (len(data), data, True, data.decode("latin-1"))
    assert m.bytes_from("abc\0def", 5) == b"abc\0d"
    assert m.bytes_of_view("xyz") == b"xyz"


def test_bytes_parameter_refuses_other_types():
    for wrong in ("text", bytearray(b"x"), memoryview(b"x")):
        with pytest.raises(ArgumentError):
            m.bytes_facts(wrong)


def test_bytearray_wrapper_writes_grows_and_appends():
    a = bytearray(b"abc")
    result = m.bytearray_work(a, "q", 2)
    assert result is a  # the argument itself, changed in place
    assert a == bytearray(b"qqq\0\0z!?")
    assert m.bytearray_text(bytearray(b"x\0y")) == "x\0y"


def test_bytearray_resize_while_exported_raises_buffer_error():
    a = bytearray(b"abcd")
    view = memoryview(a)
    with pytest.raises(BufferError):
        m.bytearray_resize(a, 1)
    view.release()
    m.bytearray_resize(a, 1)
    assert a == bytearray(b"a")


@pytest.mark.parametrize("make_view", [
    lambda: memoryview(b"abcdef"),
    lambda: memoryview(bytearray(b"abcdef"))[1:5],
    lambda: memoryview(array.array("d", [1.0, 2.0, 3.0, 4.0]))[::2],
    lambda: memoryview(array.array("i", range(6))).cast("B").cast("i", (2, 3)),
], ids=["bytes", "bytearray_slice", "strided_doubles", "two_dimensions"])
def test_memoryview_wrapper_reports_what_python_does(make_view):
    view = make_view()
    expected = (view.nbytes, view.readonly, view.format, view.itemsize, view.ndim, view.shape,
                view.strides, view.tobytes())
    assert m.memoryview_facts(view) == expected


def test_memoryview_release_and_construction():
    data = bytearray(b"xyz")
    view = m.memoryview_of(data)
    assert isinstance(view, memoryview) and view.obj is data
    m.memoryview_release(view)
    with pytest.raises(ValueError):
        view.tobytes()
    data.extend(b"!")  # nothing exports it any more
    with pytest.raises(TypeError):
        m.memoryview_of(3)


def test_memoryview_of_cpp_memory_reads_and_writes_it():
    before = m.storage_bytes()
    view = m.storage_view(False)
    assert not view.readonly and view.format == "B" and view.nbytes == len(before)
    view[0] = ord("Z")
    try:
        assert m.storage_bytes() == b"Z" + before[1:]
    finally:
        view[0] = before[0]
    readonly = m.storage_view(True)
    assert readonly.readonly and readonly.tobytes() == before
    with pytest.raises(TypeError):
        readonly[0] = 1


# --- py::buffer and buffer_info ----------------------------------------------------------------

def test_buffer_parameter_takes_exporters_and_lets_the_next_overload_try():
    for exporter in (b"x", bytearray(b"x"), array.array("h", [1]), memoryview(b"x"),
                     m.Matrix(1, 1)):
        assert m.kind(exporter) == "buffer"
    for other in (3, "text", [1, 2], None):
        assert m.kind(other) == "object"
    with pytest.raises(ArgumentError):
        m.describe([1, 2])


def expected_info(view, readonly):
    return {"itemsize": view.itemsize, "format": view.format, "ndim": view.ndim,
            "shape": view.shape, "strides": view.strides, "readonly": readonly,
            "size": view.nbytes // view.itemsize,
            "c_contiguous": view.c_contiguous, "f_contiguous": view.f_contiguous}


@pytest.mark.parametrize("make, readonly", [
    (lambda: b"abc", True),
    (lambda: bytearray(b"abcd"), False),
    (lambda: array.array("q", [1, -2, 3]), False),
    (lambda: array.array("f", [0.5, 1.5]), False),
    (lambda: memoryview(array.array("d", range(8)))[1::3], False),
    (lambda: memoryview(array.array("b", range(12))).cast("b", (3, 4))[::2], False),
    (lambda: memoryview(b"abcdef").cast("B", (2, 3)), True),
], ids=["bytes", "bytearray", "array_q", "array_f", "strided_slice", "strided_rows", "2d_bytes"])
def test_buffer_info_describes_the_exporter(make, readonly):
    exporter = make()
    info = m.describe(exporter)
    address = info.pop("address")
    assert info == expected_info(memoryview(exporter), readonly)
    assert address != 0


@pytest.mark.parametrize("dtype", ["?", "i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8", "f4", "f8",
                                   "c8", "c16"])
@pytest.mark.parametrize("order", ["C", "F", "strided"])
def test_buffer_info_of_numpy_arrays(dtype, order):
    np = numpy()
    a = np.arange(24).reshape(4, 6).astype(dtype, order="F" if order == "F" else "C")
    if order == "strided":
        a = a[::2, 1::2]
    info = m.describe(a)
    assert info["address"] == a.__array_interface__["data"][0]
    assert (info["shape"], info["strides"], info["itemsize"]) == (a.shape, a.strides, a.itemsize)
    assert (info["c_contiguous"], info["f_contiguous"]) == (a.flags.c_contiguous,
                                                            a.flags.f_contiguous)
    assert not info["readonly"]
    names = {"b": "bool", "i": "int", "u": "uint", "f": "float", "c": "complex"}
    bits = a.dtype.itemsize * 8
    assert m.element_type(a) == names[a.dtype.kind] + ("" if a.dtype.kind == "b" else str(bits))


def test_writable_request_of_read_only_memory_raises_buffer_error():
    np = numpy_if_importable()
    read_only = [b"abc", memoryview(bytearray(b"ab")).toreadonly(), m.ReadOnlyMatrix(1, 2)]
    if np is not None:
        frozen = np.zeros(3)
        frozen.flags.writeable = False
        read_only.append(frozen)
    for exporter in read_only:
        assert m.describe(exporter)["readonly"]
        with pytest.raises(BufferError):
            m.describe(exporter, writable=True)
    assert m.describe(bytearray(b"x"), writable=True)["readonly"] is False


@pytest.mark.parametrize("hold", [m.hold, m.hold_moved], ids=["held", "moved"])
def test_buffer_info_holds_the_buffer_until_destroyed(hold, refcount):
    data = bytearray(b"abcd")
    before = refcount(data)
    hold(data)
    try:
        assert refcount(data) == before + 1  # the view's own reference to its exporter
        with pytest.raises(BufferError):
            data.extend(b"!")  # exported: it cannot change size
    finally:
        m.drop_held()
    assert refcount(data) == before
    data.extend(b"!")
    # A request that returns its info at once releases it at once.
    m.describe(data)
    assert refcount(data) == before
    data.extend(b"?")


@pytest.mark.parametrize("fmt, kind, itemsize, matches", [
    ("d", "f", 8, True), ("<d", "f", 8, True), ("=d", "f", 8, True), ("@d", "f", 8, True),
    (">d", "f", 8, False), ("!d", "f", 8, False), ("f", "f", 8, False), ("2d", "f", 8, False),
    ("dd", "f", 8, False), ("l", "i", 8, True), ("q", "i", 8, True), ("=l", "i", 8, False),
    ("=l", "i", 4, True), ("L", "u", 8, True), ("l", "u", 8, False), ("B", "u", 1, True),
    (">B", "u", 1, True), ("b", "i", 1, True), ("c", "i", 1, False), ("?", "b", 1, True),
    ("Zd", "c", 16, True), ("Zf", "c", 8, True), ("Zd", "f", 8, False), ("Zq", "c", 16, False),
    ("n", "i", 8, True), ("=n", "i", 8, False), ("g", "f", 16, False), ("", "u", 1, False),
])
def test_format_matching(fmt, kind, itemsize, matches):
    assert m.format_matches(fmt, kind, itemsize) is matches


@pytest.mark.parametrize("type_name, code", [
    ("bool", "?"), ("int8", "b"), ("uint16", "H"), ("int32", "i"), ("int64", "q"),
    ("long long", "q"), ("uint64", "Q"), ("float32", "f"), ("float64", "d"),
    ("complex64", "Zf"), ("complex128", "Zd"),
])
def test_format_descriptor(type_name, code):
    fmt = m.format_of(type_name)
    assert fmt == code
    if not fmt.startswith("Z"):  # the struct module has no complex numbers
        assert struct.calcsize(fmt) == struct.calcsize("@" + code)


# --- def_buffer --------------------------------------------------------------------------------

def test_memoryview_of_an_exposed_class_views_its_memory():
    matrix = m.Matrix(2, 3)
    view = memoryview(matrix)
    assert (view.format, view.itemsize, view.shape, view.strides, view.readonly) == (
        "d", 8, (2, 3), (24, 8), False)
    assert view.tolist() == [[matrix.get(i, j) for j in range(3)] for i in range(2)]
    view[1, 2] = -7.5
    assert matrix.get(1, 2) == -7.5
    matrix.set(0, 0, 4.25)
    assert view[0, 0] == 4.25  # the same memory, no copy


def test_numpy_arrays_of_an_exposed_class_share_its_memory():
    np = numpy()
    matrix = m.Matrix(3, 2)
    a = np.asarray(matrix)
    assert a.__array_interface__["data"][0] == matrix.address()
    assert a.dtype == np.float64 and a.shape == (3, 2) and a.flags.writeable
    a[2, 1] = 99.0
    assert matrix.get(2, 1) == 99.0
    read_only = m.ReadOnlyMatrix(2, 2)
    b = np.asarray(read_only)
    assert b.__array_interface__["data"][0] == read_only.address()
    assert not b.flags.writeable
    with pytest.raises(ValueError):
        b[0, 0] = 1.0


def test_read_only_class_refuses_writable_views():
    matrix = m.ReadOnlyMatrix(2, 2)
    view = memoryview(matrix)
    assert view.readonly
    with pytest.raises(TypeError):
        view[0, 0] = 1.0
    with pytest.raises(BufferError):
        m.request_with(matrix, m.PyBUF_WRITABLE)


def matrix_request(flags, c_order):
    """What a PEP 3118 exporter of a 2x3 matrix of doubles must give for `flags`: (format,
    ndim, shape, strides, len), or BufferError for a layout it cannot give that way."""
    shape = [2, 3] if c_order else [3]
    strides = [24, 8] if c_order else [16]
    contiguous = c_order
    if not contiguous and ((flags & m.PyBUF_STRIDES) != m.PyBUF_STRIDES or
                           (flags & m.PyBUF_C_CONTIGUOUS) == m.PyBUF_C_CONTIGUOUS or
                           (flags & m.PyBUF_F_CONTIGUOUS) == m.PyBUF_F_CONTIGUOUS or
                           (flags & m.PyBUF_ANY_CONTIGUOUS) == m.PyBUF_ANY_CONTIGUOUS):
        return BufferError
    if c_order and (flags & m.PyBUF_F_CONTIGUOUS) == m.PyBUF_F_CONTIGUOUS:
        return BufferError
    nd = (flags & m.PyBUF_ND) == m.PyBUF_ND
    return ("d" if flags & m.PyBUF_FORMAT else None, len(shape) if nd else 1,
            shape if nd else None,
            strides if (flags & m.PyBUF_STRIDES) == m.PyBUF_STRIDES else None, 8,
            8 * (6 if c_order else 3))


REQUESTS = ["PyBUF_SIMPLE", "PyBUF_WRITABLE", "PyBUF_FORMAT", "PyBUF_ND", "PyBUF_STRIDES",
            "PyBUF_C_CONTIGUOUS", "PyBUF_F_CONTIGUOUS", "PyBUF_ANY_CONTIGUOUS",
            "PyBUF_RECORDS_RO", "PyBUF_FULL"]


@pytest.mark.parametrize("flags", REQUESTS)
@pytest.mark.parametrize("layout", ["row_major", "strided"])
def test_def_buffer_honours_the_request_flags(flags, layout):
    value = getattr(m, flags)
    if layout == "row_major":
        exporter = m.Matrix(2, 3)
    else:
        exporter = samples([1.0, 2.0, 3.0], "d", step=2)
    expected = matrix_request(value, layout == "row_major")
    if expected is BufferError:
        with pytest.raises(BufferError):
            m.request_with(exporter, value)
        return
    *facts, readonly, address, keeps_instance = m.request_with(exporter, value)
    assert tuple(facts) == expected
    assert (readonly, keeps_instance) == (False, True)
    if layout == "row_major":
        assert address == exporter.address()


def test_a_view_keeps_the_instance_alive(refcount):
    matrix = m.Matrix(2, 2)
    matrix.set(1, 1, 3.5)
    before = refcount(matrix)
    view = memoryview(matrix)
    assert refcount(matrix) == before + 1
    alive = weakref.ref(matrix)
    del matrix
    gc.collect()
    assert alive() is not None
    assert view[1, 1] == 3.5  # the C++ memory is still there
    view.release()
    gc.collect()
    assert alive() is None


def test_numpy_array_keeps_the_instance_alive():
    np = numpy()
    matrix = m.Matrix(2, 2)
    alive = weakref.ref(matrix)
    a = np.asarray(matrix)
    del matrix
    gc.collect()
    assert alive() is not None and a[1, 1] == 3.0
    del a
    gc.collect()
    assert alive() is None


def test_python_subclass_inherits_the_buffer():
    class Scaled(m.Matrix):
        pass

    matrix = Scaled(1, 3)
    view = memoryview(matrix)
    assert view.tolist() == [[0.0, 1.0, 2.0]]
    view[0, 2] = 8.0
    assert matrix.get(0, 2) == 8.0


def test_def_buffer_of_no_dimensions():
    scalar = m.Scalar()
    view = memoryview(scalar)
    assert (view.ndim, view.shape, view.strides, view.format) == (0, (), (), "d")
    assert view.tolist() == scalar.value
    view[()] = -3.0
    assert scalar.value == -3.0
    assert m.request_with(scalar, m.PyBUF_RECORDS_RO)[:4] == ("d", 0, None, None)


def test_instance_without_cpp_object_refuses_a_view():
    class Uninitialised(m.Matrix):
        def __init__(self):
            pass

    with pytest.raises(TypeError):
        memoryview(Uninitialised())


# --- std::vector and std::array from buffers ---------------------------------------------------

@pytest.mark.parametrize("function, values, code, order", [
    (m.vector_double, [1.5, -2.0, 1e300], "d", ""),
    (m.vector_double, [1.5, -2.0], "d", "<"),
    (m.vector_double, [1.5, -2.0], "d", "="),
    (m.vector_double, [1.5, -2.0], "d", "@"),
    (m.vector_float, [0.5, 0.25], "f", ""),
    (m.vector_int64, [-(2 ** 63), 2 ** 63 - 1], "q", ""),
    (m.vector_int64, [-5, 7], "l", ""),
    (m.vector_int32, [-5, 7], "l", "="),
    (m.vector_int32, [-(2 ** 31), 3], "i", ""),
    (m.vector_uint8, [0, 255], "B", ""),
    (m.array_double, [1.0, 2.0, 3.0], "d", ""),
    (m.vector_double, [], "d", ""),
], ids=lambda p: getattr(p, "__name__", None))
def test_matching_buffers_convert_in_one_copy(function, values, code, order):
    # Samples is not iterable: only the copy of its memory converts it.
    assert function(samples(values, code, order=order)) == values


@pytest.mark.parametrize("function, values, code, order, step", [
    (m.vector_double, [1.0, 2.0], "d", ">", 1),   # another byte order
    (m.vector_double, [1.0, 2.0], "f", "", 1),    # another size of float
    (m.vector_double, [1, 2], "q", "", 1),        # integers
    (m.vector_float, [1.0, 2.0], "d", "", 1),
    (m.vector_int64, [1, 2], "Q", "", 1),         # unsigned
    (m.vector_int32, [1, 2], "q", "", 1),
    (m.vector_double, [1.0, 2.0], "d", "", 2),    # strided
    (m.array_double, [1.0, 2.0], "d", "", 1),     # too few for std::array<double, 3>
    (m.array_double, [1.0, 2.0, 3.0, 4.0], "d", "", 1),
], ids=lambda p: getattr(p, "__name__", None))
def test_other_buffers_go_item_by_item(function, values, code, order, step):
    # Not iterable either: item by item, nothing converts it.
    with pytest.raises(ArgumentError):
        function(samples(values, code, step=step, order=order))


@pytest.mark.parametrize("function, make", [
    (m.vector_double, lambda: array.array("f", [0.5, 1.5, -2.25])),
    (m.vector_double, lambda: memoryview(array.array("d", [1.0, 2.0, 3.0, 4.0]))[::2]),
    (m.vector_int64, lambda: array.array("i", [1, -2])),
    (m.vector_uint8, lambda: bytearray(b"\x00\x7f\xff")),
    (m.vector_double, lambda: array.array("d", [0.1, 0.2])),
    (m.vector_bool, lambda: array.array("b", [0, 1, 1])),
    (m.array_double, lambda: array.array("d", [1.0, 2.0, 3.0])),
], ids=["float32", "strided", "int32_to_int64", "bytearray", "doubles", "bool", "array"])
def test_iterable_buffers_convert_to_their_values(function, make):
    exporter = make()
    assert function(exporter) == function(list(exporter))


def test_bytes_are_still_no_sequence_of_ints():
    with pytest.raises(ArgumentError):
        m.vector_uint8(b"\x01\x02")


def test_a_converted_buffer_is_released(refcount):
    data = array.array("d", [1.0, 2.0])
    before = refcount(data)
    assert m.vector_double(data) == [1.0, 2.0]
    assert refcount(data) == before
    data.append(3.0)  # no export left: it can grow
    # Refused by the other argument's overload too: nothing stays held.
    with pytest.raises(ArgumentError):
        m.array_double(data[:2])
    data.append(4.0)


@pytest.mark.parametrize("dtype, function", [
    ("f8", m.vector_double), ("f4", m.vector_float), ("i8", m.vector_int64),
    ("i4", m.vector_int32), ("u1", m.vector_uint8), ("c16", m.vector_complex),
])
def test_numpy_arrays_of_the_element_type(dtype, function):
    np = numpy()
    a = (np.arange(6) * 3 - 5).astype(dtype)
    assert function(a) == a.tolist()
    assert function(np.asfortranarray(a)) == a.tolist()  # one dimension: both orders


def test_numpy_arrays_that_do_not_fit_go_item_by_item():
    np = numpy()
    doubles = np.arange(8.0)
    # Strided: float64 items are Python floats, converted one by one.
    assert m.vector_double(doubles[::3]) == doubles[::3].tolist()
    assert m.vector_double(doubles[::-1]) == doubles[::-1].tolist()
    # Two dimensions: rows are no doubles.
    with pytest.raises(ArgumentError):
        m.vector_double(doubles.reshape(2, 4))
    assert m.array_double(doubles[:3]) == [0.0, 1.0, 2.0]
    with pytest.raises(ArgumentError):
        m.array_double(doubles[:4])
