"""The typed wrappers across the boundary (tests/modules/wrappers.cpp): parameters that accept
instances of the wrapper's type and of its subclasses as they are, results, the wrappers' methods
reaching a subclass's own methods, and Python iterables read from C++."""
import pytest

import wrappers as m


class Dict(dict):
    pass


class List(list):
    pass


class Tuple(tuple):
    pass


class Str(str):
    pass


class Int(int):
    pass


class PretendsToBeAList:
    """isinstance(x, list) is true: __class__ says so, the type does not."""
    @property
    def __class__(self):
        return list

    def append(self, x):
        self.appended = x


ARGUMENT_ERROR = type(pytest.raises(TypeError, m.kind, object()).value)


@pytest.mark.parametrize("argument, kind", [
    ({}, "dict"), (Dict(a=1), "dict"),
    ([], "list"), (List(), "list"),
    ((), "tuple"), (Tuple(), "tuple"),
    ("", "str"), (Str("x"), "str"),
    (0, "int"), (Int(5), "int"), (True, "int"),
    (slice(1, 2), "slice"),
])
def test_each_wrapper_parameter_accepts_its_type_and_subclasses(argument, kind):
    assert m.kind(argument) == kind


@pytest.mark.parametrize("argument", [None, 1.5, b"bytes", object(), frozenset(), range(3)])
def test_other_arguments_fit_no_wrapper_parameter(argument):
    with pytest.raises(ARGUMENT_ERROR) as info:
        m.kind(argument)
    message = str(info.value)
    assert "did not match C++ signature" in message
    assert "kind(corvane::python::dict)" in message


def test_signatures_name_the_python_types():
    doc = m.kind.__doc__
    for name in ("dict", "list", "tuple", "str", "int", "slice"):
        assert f"kind( ({name})arg1) -> str" in doc
    assert "make_dict( (int)n) -> dict" in m.make_dict.__doc__
    assert "-> tuple" in m.make_tuple.__doc__


@pytest.mark.parametrize("function", [m.same_by_value, m.same_by_reference,
                                      m.same_by_mutable_reference])
def test_a_wrapper_parameter_is_the_argument_itself(function, refcount):
    argument = List([1])
    before = refcount(argument)
    assert function(argument, argument)
    assert refcount(argument) == before


def test_a_look_alike_that_isinstance_accepts_is_passed_and_its_methods_are_called():
    fake = PretendsToBeAList()
    assert isinstance(fake, list)
    m.append_three(fake)
    assert fake.appended == 3


class Recording(list):
    def append(self, x):
        list.append(self, ("own append", x))

    def sort(self, *args, **kwds):
        list.append(self, ("own sort", args, kwds))


class RecordingDict(dict):
    def update(self, other):
        self["own update"] = other

    def get(self, key, default=None):
        return ("own get", key, default)


class Loud(str):
    def upper(self):
        return "own upper"

    def split(self, *args):
        return ("own", "split")


class Counted(tuple):
    def __len__(self):
        return 42

    def __getitem__(self, i):
        return ("own item", i)


class Successor(int):
    def __add__(self, other):
        return "own add"


@pytest.mark.parametrize("call, expected", [
    (lambda: m.append_three(Recording()), None),
    (lambda: (lambda r: (m.append_three(r), r)[1])(Recording()), [("own append", 3)]),
    (lambda: (lambda r: (m.sort_reversed(r), r)[1])(Recording()), [("own sort", (), {"reverse": True})]),
    (lambda: (lambda d: (m.update_with(d, {"a": 1}), d)[1])(RecordingDict()),
     {"own update": {"a": 1}}),
    (lambda: m.lookup(RecordingDict(), "k"), ("own get", "k", "missing")),
    (lambda: m.shout(Loud("x")), "own upper"),
    (lambda: m.words(Loud("a b")), ["own", "split"]),        # a new list of what split gave
    (lambda: m.first_of(Counted((1, 2))), ("own item", 0)),
    (lambda: m.size_of(Counted((1, 2))), 42),
    (lambda: m.successor(Successor(1)), "own add"),
])
def test_wrapper_methods_reach_a_subclasses_own_methods(call, expected):
    assert call() == expected


@pytest.mark.parametrize("call, expected", [
    (lambda: m.append_three([1]), None),
    (lambda: (lambda l: (m.append_three(l), l)[1])([1]), [1, 3]),
    (lambda: (lambda l: (m.sort_reversed(l), l)[1])([1, 3, 2]), [3, 2, 1]),
    (lambda: (lambda d: (m.update_with(d, [("b", 2)]), d)[1])({"a": 1}), {"a": 1, "b": 2}),
    (lambda: m.lookup({"k": 1}, "k"), 1),
    (lambda: m.lookup({}, "k"), "missing"),
    (lambda: m.shout("abc"), "ABC"),
    (lambda: m.words("a b"), ["a", "b"]),
    (lambda: m.first_of((7, 8)), 7),
    (lambda: m.size_of((7, 8)), 2),
    (lambda: m.successor(41), 42),
    (lambda: m.bounds(slice(1, None, 3)), (1, None, 3)),
    (lambda: m.bounds(slice(5)), (None, 5, None)),
])
def test_wrapper_methods_on_the_built_in_types(call, expected):
    assert call() == expected


def test_an_unhashable_key_raises_as_dict_get_does():
    with pytest.raises(TypeError, match="unhashable"):
        m.lookup({}, [])


@pytest.mark.parametrize("call, expected", [
    (lambda: m.make_dict(3), {0: 0, 1: 1, 2: 4}),
    (lambda: m.make_list(range(3)), [0, 1, 2]),
    (lambda: m.make_list("ab"), ["a", "b"]),
    (lambda: m.make_tuple(1, "b"), (1, "b")),
    (lambda: m.make_str("h\u00e9"), "h\u00e9"),
    (lambda: m.make_int("ff", 16), 255),
    (lambda: m.make_slice(1, 4), slice(1, 4)),
])
def test_wrapper_results(call, expected, refcount):
    result = call()
    assert result == expected
    assert type(result) is type(expected)
    if type(result) is not int:             # small ints are shared
        # `result`, the fixture's parameter and getrefcount's argument: C++ kept nothing.
        assert refcount(result) == 3


def test_errors_of_the_python_constructors():
    with pytest.raises(TypeError):
        m.make_list(3)
    with pytest.raises(ValueError):
        m.make_int("zz", 10)


class Indexed:
    """A sequence of the old kind: __getitem__ until IndexError, and no __iter__."""
    def __getitem__(self, i):
        if i < 4:
            return i
        raise IndexError(i)


# Each case makes its iterable afresh: generators and iterators are read once.
@pytest.mark.parametrize("make, expected", [
    (lambda: [1, 2, 3], 6),
    (lambda: (x for x in range(5)), 10),
    (lambda: {4: "a", 5: "b"}, 9),
    (lambda: [], 0),
    (lambda: iter([True, 2]), 3),
    (lambda: Indexed(), 6),
])
def test_iterables_read_from_cpp(make, expected):
    assert m.total(make()) == expected


def test_errors_while_reading_an_iterable_reach_python():
    def failing():
        yield 1
        raise KeyError("inside")
    with pytest.raises(KeyError, match="inside"):
        m.total(failing())
    with pytest.raises(TypeError, match="rvalue of type long"):
        m.total([1, "two"])
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        m.total(5)
    assert m.joined(["a", "b", "c"]) == "abc"


def test_reading_an_iterable_keeps_no_references(refcount):
    item = object()
    items = [item] * 3
    before_items, before_item = refcount(items), refcount(item)
    with pytest.raises(TypeError):
        m.total(items)
    assert (refcount(items), refcount(item)) == (before_items, before_item)
