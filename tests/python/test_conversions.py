"""Built-in from-Python converters seen from Python, row by row, and a module's own converters
for a C++ type (units.length). Each roundtrip_<type> function extracts a C++ value from its
argument and converts it back (tests/modules/conversions.cpp)."""
import enum
import math

import pytest

import conversions

POSITIVE = "bad numeric conversion: positive overflow"
NEGATIVE = "bad numeric conversion: negative overflow"


def call(name, value):
    return getattr(conversions, "roundtrip_" + name)(value)


def rvalue_error(cpp_type, python_type):
    return (f"No registered converter was able to produce a C++ rvalue of type {cpp_type} "
            f"from this Python object of type {python_type}")


class Colour(enum.IntEnum):
    RED = 3


@pytest.mark.parametrize("name, value, expected", [
    ("bool", True, True), ("bool", 0, False), ("bool", 7, True), ("bool", None, False),
    ("signed_char", 127, 127), ("signed_char", -128, -128),
    ("unsigned_char", 255, 255),
    ("short", -32768, -32768), ("short", 32767, 32767),
    ("unsigned_short", 65535, 65535),
    ("int", 2**31 - 1, 2**31 - 1), ("int", -2**31, -2**31),
    ("unsigned_int", 2**32 - 1, 2**32 - 1),
    ("long", -2**63, -2**63), ("unsigned_long", 2**64 - 1, 2**64 - 1),
    ("long_long", 2**63 - 1, 2**63 - 1), ("unsigned_long_long", 2**64 - 1, 2**64 - 1),
    # int subclasses, bool and IntEnum among them, are ints
    ("int", True, 1), ("short", Colour.RED, 3), ("unsigned_long", False, 0),
    ("double", 1, 1.0), ("double", 2.5, 2.5), ("double", True, 1.0), ("long_double", -0.5, -0.5),
    ("float", 0.5, 0.5), ("float", 1e300, math.inf),
    ("complex_double", 1 + 2j, 1 + 2j), ("complex_double", 3, 3 + 0j),
    ("complex_double", 2.5, 2.5 + 0j), ("complex_long_double", -1j, -1j),
    ("complex_float", 0.5 - 0.25j, 0.5 - 0.25j),
    ("char", "xyz", "x"), ("char", "", "\0"),
    ("text", "h\u00e9llo", "h\u00e9llo"), ("text", None, None),
    ("wstring", b"abc", "abc"), ("wstring", "w\u00f6rld\U0001f600", "w\u00f6rld\U0001f600"),
    ("wstring", "a\0b", "a\0b"),
    ("string", "h\u00e9llo", "h\u00e9llo"),
])
def test_converts(name, value, expected):
    result = call(name, value)
    assert result == expected
    assert type(result) is type(expected)


@pytest.mark.parametrize("name, value, message", [
    ("signed_char", 128, POSITIVE), ("signed_char", -129, NEGATIVE),
    ("unsigned_char", 256, POSITIVE),
    ("short", 32768, POSITIVE), ("short", -32769, NEGATIVE),
    ("unsigned_short", 65536, POSITIVE),
    ("int", 2**31, POSITIVE), ("int", -2**31 - 1, NEGATIVE),
    ("unsigned_int", 2**32, POSITIVE),
    # the interpreter's own conversion refuses these
    ("unsigned_char", -1, None), ("unsigned_long_long", -1, None),
    ("long", 2**63, None), ("unsigned_long", 2**64, None), ("long_long", -2**63 - 1, None),
    ("double", 10**400, None),
])
def test_out_of_range_is_overflow_error(name, value, message):
    with pytest.raises(OverflowError) as raised:
        call(name, value)
    if message is None:
        assert str(raised.value) not in (POSITIVE, NEGATIVE)
    else:
        assert str(raised.value) == message


@pytest.mark.parametrize("name, cpp_type, value", [
    ("bool", "bool", 0.0), ("bool", "bool", "True"),
    ("int", "int", 1.0), ("unsigned_long_long", "unsigned long long", "1"),
    ("double", "double", "2.5"), ("float", "float", None),
    ("complex_double", "std::complex<double>", "1j"),
    ("string", "std::string", bytearray(b"x")), ("wstring", "std::wstring", 5),
    ("char", "char", b"x"),
])
def test_rejected_objects_raise_the_converter_type_error(name, cpp_type, value):
    with pytest.raises(TypeError) as raised:
        call(name, value)
    assert str(raised.value) == rvalue_error(cpp_type, type(value).__name__)


def test_text_of_a_non_str_has_no_lvalue():
    with pytest.raises(TypeError) as raised:
        conversions.roundtrip_text(b"bytes")
    assert str(raised.value) == ("No registered converter was able to extract a C++ pointer to "
                                 "type char from this Python object of type bytes")


def test_float_narrows_without_range_check():
    assert conversions.roundtrip_float(0.1) == pytest.approx(0.1, rel=1e-7)
    assert conversions.roundtrip_float(0.1) != 0.1
    assert conversions.roundtrip_complex_float(-1e300j) == complex(0, -math.inf)


@pytest.mark.parametrize("value, expected", [
    ("\u00e9", b"\xc3\xa9"),
    (b"a\0b", b"a\0b"),
    (b"\xff\xfe", b"\xff\xfe"),  # bytes are taken as they are
    (type("B", (bytes,), {})(b"sub"), b"sub"),
    ("", b""),
])
def test_string_bytes(value, expected):
    assert conversions.string_bytes(value) == expected


@pytest.mark.parametrize("function, value, error", [
    ("string_bytes", "\udcff", UnicodeEncodeError),  # a lone surrogate has no UTF-8 form
    ("roundtrip_wstring", b"\xff", UnicodeDecodeError),
])
def test_failing_encodings_raise_the_interpreters_error(function, value, error):
    with pytest.raises(error):
        getattr(conversions, function)(value)


@pytest.mark.parametrize("value, code", [("x", 0x78), ("", 0), ("\u00e9", 0xC3)])
def test_char_is_the_first_byte_of_the_utf8_text(value, code):
    assert conversions.char_code(value) == code


def test_char_above_ascii_does_not_convert_back_alone():
    with pytest.raises(UnicodeDecodeError):
        conversions.roundtrip_char("\u00e9")


class FloatLike(float):
    def __float__(self):
        return "not a float"


class IntWithFloat(int):
    def __float__(self):
        return 1


@pytest.mark.parametrize("name", ["double", "complex_double"])
@pytest.mark.parametrize("value", [FloatLike(1.5), IntWithFloat(2)])
def test_float_conversion_returning_a_non_float_is_type_error(name, value):
    with pytest.raises(TypeError, match="returned non-float"):
        call(name, value)


def test_float_subclass_converts_through_its_float():
    class Half(float):
        def __float__(self):
            return 0.5
    assert conversions.roundtrip_double(Half(3.0)) == 0.5


def test_bool_of_an_int_whose_bool_raises_passes_the_error_on():
    class Undecided(int):
        def __bool__(self):
            raise ValueError("undecided")
    with pytest.raises(ValueError, match="^undecided$"):
        conversions.roundtrip_bool(Undecided(1))


# --- a module's own converters ---------------------------------------------------------------

@pytest.mark.parametrize("value, expected", [
    ((2.5, "km"), (2500.0, "m")),
    ((3, "m"), (3.0, "m")),
    (4, (4.0, "m")),       # through double, implicitly
    (1.5, (1.5, "m")),
])
def test_length_converts_both_ways(value, expected):
    assert conversions.roundtrip_length(value) == expected


def test_length_construct_errors_propagate():
    with pytest.raises(ValueError, match="^unknown unit: mile$"):
        conversions.roundtrip_length((1, "mile"))
    with pytest.raises(OverflowError):
        conversions.roundtrip_length(10**400)  # accepted as a double, then too large


@pytest.mark.parametrize("value", ["4 m", (1, 2), None])
def test_length_rejects_other_objects(value):
    with pytest.raises(TypeError) as raised:
        conversions.roundtrip_length(value)
    assert str(raised.value) == rvalue_error("units::length", type(value).__name__)


@pytest.mark.parametrize("name, value", [
    ("long_long", 2**40 + 1), ("double", 12345.5), ("string", "a str " * 3),
    ("wstring", b"some bytes"), ("text", "more text"), ("length", (2.0, "km")),
    ("int", "not an int"),
])
def test_conversions_keep_the_arguments_count(refcount, name, value):
    before = refcount(value)
    for _ in range(10):
        try:
            call(name, value)
        except TypeError:
            pass
    assert refcount(value) == before


# --- conversions and threads -------------------------------------------------------------------

def test_implicit_conversions_on_two_threads_do_not_see_each_others_guard():
    # The check of probed's implicit conversion runs Python code that lets the other thread run
    # in the middle of it. Each thread's conversion is its own: none is refused because the
    # other one is under way, and none outlives its own call.
    import sys
    import threading
    import time

    def probe(obj):
        time.sleep(0.0002)
        return isinstance(obj, int)

    conversions.set_probe(probe)
    failures = []

    def work(offset):
        for i in range(100):
            try:
                assert conversions.probed(offset + i) == offset + i
            except Exception as e:  # noqa: BLE001 - every failure is reported below
                failures.append(repr(e))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        threads = [threading.Thread(target=work, args=(n * 1000,)) for n in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(interval)
        conversions.set_probe(None)
    assert failures == []
    with pytest.raises(TypeError):
        conversions.probed("no probe: nothing converts")


@pytest.mark.parametrize("name, value, message", [
    ("long_long", 2**63, "int too big to convert"),
    ("long_long", -2**63 - 1, "int too big to convert"),
    ("unsigned_long_long", 2**64, "int too big to convert"),
    ("unsigned_long_long", -1, "can't convert negative int to unsigned"),
    ("long", 2**63, "Python int too large to convert to C long"),
    ("unsigned_long", -1, "can't convert negative value to unsigned int"),
])
def test_wide_integer_rows_report_the_interpreters_own_overflow(name, value, message):
    with pytest.raises(OverflowError) as raised:
        call(name, value)
    assert str(raised.value) == message


def test_converters_registered_for_built_in_types_take_their_place():
    # Compiled code converts common objects itself while a built-in converter is the first in
    # line; a converter put in front of it, or one behind it for objects it refuses, must still
    # be the one that answers. Registering them changes int and short for the whole process.
    import subprocess
    import sys
    import textwrap
    script = textwrap.dedent("""
        import conversions as c
        assert c.int_parameter(4) == 4 and c.roundtrip_int(4) == 4
        c.override_int()
        assert c.int_parameter(4) == 40 and c.roundtrip_int(4) == 40
        assert c.int_parameter("5") == 50 and c.roundtrip_int("5") == 50
        try:
            c.short_parameter("7")
        except TypeError:
            pass
        else:
            raise AssertionError("a str became a short before any converter took strs")
        c.extend_short()
        assert c.short_parameter("7") == 7 and c.roundtrip_short("7") == 7
        assert c.short_parameter(8) == 8
        print("ok")
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "ok\n"
