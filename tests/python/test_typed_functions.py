"""C++ functions with typed parameters and results, bound with def: conversions both ways,
overloads chosen by argument type, and the texts that name C++ and Python types."""
import pytest

import typed_functions as m

ArgumentError = None


def setup_module():
    global ArgumentError
    with pytest.raises(TypeError) as info:
        m.add()
    ArgumentError = type(info.value)


@pytest.mark.parametrize("call, expected", [
    (lambda: m.add(2, 3), 5),
    (lambda: m.add(2), 3),
    (lambda: m.add(b=10, a=1), 11),
    (lambda: m.scale(1.5), 3.0),
    (lambda: m.scale(2, factor=0.25), 0.5),     # an int converts to double
    (lambda: m.length("h\u00e9llo"), 6),         # UTF-8 bytes
    (lambda: m.length(b"a\0b"), 3),
    (lambda: m.shout("hi"), "hi!"),
    (lambda: m.wide("caf"), "caf\u00e9"),
    (lambda: m.negate(None), True),
    (lambda: m.negate(5), False),
    (lambda: m.first("xyz"), "x"),
    (lambda: m.text("abc"), "abc"),
    (lambda: m.no_text(), None),
    (lambda: m.conjugate(1 + 2j), 1 - 2j),
    (lambda: m.conjugate(3), 3 - 0j),
    (lambda: m.narrow(0.5), 0.5),
    (lambda: m.byte(255), 255),
    (lambda: m.small(-128), -128),
    (lambda: m.big(2**64 - 1), 2**64 - 1),
    (lambda: m.precise(0.25), 0.25),
    (lambda: m.nothing(1), None),
    (lambda: m.mixed(3, "ab", None), ("ababab", None)),
])
def test_typed_calls(call, expected):
    result = call()
    assert result == expected
    assert type(result) is type(expected)


@pytest.mark.parametrize("call, error, message", [
    (lambda: m.small(128), OverflowError, "bad numeric conversion: positive overflow"),
    (lambda: m.small(-129), OverflowError, "bad numeric conversion: negative overflow"),
    (lambda: m.byte(256), OverflowError, "bad numeric conversion: positive overflow"),
    (lambda: m.byte(-1), OverflowError, None),
    (lambda: m.wide(b"\xff"), UnicodeDecodeError, None),
    (lambda: m.high_byte(), UnicodeDecodeError, None),
])
def test_conversion_errors_raised_in_the_second_stage(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("a, b", [(2**31 - 1, 1), (-2**31, -1)])
def test_add_refuses_a_sum_that_overflows_int(a, b):
    with pytest.raises(RuntimeError, match="^int overflow$"):
        m.add(a, b)


@pytest.mark.parametrize("call", [
    lambda: m.add(1.5),          # a float is no int
    lambda: m.add("1"),
    lambda: m.negate(0.0),
    lambda: m.scale("x"),
    lambda: m.length(5),
    lambda: m.first(1),
])
def test_arguments_of_the_wrong_type_fit_no_overload(call):
    with pytest.raises(ArgumentError):
        call()


@pytest.mark.parametrize("args, expected", [
    ((1,), "int"), ((True,), "int"), ((1.0,), "double"), (("s",), "string"),
    ((b"bytes",), "string"), ((1, 2), "int, int"),
])
def test_overloads_are_chosen_by_argument_type(args, expected):
    assert m.kind(*args) == expected


def test_argument_error_lists_readable_cpp_signatures():
    with pytest.raises(ArgumentError) as info:
        m.kind([])
    assert str(info.value) == (
        "Python argument types in\n"
        "    typed_functions.kind(list)\n"
        "did not match C++ signature:\n"
        "    kind(int, int)\n"
        "    kind(int)\n"
        "    kind(double)\n"
        "    kind(std::string)")
    with pytest.raises(ArgumentError) as info:
        m.add(1.5)
    assert str(info.value).endswith("    add(int a, int b=1)")


def test_docstrings_name_python_and_cpp_types():
    assert m.add.__doc__.split("\n") == [
        "",
        "add( (int)a [, (int)b=1]) -> int :",
        "    Adds two ints.",
        "",
        "    C++ signature :",
        "        int add(int [,int=1])",
    ]
    assert m.scale.__doc__.split("\n")[1] == "scale( (float)x [, (float)factor=2.0]) -> float :"
    assert m.length.__doc__.split("\n")[1] == "length( (str)arg1) -> int :"
    assert m.negate.__doc__.split("\n")[1] == "negate( (bool)arg1) -> bool :"
    assert m.conjugate.__doc__.split("\n")[1] == "conjugate( (complex)arg1) -> complex :"
    assert m.nothing.__doc__.split("\n")[-1] == "        void nothing(int)"
    assert m.mixed.__doc__.split("\n")[1] == \
        "mixed( (int)arg1, (str)arg2, (object)arg3) -> object :"


@pytest.mark.process_state  # the classes of kinds 1 and 2 are made, and registered, at each call
@pytest.mark.parametrize("kind, parameter, function", [
    (0, "p", "'late'"), (1, "q", "'LateMethods.m'"), (2, "u", "'LateInit.__init__'")])
def test_a_default_without_a_python_form_fails_the_binding_by_name(kind, parameter, function):
    with pytest.raises(TypeError) as info:
        m.bind_bad_default(kind)
    message = str(info.value)
    assert message.startswith(f"Corvane.Python - the default value of parameter '{parameter}' "
                              f"of {function} cannot be converted to Python: ")
    assert "Unexposed" in message
    assert isinstance(info.value.__cause__, TypeError)
    assert not hasattr(m, "late")
