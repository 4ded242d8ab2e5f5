"""Number parameters given NumPy scalars and other objects that convert to numbers, as
operator.index, float() and complex() convert them, and parameters marked noconvert(), which
take only numbers of their own kind."""
import ctypes
import gc
import operator
import struct
import sys

import pytest

import number_conversions as m

# NumPy's cases run where NumPy is there, but for a debug interpreter: a NumPy built for the
# release interpreter counts no references in the debug one's total, which then drifts with
# each NumPy scalar made, and the leak check measures that total.
numpy = None
if not hasattr(sys, "gettotalrefcount"):
    try:
        import numpy
    except ImportError:
        pass

needs_numpy = pytest.mark.skipif(numpy is None, reason="needs NumPy, and a release interpreter")

# The integer parameters with their C types, whose ranges bound what they take.
INTEGERS = {
    "schar": ctypes.c_byte, "uchar": ctypes.c_ubyte, "short": ctypes.c_short,
    "ushort": ctypes.c_ushort, "int": ctypes.c_int, "uint": ctypes.c_uint,
    "long": ctypes.c_long, "ulong": ctypes.c_ulong, "longlong": ctypes.c_longlong,
    "ulonglong": ctypes.c_ulonglong,
}
FLOATS = ["float", "double", "longdouble"]
COMPLEXES = ["cfloat", "cdouble", "clongdouble"]
PARAMETERS = [*INTEGERS, "bool", *FLOATS, *COMPLEXES]


def in_range(name, value):
    bits = 8 * ctypes.sizeof(INTEGERS[name])
    signed = INTEGERS[name](-1).value < 0
    low, high = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    return low <= value <= high


def as_float(name, value):
    """What a float parameter of the kind gives back for the Python float `value`."""
    return struct.unpack("f", struct.pack("f", value))[0] if name == "float" else value


def as_complex(name, value):
    if name != "cfloat":
        return value
    return complex(as_float("float", value.real), as_float("float", value.imag))


def outcome(call):
    """The value a call returns, or the type and message of what it raises."""
    try:
        return call()
    except Exception as error:  # noqa: BLE001: compared, not swallowed
        return type(error), str(error)


# --- NumPy scalars ------------------------------------------------------------------------------

def numpy_scalars():
    """(scalar, what Python's own conversions give for it) over every scalar type, with values
    inside and outside the ranges of the integer parameters."""
    if numpy is None:
        return []
    cases = []
    for t in (numpy.int8, numpy.int16, numpy.int32, numpy.int64, numpy.uint8, numpy.uint16,
              numpy.uint32, numpy.uint64):
        info = numpy.iinfo(t)
        for v in sorted({0, 7, int(info.min), int(info.max)}):
            cases.append(t(v))
    cases += [numpy.bool_(True), numpy.bool_(False)]
    for t in (numpy.float16, numpy.float32, numpy.float64, numpy.longdouble):
        cases += [t(1.5), t(-2.0)]
    for t in (numpy.complex64, numpy.complex128, numpy.clongdouble):
        cases.append(t(1.5 - 2j))
    return cases


def expected_for(name, x):
    """What a parameter of kind `name` gives for the NumPy scalar x: Python's conversion of x
    to the parameter's kind when the parameter takes x's kind, else None (refused)."""
    is_bool = isinstance(x, numpy.bool_)
    is_integer = isinstance(x, numpy.integer)
    is_float = isinstance(x, numpy.floating)
    if name in INTEGERS:
        if not (is_integer or is_bool):
            return None
        value = int(x)
        return value if in_range(name, value) else OverflowError
    if name == "bool":
        return bool(x) if is_integer or is_bool else None
    if name in FLOATS:
        return as_float(name, float(x)) if is_integer or is_bool or is_float else None
    return as_complex(name, complex(x))


@needs_numpy
@pytest.mark.parametrize("name", PARAMETERS)
def test_numpy_scalars_convert_as_python_converts_them(name):
    function = getattr(m, name)
    for x in numpy_scalars():
        expected = expected_for(name, x)
        if expected is None:
            with pytest.raises(m.ArgumentError, match=type(x).__name__):
                function(x)
        elif expected is OverflowError:
            # The same error as the int of that value raises.
            assert outcome(lambda: function(x)) == outcome(lambda: function(int(x)))
            assert outcome(lambda: function(x))[0] is OverflowError
        else:
            result = function(x)
            assert result == expected and type(result) is type(expected), (x, result)


def call_every_parameter(values):
    for name in PARAMETERS:
        for v in values:
            outcome(lambda: getattr(m, name)(v))


@needs_numpy
def test_numpy_scalars_are_not_kept():
    values = [numpy.int64(3), numpy.float32(0.5), numpy.complex64(1j), numpy.bool_(True)]
    gc.collect()
    before = [sys.getrefcount(v) for v in values]
    call_every_parameter(values)
    gc.collect()
    assert [sys.getrefcount(v) for v in values] == before


@needs_numpy
def test_numpy_integers_fill_a_vector_of_int():
    values = [numpy.int64(1), numpy.uint8(2), numpy.int32(-3), 4, numpy.bool_(True)]
    assert m.sum(values) == 5
    with pytest.raises(OverflowError):
        m.sum([numpy.int64(1), numpy.int64(1 << 40)])
    with pytest.raises(m.ArgumentError):
        m.sum([1, numpy.float64(2.0)])


# --- Other objects with __index__, __float__, __complex__ ---------------------------------------

class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Float:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Complex:
    def __init__(self, value):
        self.value = value

    def __complex__(self):
        return self.value


class FloatAndComplex(Float):
    def __complex__(self):
        return complex(self.value, 1.0)


class StrWithIndex(str):
    def __index__(self):
        return 1


# Which kinds of parameter take each object, and what Python's own conversion of it to the
# parameter's kind gives.
OBJECTS = [
    (Index(5), "integer bool float complex"),
    (Index(-1), "integer bool float complex"),
    (Index(1 << 70), "integer bool float complex"),
    (Float(2.5), "float complex"),
    (Complex(1 + 2j), "complex"),
    (FloatAndComplex(0.25), "complex"),
    (StrWithIndex("1"), ""),
    ("1", ""),
    (b"1", ""),
    (1.5, "float complex"),
    (1 + 0j, "complex"),
]


def kind_of(name):
    return ("integer" if name in INTEGERS else "bool" if name == "bool"
            else "float" if name in FLOATS else "complex")


def python_conversion(name, x):
    kind = kind_of(name)
    if kind == "integer":
        value = operator.index(x)
        return value if in_range(name, value) else OverflowError
    if kind == "bool":
        return bool(operator.index(x))
    if kind == "float":
        return as_float(name, float(x))
    return as_complex(name, complex(x))


@pytest.mark.parametrize("name", PARAMETERS)
@pytest.mark.parametrize("x, takers", OBJECTS, ids=lambda v: type(v).__name__)
def test_objects_convert_as_python_converts_them(name, x, takers):
    function = getattr(m, name)
    if kind_of(name) not in takers.split():
        with pytest.raises(m.ArgumentError):
            function(x)
        return
    expected = python_conversion(name, x)
    if expected is OverflowError:
        assert outcome(lambda: function(x)) == outcome(lambda: function(operator.index(x)))
        assert outcome(lambda: function(x))[0] is OverflowError
    else:
        result = function(x)
        assert result == expected and type(result) is type(expected)


class RaisingIndex:
    def __index__(self):
        raise ValueError("no index")


class RaisingFloat:
    def __float__(self):
        raise ValueError("no float")


class RaisingComplex:
    def __complex__(self):
        raise ValueError("no complex")


class WrongIndex:
    def __index__(self):
        return "3"


class WrongFloat:
    def __float__(self):
        return "3.0"


# A conversion that raises passes its error on, as Python's own conversion of the object does.
@pytest.mark.parametrize("name, x", [
    (name, x) for name in ["int", "ulonglong", "bool", "double", "cdouble"]
    for x in [RaisingIndex(), WrongIndex()]
] + [
    (name, x) for name in ["float", "double", "cdouble"] for x in [RaisingFloat(), WrongFloat()]
] + [("cdouble", RaisingComplex()), ("cfloat", RaisingComplex())],
    ids=lambda v: v if isinstance(v, str) else type(v).__name__)
def test_a_failing_conversion_passes_its_error_on(name, x):
    convert = {"integer": operator.index, "bool": operator.index, "float": float,
               "complex": complex}[kind_of(name)]
    with pytest.raises(Exception) as expected:
        convert(x)
    with pytest.raises(type(expected.value)) as raised:
        getattr(m, name)(x)
    assert str(raised.value) == str(expected.value)


@pytest.mark.parametrize("name, make", [
    ("longlong", lambda v: Index(v)),
    ("bool", lambda v: Index(v)),
    ("double", lambda v: Float(float(v))),
    ("cdouble", lambda v: Complex(complex(v))),
])
def test_the_converted_value_is_released(name, make):
    x = make(1 << 40)
    gc.collect()
    before = sys.getrefcount(x.value), sys.getrefcount(x)
    for _ in range(3):
        getattr(m, name)(x)
    gc.collect()
    assert (sys.getrefcount(x.value), sys.getrefcount(x)) == before


def test_objects_fill_a_vector_of_int():
    assert m.sum([Index(1), 2, Index(3)]) == 6
    with pytest.raises(ValueError, match="no index"):
        m.sum([1, RaisingIndex()])
    with pytest.raises(m.ArgumentError):
        m.sum([1, Float(2.0)])


# --- noconvert() ----------------------------------------------------------------------------------

# Each strict parameter, the same parameter unmarked, objects the strict one takes (as the
# unmarked one does) and objects only the unmarked one takes; NumPy's are made when it is there.
STRICT = [
    ("strict_short", "short", [3, True, -7], [Index(3)], [lambda np: np.int16(3)]),
    ("strict_int", "int", [3, False, 1 << 20], [Index(3)],
     [lambda np: np.int64(3), lambda np: np.bool_(True)]),
    ("strict_ulonglong", "ulonglong", [0, (1 << 64) - 1], [Index(1)], [lambda np: np.uint64(1)]),
    ("strict_bool", "bool", [None, 0, 5, True], [Index(1)],
     [lambda np: np.bool_(True), lambda np: np.int8(1)]),
    ("strict_float", "float", [0.5, 3], [Float(0.5), Index(1)], [lambda np: np.float32(0.5)]),
    ("strict_double", "double", [0.5, 3, True], [Float(0.5), Index(1)],
     [lambda np: np.float32(0.5), lambda np: np.int64(1)]),
    ("strict_cdouble", "cdouble", [1j, 0.5, 3], [Complex(1j), Float(0.5), Index(1)],
     [lambda np: np.complex64(1j), lambda np: np.float32(0.5)]),
]


@pytest.mark.parametrize("name, unmarked, taken, converted, converted_numpy", STRICT)
def test_a_noconvert_parameter_takes_numbers_of_its_own_kind_only(name, unmarked, taken,
                                                                    converted, converted_numpy):
    strict, converting = getattr(m, name), getattr(m, unmarked)
    for x in taken:
        result = strict(x)
        assert result == converting(x) and type(result) is type(converting(x))
    objects = list(converted)
    if numpy is not None:
        objects += [make(numpy) for make in converted_numpy]
    for x in objects:
        converting(x)  # taken where the parameter is not marked
        with pytest.raises(m.ArgumentError) as info:
            strict(x)
        message = str(info.value)
        assert f"{name}({type(x).__name__}" in message.replace("numpy.", "")
        assert f"{name}(" in message.split("did not match C++ signature:")[1]


@needs_numpy
def test_noconvert_numpy_subclasses_of_python_numbers_are_taken():
    # NumPy's float64 is a float, its complex128 a complex: numbers of the parameter's kind.
    assert m.strict_double(numpy.float64(0.5)) == 0.5
    assert m.strict_cdouble(numpy.complex128(1j)) == 1j


def test_noconvert_with_a_default_and_beside_a_converting_parameter():
    assert m.strict_scale(Index(3)) == 6.0
    assert m.strict_scale(1.5, 3) == 4.5
    assert m.strict_scale(x=1.5, factor=True) == 1.5
    with pytest.raises(m.ArgumentError):
        m.strict_scale(1.5, Index(3))
    with pytest.raises(m.ArgumentError):
        m.strict_scale(1.5, factor=Index(3))


def test_a_refused_strict_overload_lets_the_next_one_try():
    assert m.strict_first(3) == "strict double"
    assert m.strict_first(Index(3)) == "int"
    assert m.strict_first(Float(0.5)) == "double"


# --- Overloads of int and double ----------------------------------------------------------------

# Overloads are tried newest first. With int the newest, ints and other integers pick it and
# everything else falls through to double; with double the newest, it takes every number.
@pytest.mark.parametrize("make, int_newest", [
    (lambda: 3, "int"),
    (lambda: 3.5, "double"),
    (lambda: Index(3), "int"),
    (lambda: Float(3.5), "double"),
    pytest.param(lambda: numpy.int64(3), "int", marks=needs_numpy),
    pytest.param(lambda: numpy.float64(3.0), "double", marks=needs_numpy),
    pytest.param(lambda: numpy.float32(3.0), "double", marks=needs_numpy),
])
def test_overloads_of_int_and_double(make, int_newest):
    assert m.int_newest(make()) == int_newest
    assert m.double_newest(make()) == "double"


# --- The converters each caller is given ----------------------------------------------------------

# What each binding tells its converters, by position: "c" may convert, "s" takes only what
# fits as it is. Every call path counts: positional, by keyword, with a default.
@pytest.mark.parametrize("call, expected", [
    (lambda: m.probe3(1, 2, 3), "csc"),
    (lambda: m.probe3(1, 2), "2:sc"),
    (lambda: m.probe3(c=3, b=2, a=1), "csc"),
    (lambda: m.probe3(1, b=2, c=3), "csc"),
    (lambda: m.probe3(1, b=2), "2:sc"),
    (lambda: m.probe_trailing(1, 2, 3), "ccs"),
    (lambda: m.probe_trailing(1, 2, c=3), "ccs"),
    (lambda: m.probe_chain(1), "c"),
    (lambda: m.probe_chain(1, 2), "cs"),
    (lambda: m.probe_chain(1, b=2), "cs"),
    (lambda: m.probe_number(1, 2), "s2"),
    (lambda: m.probe_number(n=True, a=1), "s1"),
    (lambda: m.probe_unmarked(1, 2), "cc"),
    (lambda: m.probe_bare(1), "c"),
    (lambda: m.Probed(1, 2, 3).made, "sc"),
    (lambda: m.Probed(b=3, n=2, a=1).made, "sc"),
    (lambda: m.Probed().method(1, 2), ":cs"),
    (lambda: m.Probed().method(b=1, a=2), ":cs"),
    (lambda: m.Probed(1, 2, 3).self_first(1), "sc:s"),
    (lambda: m.Probed(1, 2, 3).self_first(a=1), "sc:s"),
])
def test_noconvert_positions_reach_the_converters(call, expected):
    assert call() == expected


def test_a_marked_number_beside_a_probe_keeps_to_its_kind():
    with pytest.raises(m.ArgumentError):
        m.probe_number(1, Index(2))
