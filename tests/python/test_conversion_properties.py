"""Properties of the built-in conversions, checked with Hypothesis against Python's own
semantics, along three routes: extract<T> (conversions.roundtrip_<type>), a parameter of a bound
function (conversion_properties.<type>(v)) and the same parameter by keyword (value=v).

- Integers inside a type's range come back unchanged; outside it they raise OverflowError, with
  the library's messages for the types narrower than the interpreter's conversion, and the
  interpreter's own for that conversion (long, unsigned long, long long, unsigned long long).
- A double (and a long double) gives back the very float; a float rounds as struct.pack("f")
  does, to infinity where that refuses; an int converts as float(int) does, error included.
- Complex numbers convert per component the same way.
- std::wstring gives back any str; std::string gives its UTF-8 text, and a str without one (a
  lone surrogate) raises UnicodeEncodeError; bytes are taken as they are, and decoded as UTF-8
  where a str is made of them.

The examples are derandomized and few, so that a run takes seconds and every run tries the same
ones.
"""
import ctypes
import math
import struct

import pytest
from hypothesis import HealthCheck, example, given, settings, strategies as st

import conversion_properties as parameters
import conversions

SETTINGS = settings(max_examples=60, derandomize=True, deadline=None, database=None,
                    suppress_health_check=[HealthCheck.too_slow])

POSITIVE = "bad numeric conversion: positive overflow"
NEGATIVE = "bad numeric conversion: negative overflow"

ROUTES = ("extract", "parameter", "keyword")
NOT_ROUNDTRIPS = ("string_bytes", "char_code")  # conversions has these under the same names


def holds(strategy, check, examples=()):
    """Runs check on examples of the strategy, the given examples first."""
    test = given(strategy)(check)
    for value in examples:
        test = example(value)(test)
    SETTINGS(test)()


def convert(route, name, value):
    if route == "extract":
        return getattr(conversions, name if name in NOT_ROUNDTRIPS else "roundtrip_" + name)(value)
    if route == "parameter":
        return getattr(parameters, name)(value)
    return getattr(parameters, name)(value=value)


# --- integers -----------------------------------------------------------------------------------

def bits(ctype):
    return 8 * ctypes.sizeof(ctype)


LONG_MIN, LONG_MAX = -2**(bits(ctypes.c_long) - 1), 2**(bits(ctypes.c_long) - 1) - 1
ULONG_MAX = 2**bits(ctypes.c_ulong) - 1

# name, signed, width, the interpreter's conversion that the built-in converter uses
INTEGERS = [
    ("signed_char", True, bits(ctypes.c_byte), "long"),
    ("unsigned_char", False, bits(ctypes.c_ubyte), "unsigned long"),
    ("short", True, bits(ctypes.c_short), "long"),
    ("unsigned_short", False, bits(ctypes.c_ushort), "unsigned long"),
    ("int", True, bits(ctypes.c_int), "long"),
    ("unsigned_int", False, bits(ctypes.c_uint), "unsigned long"),
    ("long", True, bits(ctypes.c_long), "long"),
    ("unsigned_long", False, bits(ctypes.c_ulong), "unsigned long"),
    ("long_long", True, bits(ctypes.c_longlong), "long long"),
    ("unsigned_long_long", False, bits(ctypes.c_ulonglong), "unsigned long long"),
]


def limits(signed, width):
    return (-2**(width - 1), 2**(width - 1) - 1) if signed else (0, 2**width - 1)


def overflow_message(conversion, low, high, value):
    """The message of the OverflowError for a value outside [low, high]."""
    if conversion == "long":
        if not LONG_MIN <= value <= LONG_MAX:
            return "Python int too large to convert to C long"
    elif conversion == "unsigned long":
        if value < 0:
            return "can't convert negative value to unsigned int"
        if value > ULONG_MAX:
            return "Python int too large to convert to C unsigned long"
    elif conversion == "long long":
        return "int too big to convert"
    else:
        return "can't convert negative int to unsigned" if value < 0 else "int too big to convert"
    return POSITIVE if value > high else NEGATIVE


class Integer(int):
    pass


def edges(low, high):
    return [low, high, low - 1, high + 1, 0, 1, -1, LONG_MIN, LONG_MAX, LONG_MIN - 1,
            LONG_MAX + 1, ULONG_MAX, ULONG_MAX + 1, -2**63 - 1, 2**64]


def around(low, high):
    """Integers near the limits of [low, high] and of the interpreter's conversions, and any."""
    integers = st.one_of(
        st.sampled_from(edges(low, high)),
        st.integers(min_value=low - 2**12, max_value=low + 2**12),
        st.integers(min_value=high - 2**12, max_value=high + 2**12),
        st.integers(min_value=-2**130, max_value=2**130),
        st.integers())
    return st.one_of(integers, integers.map(Integer), st.booleans())


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("name, signed, width, conversion", INTEGERS)
def test_integers_inside_the_range_round_trip_and_outside_it_overflow(route, name, signed,
                                                                      width, conversion):
    low, high = limits(signed, width)

    def check(value):
        if low <= value <= high:
            result = convert(route, name, value)
            assert result == value and type(result) is int
        else:
            with pytest.raises(OverflowError) as raised:
                convert(route, name, value)
            assert str(raised.value) == overflow_message(conversion, low, high, value)

    holds(around(low, high), check, edges(low, high) + [Integer(high), Integer(high + 1)])


@pytest.mark.parametrize("route", ROUTES)
def test_bool_is_the_truth_of_an_int_or_none(route):
    def check(value):
        assert convert(route, "bool", value) is bool(value)

    holds(st.one_of(st.integers(), st.integers().map(Integer), st.booleans(), st.none()), check,
          [0, 2**64, -1, None, Integer(0)])


# --- floating point -----------------------------------------------------------------------------

def as_float32(x):
    """x rounded to a float as C does: struct.pack("f") refuses where the result is infinite."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def same_float(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)


class Float(float):
    pass


# Around the float's largest value (and the midpoint to the next power of two, which rounds to
# infinity), its smallest subnormal and below, the double's smallest subnormal.
FLOAT_EDGES = [0.0, -0.0, math.inf, -math.inf, math.nan, 0.1, 3.4028234663852886e38,
               3.4028235677973366e38, 3.4028235677973362e38, -3.4028235677973366e38,
               1.401298464324817e-45, 7e-46, 2.0**-150, 5e-324, 1e300]
FLOATS = st.one_of(st.floats(), st.floats(width=32), st.floats().map(Float),
                   st.sampled_from(FLOAT_EDGES))
ROUNDING = {"float": as_float32, "double": float, "long_double": float}


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("name", ROUNDING)
def test_floats_round_as_the_c_type_does(route, name):
    def check(value):
        result = convert(route, name, value)
        assert type(result) is float
        assert same_float(result, ROUNDING[name](float(value)))

    holds(FLOATS, check, FLOAT_EDGES + [Float(0.1)])


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("name", ROUNDING)
def test_ints_convert_to_floating_types_as_float_does(route, name):
    def check(value):
        try:
            expected = float(value)
        except OverflowError as error:
            with pytest.raises(OverflowError) as raised:
                convert(route, name, value)
            assert str(raised.value) == str(error)
        else:
            assert same_float(convert(route, name, value), ROUNDING[name](expected))

    holds(st.one_of(st.integers(), st.integers(min_value=2**1000, max_value=2**1030),
                    st.integers(min_value=-2**1030, max_value=-2**1000)), check,
          [2**53 + 1, 2**24 + 1, 2**1024, -2**1024, 2**1024 - 2**970, 2**128])


COMPLEX_ROUNDING = {"complex_float": as_float32, "complex_double": float,
                    "complex_long_double": float}


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("name", COMPLEX_ROUNDING)
def test_complex_numbers_round_per_component(route, name):
    rounding = COMPLEX_ROUNDING[name]

    def check(value):
        result = convert(route, name, value)
        expected = complex(value)
        assert type(result) is complex
        assert same_float(result.real, rounding(expected.real))
        assert same_float(result.imag, rounding(expected.imag))

    holds(st.one_of(st.complex_numbers(), FLOATS.map(complex), st.floats()), check,
          [complex(0.1, -0.1), complex(-0.0, math.nan), complex(math.inf, 3.4028235677973366e38),
           0.1, 7])


# --- text ---------------------------------------------------------------------------------------

# Every code point, lone surrogates and NUL included, and lone surrogates often.
TEXT = st.text(st.one_of(st.characters(blacklist_categories=()),
                         st.characters(min_codepoint=0xD800, max_codepoint=0xDFFF)))
TEXT_EXAMPLES = ["", "\0", "a\0b", "h\u00e9llo", "\U0001f600", "\udc80", "a\ud800b",
                 "\ud83d\ude00"]


class Text(str):
    pass


def utf8(text):
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        return None


@pytest.mark.parametrize("route", ROUTES)
def test_std_string_is_the_utf8_text_of_a_str(route):
    def check(text):
        encoded = utf8(text)
        if encoded is None:
            for name in ("string", "string_bytes"):
                with pytest.raises(UnicodeEncodeError):
                    convert(route, name, text)
        else:
            assert convert(route, "string_bytes", text) == encoded
            result = convert(route, "string", text)
            assert result == text and type(result) is str

    holds(st.one_of(TEXT, TEXT.map(Text)), check, TEXT_EXAMPLES + [Text("\udcff")])


@pytest.mark.parametrize("route", ROUTES)
def test_std_wstring_gives_back_any_str(route):
    def check(text):
        result = convert(route, "wstring", text)
        assert result == text and type(result) is str

    holds(st.one_of(TEXT, TEXT.map(Text)), check, TEXT_EXAMPLES + [Text("\udcff")])


@pytest.mark.parametrize("route", ROUTES)
def test_bytes_are_taken_as_they_are_and_decoded_as_utf8_into_a_str(route):
    def check(data):
        assert convert(route, "string_bytes", data) == data
        try:
            decoded = data.decode("utf-8")
        except UnicodeDecodeError:
            for name in ("string", "wstring"):  # the str made of the std::string / its input
                with pytest.raises(UnicodeDecodeError):
                    convert(route, name, data)
        else:
            assert convert(route, "string", data) == decoded
            assert convert(route, "wstring", data) == decoded

    # Encoded with surrogatepass: UTF-8 of lone surrogates, which strict decoding refuses.
    encoded_text = TEXT.map(lambda t: t.encode("utf-8", "surrogatepass"))
    holds(st.one_of(st.binary(), encoded_text), check,
          [b"", b"\0", b"\xff", b"\xc3\xa9", b"\xc3", b"\xed\xb2\x80", b"\xf0\x9f\x98\x80"])


@pytest.mark.parametrize("route", ROUTES)
def test_char_and_char_pointer_read_the_utf8_text(route):
    # char is its first byte (NUL for ""), char const* the text up to its first NUL; a str
    # without UTF-8 text converts to neither.
    def check(text):
        encoded = utf8(text)
        if encoded is None:
            for name in ("char_code", "text"):
                with pytest.raises(TypeError):
                    convert(route, name, text)
        else:
            assert convert(route, "char_code", text) == (encoded[0] if encoded else 0)
            assert convert(route, "text", text) == text.split("\0")[0]

    holds(TEXT, check, TEXT_EXAMPLES)
