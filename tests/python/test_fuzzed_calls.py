"""The module the call fuzzer calls first (tests/modules/fuzzed_calls.cpp): every built-in
conversion with keywords and defaults, overload chains that differ by type, arity and keywords,
functions wider than the spare argument tuples, raw functions and C++ exceptions."""
import ctypes
import math

import pytest

import fuzzed_calls as m


def argument_error():
    with pytest.raises(TypeError) as info:
        m.by_arity(1, 2, 3, 4, 5)
    return type(info.value)


ArgumentError = argument_error()


@pytest.mark.parametrize("name, value, default", [
    ("bool", None, True), ("signed_char", -5, -128), ("unsigned_char", 200, 255),
    ("short", 300, -32768), ("unsigned_short", 40000, 65535), ("int", -7, -2**31),
    ("unsigned_int", 2**32 - 1, 2**32 - 1), ("long", 2**62, -2**63),
    ("unsigned_long", 2**63, 2**64 - 1), ("long_long", -2**63, 2**63 - 1),
    ("unsigned_long_long", 2**64 - 1, 0), ("float", 0.25, 0.5), ("double", 1e300, -0.0),
    ("long_double", -1.5, 0.25), ("complex_float", 0.5j, 1 - 1j), ("complex_double", 3, 2j),
    ("complex_long_double", -2.5, -1 + 0j), ("char", "q", "c"), ("string", b"by", "d\u00e9faut"),
    ("wstring", "\U0001f600", "w\u00e9"), ("object", [1], None), ("text", "t\u00e9xt", "text"),
])
def test_each_type_by_position_by_keyword_and_by_default(name, value, default):
    f = getattr(m, "pair_" + name)
    converted = f(value, value)[0]
    if name == "bool":
        assert converted is False
    elif name == "string":
        assert converted == value.decode()
    else:
        assert converted == value
    assert f(value) == (converted, default)
    assert f(v=value) == (converted, default)
    assert f(w=value, v=value) == (converted, converted)


def test_a_default_keeps_the_sign_of_zero():
    assert math.copysign(1, m.pair_double(1.0)[1]) == -1.0


@pytest.mark.parametrize("argument, expected", [
    (1, ("short", 1)), (True, ("short", 1)), (1.5, ("double", 1.5)), (1j, ("complex", 1j)),
    ("s\u00e9", ("string", "s\u00e9")), (b"b", ("string", "b")), (None, ("bool", False)),
    ([], ("object", [])),
])
def test_overloads_by_type_newest_first(argument, expected):
    assert m.by_type(argument) == expected


@pytest.mark.parametrize("argument, expected", [
    (2**64 - 1, ("unsigned long long", 2**64 - 1)), (0.5, ("long double", 0.5)),
    ("\udc80", ("wstring", "\udc80")), (b"w", ("wstring", "w")), (None, ("text", None)),
    (2 - 1j, ("complex<float>", 2 - 1j)), ((), ("object", ())),
])
def test_overloads_of_the_other_types(argument, expected):
    assert m.by_other_type(argument) == expected


@pytest.mark.parametrize("call, error, message", [
    (lambda: m.by_type(2**15), OverflowError, "bad numeric conversion: positive overflow"),
    (lambda: m.by_type("\udc80"), UnicodeEncodeError, None),
    (lambda: m.by_other_type(-1), OverflowError, "can't convert negative int to unsigned"),
    (lambda: m.by_other_type(10**400), OverflowError, "int too big to convert"),
    (lambda: m.by_other_type(b"\xff"), UnicodeDecodeError, None),
])
def test_a_conversion_error_of_the_first_fitting_overload_ends_the_search(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("args, expected", [
    ((), ("0",)), ((1,), ("1", 1)), ((1, 2), ("2", 1, 2.0)), ((1, 2, "c"), ("3", 1, 2.0, "c")),
    ((1, 2, 3), ArgumentError),  # three arguments, and the third is no str
    (("a", "b", "c", "d"), ("4", "a", "b", "c", "d")),
    ((1, 2, 3, 4, 5), ArgumentError),
])
def test_overloads_by_arity(args, expected):
    if expected is ArgumentError:
        with pytest.raises(ArgumentError):
            m.by_arity(*args)
    else:
        assert m.by_arity(*args) == expected


@pytest.mark.parametrize("call, expected", [
    (lambda: m.by_keywords(1), ("x y", 1.0, 0.5)),          # p q r needs two: x y takes it
    (lambda: m.by_keywords(1, 2), ("p q r", 1, 2, 7)),
    (lambda: m.by_keywords(1, q=2), ("p q r", 1, 2, 7)),
    (lambda: m.by_keywords(a=1), ("a b", 1, 2)),
    (lambda: m.by_keywords(b=5, a=1), ("a b", 1, 5)),
    (lambda: m.by_keywords(x=1.5), ("x y", 1.5, 0.5)),
    (lambda: m.by_keywords(2.5, y=1), ("x y", 2.5, 1.0)),
    (lambda: m.by_keywords("s"), ("s n flag", "s", 3, False)),
    (lambda: m.by_keywords(s="s", flag=True), ("s n flag", "s", 3, True)),
    (lambda: m.by_keywords(a=1, y=2), ArgumentError),       # names of two overloads
    (lambda: m.by_keywords(1, p=2), ArgumentError),         # p is positional only
    (lambda: m.by_keywords(1, q=2, a=3), ArgumentError),    # a name left over
])
def test_overloads_by_keywords(call, expected):
    if expected is ArgumentError:
        with pytest.raises(ArgumentError):
            call()
    else:
        assert call() == expected


class PlainKey(str):
    pass


@pytest.mark.parametrize("keywords, expected", [
    ({}, ("all", 1, "b", 2.5)),
    ({"c": 1}, ("all", 1, "b", 1.0)),
    ({PlainKey("b"): "x"}, ("all", 1, "x", 2.5)),            # a str subclass names it too
    ({"".join(["b"]): "y", "a": 0}, ("all", 0, "y", 2.5)),
])
def test_all_defaults_with_any_subset_of_keywords(keywords, expected):
    assert m.all_defaults(**keywords) == expected


def test_a_keyword_equal_to_a_name_but_not_the_same_object_names_it():
    flag = "".join(["fl", "ag"])
    assert flag is not "flag"  # noqa: F632 - the point of the test
    assert m.by_keywords("s", **{flag: True}) == ("s n flag", "s", 3, True)


@pytest.mark.parametrize("f, width", [(m.seven, 7), (m.eight, 8), (m.twelve, 12)])
def test_functions_wider_than_the_spare_argument_tuples(refcount, f, width):
    names = "abcdefghijkl"[:width]
    values = [object() for _ in names]
    last = "last" if width == 12 else 99
    keywords = {n: v for n, v in zip(names[1:-1], values[1:-1])}
    before = [refcount(v) for v in values]
    for _ in range(5):
        result = f(values[0], **keywords, **{names[-1]: last})
        assert result == (*values[:-1], last)
        del result
        defaults = f(values[0])
        assert defaults[0] is values[0] and defaults[1:] == tuple(range(1, width - 1)) + (
            ("l",) if width == 12 else (width - 1,))
        del defaults
    assert [refcount(v) for v in values] == before


def test_raw_functions():
    assert m.raw_any() == ((), {})
    assert m.raw_any(1, k=2) == ((1,), {"k": 2})
    assert m.raw_two(1, k=2) == ((1,), {"k": 2})       # keywords count towards the minimum
    with pytest.raises(ArgumentError):
        m.raw_two(1)
    assert m.raw_sum(1, 2, x=3) == 6
    assert m.raw_behind(1) == ("typed", 1, 0)
    assert m.raw_behind(1, b=2) == ("typed", 1, 2)
    assert m.raw_behind("s", z=1) == ("raw", ("s",), {"z": 1})


@pytest.mark.parametrize("args, error, message", [
    ((1, 2**31), OverflowError, "bad numeric conversion: positive overflow"),
    ((2**63 - 1, 1), RuntimeError, "sum overflows"),
    ((1.5,), TypeError, None),
])
def test_conversion_errors_inside_a_raw_function(args, error, message):
    with pytest.raises(error) as info:
        m.raw_sum(x=args[0]) if len(args) == 1 else m.raw_sum(args[1], x=args[0])
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("code, error, message", [
    (0, IndexError, "out of range"), (1, ValueError, "invalid"), (2, MemoryError, ""),
    (3, RuntimeError, "runtime"), (4, RuntimeError, "unidentifiable C++ exception"),
])
def test_cpp_exceptions_become_python_errors(code, error, message):
    with pytest.raises(error) as info:
        m.throws(code=code)
    assert type(info.value) is error
    assert str(info.value) == message
    assert m.throws(9) == 9


def test_a_result_without_a_python_form_raises():
    assert m.as_text(b"ok") == "ok"
    with pytest.raises(UnicodeDecodeError):
        m.as_text(s=b"\xc3")


# --- keyword lookups that fail ------------------------------------------------------------------

class Refused(Exception):
    pass


class ChangingKey(str):
    """A keyword whose comparison adds `extra` to the keyword dictionary, then raises."""

    def __hash__(self):
        return str.__hash__(self)

    def __eq__(self, other):
        if self.target is not None:
            target, self.target = self.target, None
            target.update(self.extra)
            raise Refused("compared")
        return str.__eq__(self, other)


class RefusingKey(str):
    def __hash__(self):
        return str.__hash__(self)

    def __eq__(self, other):
        raise Refused("compared")


@pytest.mark.parametrize("f, name, extra", [
    (m.all_defaults, "b", {"c": 1}), (m.integers, "c", {"j": 1}), (m.twelve, "b", {"l": "l"}),
    (m.by_keywords, "n", {"flag": True}),
])
def test_a_failing_lookup_fails_the_call_even_when_the_keywords_add_up(f, name, extra):
    # The comparison that fails also adds the keyword of a later parameter, with a value it
    # converts: counted with it, the keywords look matched. The call must still fail with the
    # comparison's error.
    key = ChangingKey(name)
    keywords = {key: 1}
    key.target, key.extra = keywords, extra
    args = {m.all_defaults: (), m.by_keywords: ("s",)}.get(f, (1,))
    with pytest.raises(Refused, match="^compared$"):
        call_with_this_dict(f, args, keywords)


def call_with_this_dict(f, args, keywords):
    """PyObject_Call(f, args, keywords) with this very dictionary: f(**keywords) passes a copy,
    which the key could not change."""
    call = ctypes.pythonapi.PyObject_Call
    call.restype = ctypes.py_object
    call.argtypes = [ctypes.py_object, ctypes.py_object, ctypes.py_object]
    return call(f, tuple(args), keywords)


def test_a_failing_lookup_is_not_followed_by_more_lookups():
    # After the lookup of a fails, the lookup of b would run b's comparison with the error of a
    # still set: the interpreter reports that as SystemError.
    class Watching(str):
        def __hash__(self):
            return str.__hash__(self)

        def __eq__(self, other):
            return str.__eq__(self, other)

    with pytest.raises(Refused, match="^compared$"):
        m.all_defaults(**{RefusingKey("a"): 1, Watching("b"): 2})
