"""Conversions of standard library types (tests/modules/containers.cpp): round trips of every
family, refusals and overloads, element failures, exposed classes inside containers, extract,
and std::function in both directions and across C++ threads."""
import collections
import collections.abc
import gc
import os
import pathlib
import sys
import threading
import types

import pytest

import containers as m

ArgumentError = type(pytest.raises(TypeError, m.vector_int, "x").value)
POSITIVE = "bad numeric conversion: positive overflow"


class Once:
    """A one-shot argument (an iterator, a generator) made afresh for every run of a test: a
    parameter made at collection would be used up by the first run."""
    def __init__(self, make):
        self.make = make

    def __repr__(self):
        return "Once"


def made(argument):
    return argument.make() if isinstance(argument, Once) else argument


class Table(collections.abc.Mapping):
    """A mapping that is not a dict."""
    def __init__(self, **items):
        self._items = items

    def __getitem__(self, key):
        return self._items[key]

    def __iter__(self):
        return iter(self._items)

    def __len__(self):
        return len(self._items)


class Backwards(list):
    """A list subclass with its own iteration: it is read through it."""
    def __iter__(self):
        return reversed(self)


class Reiterable:
    """An iterable that is not an iterator and not a sequence."""
    def __init__(self, *items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


@pytest.mark.parametrize("function, argument, expected", [
    (m.vector_int, [1, 2, 3], [1, 2, 3]),
    (m.vector_int, (4, 5), [4, 5]),
    (m.vector_int, [], []),
    (m.vector_int, range(3), [0, 1, 2]),
    (m.vector_int, {7}, [7]),
    (m.vector_int, frozenset({8}), [8]),
    (m.vector_int, {1: "a"}.keys(), [1]),
    (m.vector_int, Backwards([1, 2, 3]), [3, 2, 1]),
    (m.vector_int, Reiterable(1, 2), [1, 2]),
    (m.vector_int, [True, 2**31 - 1], [1, 2**31 - 1]),
    (m.vector_double, [1, 2.5, -0.0], [1.0, 2.5, -0.0]),
    (m.vector_string, ["a", b"b", "h\u00e9", ""], ["a", "b", "h\u00e9", ""]),
    (m.vector_bool, [True, 0, None, 3], [True, False, False, True]),
    (m.array_int3, [1, 2, 3], [1, 2, 3]),
    (m.array_int3, (4, 5, 6), [4, 5, 6]),
    (m.list_string, ("x", "y"), ["x", "y"]),
    (m.deque_double, [0.5], [0.5]),
    (m.map_string_int, {"a": 1, "b": 2}, {"a": 1, "b": 2}),
    (m.map_string_int, collections.OrderedDict(z=1), {"z": 1}),
    (m.map_string_int, collections.defaultdict(int, q=3), {"q": 3}),
    (m.map_string_int, types.MappingProxyType({"p": 4}), {"p": 4}),
    (m.map_string_int, Table(t=5), {"t": 5}),
    (m.map_string_int, {}, {}),
    (m.unordered_map_int_string, {1: "x", 2: "y"}, {1: "x", 2: "y"}),
    (m.set_int, {1, 2}, {1, 2}),
    (m.set_int, frozenset({3}), {3}),
    (m.set_int, [1, 1, 2], {1, 2}),
    (m.unordered_set_string, {"a", "b"}, {"a", "b"}),
    (m.pair_int_string, (1, "a"), (1, "a")),
    (m.pair_int_string, [2, "b"], (2, "b")),
    (m.tuple_int_double_string, (1, 2, "s"), (1, 2.0, "s")),
    (m.tuple_int_double_string, collections.deque([3, 2.5, "t"]), (3, 2.5, "t")),
    (m.tuple_empty, range(0), ()),
    (m.tuple_empty, (), ()),
    (m.tuple_empty, [], ()),
    (m.optional_int, None, None),
    (m.optional_int, 5, 5),
    (m.string_view, "h\u00e9llo", "h\u00e9llo"),
    (m.string_view, b"a\0b", "a\0b"),
    (m.string_view, "", ""),
    (m.appended, [1], [1, 0]),
])
def test_round_trip(function, argument, expected):
    result = function(argument)
    assert result == expected
    assert type(result) is type(expected)


@pytest.mark.parametrize("function, argument, expected", [
    (m.vector_vector_int, [[1], (2, 3), []], [[1], [2, 3], []]),
    (m.map_string_vector_int, {"a": (1, 2), "b": []}, {"a": [1, 2], "b": []}),
    (m.map_pair_string, {(1, 2): "x", (3, 4): "y"}, {(1, 2): "x", (3, 4): "y"}),
    (m.vector_optional_int, [1, None, 3], [1, None, 3]),
    (m.optional_vector_int, None, None),
    (m.optional_vector_int, (1, 2), [1, 2]),
    (m.tuple_vector_set, (["a"], [1, 1]), (["a"], {1})),
    (m.vector_array_pair, [[(1, True), [2, False]]], [[(1, True), (2, False)]]),
])
def test_nested_round_trip(function, argument, expected):
    result = function(argument)
    assert result == expected
    assert type(result) is type(expected)


@pytest.mark.parametrize("function, argument, expected", [
    (m.vector_int, Once(lambda: (x for x in [1, 2])), [1, 2]),
    (m.vector_int, Once(lambda: iter([])), []),
    (m.array_int3, Once(lambda: iter([1, 2, 3])), [1, 2, 3]),
    (m.set_int, Once(lambda: map(abs, [-1, 1, 2])), {1, 2}),
    (m.vector_vector_int, Once(lambda: [iter([1, 2]), (x for x in [3])]), [[1, 2], [3]]),
    (m.vector_vector_int, Once(lambda: (iter([n]) for n in range(2))), [[0], [1]]),
])
def test_iterators_are_read_once(function, argument, expected):
    assert function(made(argument)) == expected


def test_items_of_an_iterator_live_as_long_as_the_views_into_them():
    # Each str exists only in the generator; the views refer to their text until the call ends.
    words = m.views_copied("%d words" % n * 3 for n in range(4))
    assert words == ["%d words" % n * 3 for n in range(4)]


def test_nested_containers_keep_what_views_refer_to():
    def words(group):
        return ("%d-%d" % (group, n) * 2 for n in range(3))
    groups = m.nested_views_copied([words(g) for g in range(3)])
    assert groups == [list(words(g)) for g in range(3)]


class Squares(collections.abc.Mapping):
    """A mapping whose items() makes new strs each time."""
    def __getitem__(self, key):
        return str(int(key) ** 2) * 3

    def __iter__(self):
        return (str(n) * 3 for n in range(3))

    def __len__(self):
        return 3


def test_tuples_keep_what_views_refer_to():
    assert m.paired_views_copied((1, Squares())) == {str(n) * 3: str(int(str(n) * 3) ** 2) * 3
                                                    for n in range(3)}


def test_an_iterator_that_raises_passes_its_error_on():
    def failing():
        yield 1
        raise LookupError("no more")
    with pytest.raises(LookupError, match="no more"):
        m.vector_int(failing())


@pytest.mark.parametrize("function, argument, message", [
    (m.vector_int, Once(lambda: (x for x in [1, "a"])),
     "item 1, a Python str, does not convert to C++ type int (the element type of "
     "std::vector<int, std::allocator<int> >)"),
    (m.array_int3, Once(lambda: iter([1, 2])),
     "2 items do not convert to C++ type std::array<int, 3ul>: it needs 3"),
    (m.array_int3, Once(lambda: iter([1, 2, 3, 4])),
     "4 items do not convert to C++ type std::array<int, 3ul>: it needs 3"),
])
def test_an_iterator_fits_by_shape_and_its_items_raise_when_read(function, argument, message):
    # An iterator cannot be looked into without being used up: stage 1 takes it on its shape.
    with pytest.raises(TypeError) as raised:
        function(made(argument))
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


@pytest.mark.parametrize("function, argument", [
    (m.vector_int, "abc"),
    (m.vector_int, b"ab"),
    (m.vector_int, {1: 2}),
    (m.vector_int, 5),
    (m.vector_int, None),
    (m.vector_int, [1, "a"]),
    (m.vector_int, [1, 1.5]),
    (m.vector_int, [1, None]),
    (m.vector_string, [1]),
    (m.array_int3, [1, 2]),
    (m.array_int3, [1, 2, 3, 4]),
    (m.map_string_int, [("a", 1)]),
    (m.map_string_int, {1: 1}),
    (m.map_string_int, {"a": "b"}),
    (m.map_string_int, "ab"),
    (m.map_string_int, None),
    (m.set_int, "ab"),
    (m.set_int, {1: 2}),
    (m.set_int, {"a"}),
    (m.pair_int_string, (1,)),
    (m.pair_int_string, (1, "a", 2)),
    (m.pair_int_string, ("a", 1)),
    (m.pair_int_string, "ab"),
    (m.pair_int_string, {1: "a"}),
    (m.pair_int_string, {1, "a"}),
    (m.pair_int_string, Once(lambda: iter([1, "a"]))),
    (m.tuple_empty, (1,)),
    (m.optional_int, "x"),
    (m.optional_int, 1.5),
    (m.string_view, 5),
    (m.string_view, bytearray(b"x")),
    (m.path, 5),
    (m.path, None),
    (m.vector_vector_int, [[1], ["a"]]),
    (m.vector_vector_int, [[1], 2]),
    (m.map_string_vector_int, {"a": [1, "b"]}),
    (m.vector_optional_int, [1, "a"]),
    (m.vector_array_pair, [[(1, True)]]),
])
def test_refused(function, argument):
    with pytest.raises(ArgumentError):
        function(made(argument))


@pytest.mark.parametrize("argument, expected", [
    (["a", "b"], "strings"),
    ((b"x",), "strings"),
    ([1, 2], "ints"),
    ([], "ints"),       # the newest overload takes what both would
    ({"s"}, "strings"),
])
def test_an_element_that_does_not_convert_lets_the_next_overload_try(argument, expected):
    assert m.kind(argument) == expected


def test_an_argument_that_fits_no_overload_lists_them():
    with pytest.raises(ArgumentError) as raised:
        m.kind([1, "a"])
    assert "kind(std::vector<int, std::allocator<int> >)" in str(raised.value)
    assert "kind(std::vector<std::string, std::allocator<std::string > >)" in str(raised.value)


@pytest.mark.parametrize("argument, expected", [
    ({1: 2}, "mapping"),
    ([1], "sequence"),
    ({1: "a"}, None),   # a dict is no sequence, and its values are no ints
])
def test_dicts_and_sequences_go_to_their_overloads(argument, expected):
    if expected is None:
        with pytest.raises(ArgumentError):
            m.keyed(argument)
    else:
        assert m.keyed(argument) == expected


@pytest.mark.parametrize("function, argument", [
    (m.vector_int, [1, 2**31]),
    (m.array_int3, (1, 2, 2**40)),
    (m.map_string_int, {"a": 2**31}),
    (m.map_pair_string, {(1, 2**31): "x"}),
    (m.set_int, {2**33}),
    (m.pair_int_string, (2**31, "a")),
    (m.optional_int, 2**31),
    (m.vector_vector_int, [[1], [2**31]]),
    (m.vector_int, Once(lambda: (x for x in [2**31]))),
])
def test_an_element_too_large_for_its_type_is_an_overflow_error(function, argument):
    with pytest.raises(OverflowError) as raised:
        function(made(argument))
    assert str(raised.value) == POSITIVE


def test_an_int_too_large_is_taken_by_the_overload_in_front():
    # As for a scalar parameter: the check takes any int, the conversion then overflows.
    with pytest.raises(OverflowError):
        m.kind([2**40])


@pytest.mark.parametrize("function, argument, expected", [
    (m.variant_int_double_string, 1, (0, 1)),
    (m.variant_int_double_string, True, (0, 1)),
    (m.variant_int_double_string, 1.5, (1, 1.5)),
    (m.variant_int_double_string, "s", (2, "s")),
    (m.variant_int_double_string, b"b", (2, "b")),
    (m.variant_double_int, 1, (0, 1.0)),        # the first alternative that converts
    (m.variant_double_int, 2.5, (0, 2.5)),
    (m.variant_bool_int, 7, (0, True)),
    (m.variant_bool_int, None, (0, False)),
    (m.variant_none_int, None, (0, None)),
    (m.variant_none_int, 3, (1, 3)),
    (m.variant_vectors, [1], (0, [1])),
    (m.variant_vectors, ["a"], (1, ["a"])),     # an element refuses the first alternative
    (m.variant_vectors, [], (0, [])),
])
def test_variant_holds_the_first_alternative_that_converts(function, argument, expected):
    result = function(argument)
    assert result == expected
    assert type(result[1]) is type(expected[1])


@pytest.mark.parametrize("function, argument", [
    (m.variant_int_double_string, None),
    (m.variant_int_double_string, [1]),
    (m.variant_none_int, "x"),
    (m.variant_vectors, [1, "a"]),
])
def test_variant_refuses_what_no_alternative_takes(function, argument):
    with pytest.raises(ArgumentError):
        function(argument)


class Place(os.PathLike):
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("argument, native", [
    ("a/b.txt", b"a/b.txt"),
    (b"/tmp/x", b"/tmp/x"),
    (pathlib.Path("/etc") / "hosts", b"/etc/hosts"),
    (pathlib.PurePosixPath("rel"), b"rel"),
    (Place("here"), b"here"),
    (Place(b"bytes"), b"bytes"),
    ("\u00e9", "\u00e9".encode()),
    (b"\xff.bin", b"\xff.bin"),                  # not UTF-8
    (os.fsdecode(b"\xfe"), b"\xfe"),             # its surrogate-escaped str
])
def test_paths_are_read_as_the_file_system_reads_them(argument, native):
    assert m.path_bytes(argument) == native
    result = m.path(argument)
    assert type(result) is type(pathlib.Path())
    assert os.fsencode(result) == native


def test_path_results_are_pathlib_paths():
    assert m.path_parent("/usr/lib/x") == pathlib.Path("/usr/lib")
    assert "-> Path" in m.path.__doc__


def test_a_path_like_that_raises_is_refused():
    class Broken(os.PathLike):
        def __fspath__(self):
            raise RuntimeError("no path")
    with pytest.raises(ArgumentError):
        m.path(Broken())


def test_string_view_text_without_utf8_raises_as_std_string_does():
    with pytest.raises(UnicodeEncodeError):
        m.string_view("\ud800")


@pytest.mark.parametrize("text", ["", "abc", "h\u00e9llo \U0001f600", "a\0b"])
def test_string_view_sees_the_utf8_bytes(text):
    assert m.string_view_size(text) == len(text.encode())


@pytest.mark.parametrize("function, parameter, result", [
    (m.vector_int, "(list)", "-> list"),
    (m.array_int3, "(list)", "-> list"),
    (m.map_string_int, "(dict)", "-> dict"),
    (m.set_int, "(set)", "-> set"),
    (m.pair_int_string, "(tuple)", "-> tuple"),
    (m.optional_int, "(int)", "-> int"),
    (m.string_view, "(str)", "-> str"),
    (m.variant_vectors, "(list)", "-> tuple"),
    (m.path, "(str)", "-> Path"),
    (m.make_adder, "(int)", "-> object"),
])
def test_signatures_name_python_types(function, parameter, result):
    first_line = function.__doc__.strip().splitlines()[0]
    assert parameter in first_line
    assert first_line.endswith(result + " :")


def test_container_defaults_convert_when_bound():
    assert m.total() == 6
    assert m.total([4]) == 4
    assert "=[1, 2, 3]" in m.total.__doc__


@pytest.mark.parametrize("argument, expected", [
    ([1, 2], [1, 2]),
    (Once(lambda: (x for x in [3])), [3]),
    ([1, "a"], None),
    ("12", None),
])
def test_extract_converts_as_a_parameter_does(argument, expected):
    assert m.extract_ints(made(argument)) == expected


@pytest.mark.parametrize("argument, target, message", [
    ([1, "a"], "vector", "item 1, a Python str, does not convert to C++ type int (the element "
                         "type of std::vector<int, std::allocator<int> >)"),
    ("ab", "vector", "a Python str does not convert to C++ type std::vector<int, "
                     "std::allocator<int> >: it needs an iterable that is not a str, bytes or dict"),
    ([1, 2, 3], "array", "3 items do not convert to C++ type std::array<int, 2ul>: it needs 2"),
    ({"a": "b"}, "map", "the value of the key 'a', a Python str, does not convert to C++ type int"),
    ({1: 2}, "map", "the key 1, a Python int, does not convert to C++ type std::string"),
    ([("a", 1)], "map", "a Python list does not convert to C++ type std::map<"),
    ((1, 2), "tuple", "item 1, a Python int, does not convert to C++ type std::string "
                      "(element 1 of std::tuple<int, std::string >)"),
    ((1,), "tuple", "1 items do not convert to C++ type std::tuple<int, std::string >: it needs 2"),
    ([1], "variant", "a Python list converts to none of the alternatives of C++ type "
                     "std::variant<int, std::string >"),
    (5, "path", "a Python int does not convert to C++ type std::filesystem::path: it needs a "
                "str, bytes or os.PathLike"),
    (5, "function", "a Python int does not convert to C++ type std::function<void ()>: it needs "
                    "a callable or None"),
    (5, "string_view", "a Python int does not convert to C++ type std::string_view: it needs a "
                       "str or bytes"),
])
def test_extract_says_why_an_object_does_not_convert(argument, target, message):
    with pytest.raises(TypeError) as raised:
        m.extract_or_raise(argument, target)
    assert str(raised.value).startswith(message)


# --- exposed classes in containers ----------------------------------------------------------

def test_containers_of_an_exposed_class_copy_its_objects():
    points = [m.Point(1, 2), m.Point(3, 4)]
    moved = m.shifted(points, 10)
    assert [(p.x, p.y) for p in moved] == [(11, 2), (13, 4)]
    assert [(p.x, p.y) for p in points] == [(1, 2), (3, 4)]
    assert all(type(p) is m.Point for p in moved)
    by_name = m.points_by_name({"o": points[0]})
    assert by_name["o"] is not points[0] and (by_name["o"].x, by_name["o"].y) == (1, 2)


def test_an_element_that_is_not_an_instance_is_refused():
    with pytest.raises(ArgumentError):
        m.shifted([m.Point(1, 2), (3, 4)], 1)


def test_shared_pointer_elements_give_back_the_same_objects(refcount):
    points = [m.Point(1, 2), m.Point(3, 4)]
    before = [refcount(p) for p in points]
    result = m.shared_points(points)
    assert result[0] is points[0] and result[1] is points[1]
    del result
    assert [refcount(p) for p in points] == before


def test_container_members_are_read_and_written_as_copies():
    polygon = m.Polygon()
    polygon.corners = [m.Point(0, 0), m.Point(1, 0)]
    polygon.tags = {"red": 1}
    corners = polygon.corners
    corners.append(m.Point(9, 9))
    polygon.tags["blue"] = 2
    assert len(polygon.corners) == 2
    assert polygon.tags == {"red": 1}


# --- reference counts ---------------------------------------------------------------------

@pytest.mark.parametrize("function, make", [
    (m.vector_string, lambda item: [item, item]),
    (m.vector_string, lambda item: (item,)),
    (m.vector_string, lambda item: {item}),
    (m.vector_string, lambda item: iter([item])),
    (m.map_string_vector_int, lambda item: {item: [1]}),
    (m.map_string_vector_int, lambda item: Table(**{item: [1]})),
    (m.tuple_vector_set, lambda item: ([item], [])),
    (m.vector_object, lambda item: [item]),
    (m.variant_vectors, lambda item: [item]),
    (m.views_copied, lambda item: [item, item]),
    (m.paired_views_copied, lambda item: [1, {item: item}]),
])
def test_conversions_keep_no_reference_to_the_items(function, make, refcount):
    item = "an item of a container"
    before = refcount(item)
    for _ in range(3):
        function(make(item))
    assert refcount(item) == before


def test_refused_conversions_keep_no_reference_to_the_items(refcount):
    item = "an item that is no int"
    before = refcount(item)
    for argument in ([1, item], {item: 1}, (1, item), {item}):
        with pytest.raises(ArgumentError):
            m.vector_vector_int([argument])
    del argument
    assert refcount(item) == before


def test_object_elements_are_the_objects_themselves():
    items = [object(), object()]
    result = m.vector_object(items)
    assert result[0] is items[0] and result[1] is items[1]


# --- containers changed while their items convert ------------------------------------------

def fresh(n):
    """A str made at run time: nothing but what it is put into holds it."""
    return "item %d " % n * 8


class Meddling(int):
    """An int whose truth, asked by a conversion to bool, first empties its target (a list or a
    dict) or, with `refill`, puts as many new items in place of the old ones (in a dict, one new
    key for each old one it deletes)."""
    def __new__(cls, target, refill=False):
        self = super().__new__(cls, 1)
        self.target, self.refill = target, refill
        return self

    def __bool__(self):
        old = list(self.target)
        if isinstance(self.target, dict):
            for n, key in enumerate(old):
                del self.target[key]
                if self.refill:
                    self.target[fresh(100 + n)] = 0
        else:
            self.target.clear()
            if self.refill:
                self.target.extend(fresh(100 + n) for n in range(len(old)))
        return True


def filled(target, *items):
    target.extend(items)
    return target


LIST_CHANGED = "list changed size during iteration"
DICT_CHANGED = "dictionary changed size during iteration"


@pytest.mark.parametrize("function, make, message", [
    (m.vector_bool, lambda c: filled(c, Meddling(c), Meddling(c)), LIST_CHANGED),
    (m.pair_bool_int, lambda c: filled(c, Meddling(c), 2), LIST_CHANGED),
    (m.vector_pair_view_bool, lambda c: filled(c, (fresh(0), True), (fresh(1), Meddling(c))),
     LIST_CHANGED),
    (m.map_string_bool, lambda d: d.update(a=Meddling(d), b=2) or d, DICT_CHANGED),
    # The key's conversion drops the value, a float that only the dict holds, before it converts.
    (m.map_bool_double, lambda d: d.update({Meddling(d): float("2.5")}) or d, DICT_CHANGED),
    # As many keys, but new ones: more pairs come than the dict had.
    (m.map_string_bool, lambda d: d.update(a=Meddling(d, True), b=2) or d,
     "dictionary keys changed during iteration"),
])
def test_a_container_that_changes_while_its_items_convert_raises(function, make, message):
    argument = make({} if message != LIST_CHANGED else [])
    with pytest.raises(RuntimeError) as raised:
        function(argument)
    assert str(raised.value) == message


class Half(float):
    """A float subclass: converted by its own __float__, not read in place."""
    def __float__(self):
        return super().__float__() / 2


@pytest.mark.parametrize("function, argument, expected", [
    # Items read in place around one that goes through the registry, in the middle and at the
    # ends, of a list and of a tuple.
    (m.vector_double, [1.5, 2, Half(7.0), 4.0, 5], [1.5, 2.0, 3.5, 4.0, 5.0]),
    (m.vector_double, (Half(1.0), 2.5), [0.5, 2.5]),
    (m.vector_double, [0.25, Half(3.0)], [0.25, 1.5]),
    (m.vector_int, [1, Meddling([]), 3], [1, 1, 3]),
    (m.deque_double, [Half(2.0), 1.0], [1.0, 1.0]),
])
def test_items_of_other_kinds_among_plain_ones_convert_each_its_own_way(function, argument,
                                                                        expected):
    assert function(argument) == expected


class Fickle(os.PathLike):
    """A path-like whose file system form is a str when first asked, and then no path; the third
    ask also empties the list it is in."""
    def __init__(self, items):
        self.items, self.asked = items, 0

    def __fspath__(self):
        self.asked += 1
        if self.asked == 3:
            self.items.clear()
        return "p" if self.asked == 1 else 5


def test_an_item_gone_while_its_refusal_is_written_is_named_safely():
    # Chosen on its first form, refused on its second; the third, asked for the message, takes
    # the item from the list.
    items = []
    items.append(Fickle(items))
    with pytest.raises(TypeError) as raised:
        m.vector_path(items)
    assert str(raised.value).startswith(
        "item 0, a Python object, does not convert to C++ type std::filesystem::")


@pytest.mark.parametrize("kind", [set, collections.deque])
def test_other_iterables_convert_as_they_were_read_first(kind):
    # A set, a deque or any other iterable but a list or tuple is read into a tuple before its
    # items convert: what an item's conversion does to it changes nothing.
    argument = kind()
    (argument.update if kind is set else argument.extend)([Meddling(argument), 2])
    assert m.vector_bool(argument) == [True, True]
    assert not argument


@pytest.mark.parametrize("function, make, expected", [
    (m.views_then_flag, lambda c: filled(c, fresh(0), fresh(1), Meddling(c, True)),
     [fresh(0), fresh(1), True]),
    (m.map_views_then_flag, lambda d: d.update({fresh(0): 0, fresh(1): Meddling(d, True)}) or d,
     {fresh(0): False, fresh(1): True}),
    (m.pair_view_then_flag, lambda c: filled(c, fresh(0), Meddling(c, True)), (fresh(0), True)),
    (m.nested_views_then_flag, lambda c: filled(c, [fresh(0), fresh(1)], Meddling(c, True)),
     [[fresh(0), fresh(1)], True]),
    (m.optional_view_then_flag, lambda c: filled(c, None, fresh(1), Meddling(c, True)),
     [None, fresh(1), True]),
    (m.points_then_flag, lambda c: filled(c, m.Point(3, 0), m.Point(4, 0), Meddling(c, True)),
     [3, 4, True]),
])
def test_what_elements_refer_to_lives_as_long_as_they_do(function, make, expected):
    # A later item's conversion puts new items in place of all the old ones: the views of the old
    # ones' text and the pointers to their C++ objects must still be good when the function
    # reads them. The container converts as it was when its conversion began.
    argument = make(type(expected)() if isinstance(expected, dict) else [])
    assert function(argument) == expected
    assert len(argument) == len(expected) and fresh(100) in argument


# --- callables ------------------------------------------------------------------------------

def test_python_callables_become_functions():
    assert m.call_int(lambda x: x * 2, 21) == 42
    assert m.call_vector(lambda v: v + [len(v)], (7, 8)) == [7, 8, 2]
    calls = []
    m.call_void(lambda: calls.append(1))
    assert calls == [1]
    moved = m.call_point(lambda p: m.Point(p.x + 1, p.y), m.Point(1, 2))
    assert (moved.x, moved.y) == (2, 2)


def test_callable_objects_and_classes_are_callables():
    class Doubler:
        def __call__(self, x):
            return 2 * x
    assert m.call_int(Doubler(), 4) == 8
    assert m.call_int(int, 4) == 4


def test_what_is_not_callable_is_refused():
    with pytest.raises(ArgumentError):
        m.call_int(5, 1)


def test_none_is_an_empty_function():
    assert m.is_empty(None) is True
    assert m.is_empty(lambda: None) is False
    with pytest.raises(RuntimeError, match="bad_function_call"):
        m.call_void(None)


def test_a_callable_that_raises_passes_its_exception_to_the_caller():
    def fail(x):
        raise KeyError(x)
    with pytest.raises(KeyError):
        m.call_int(fail, 3)


@pytest.mark.parametrize("callable_, message", [
    (lambda x: "text", "the Python callable <lambda> returned an object of type str, which does "
                       "not convert to the C++ result type int"),
    (lambda x: 2**40, None),
])
def test_a_result_that_does_not_convert_is_a_type_error(callable_, message):
    if message is None:
        with pytest.raises(OverflowError, match=POSITIVE):
            m.call_int(callable_, 1)
    else:
        with pytest.raises(TypeError) as raised:
            m.call_int(callable_, 1)
        assert str(raised.value) == message


def test_a_stored_function_keeps_its_callable(refcount):
    def add_one(x):
        return x + 1
    before = refcount(add_one)
    m.store(add_one)
    assert refcount(add_one) == before + 1
    assert m.call_stored(1) == 2
    m.clear_stored()
    assert refcount(add_one) == before


def test_calls_take_no_reference_for_good(refcount):
    def identity(x):
        return x
    before = refcount(identity)
    for _ in range(3):
        m.call_int(identity, 1)
        m.is_empty(identity)
    assert refcount(identity) == before


def test_a_function_from_python_goes_back_as_the_same_object(refcount):
    def identity(x):
        return x
    before = refcount(identity)
    assert m.echo_function(identity) is identity
    assert refcount(identity) == before


def test_functions_made_in_cpp_become_callables():
    add3 = m.make_adder(3)
    assert callable(add3)
    assert add3(4) == 7
    assert m.call_int(add3, 10) == 13       # and back into C++, through Python
    assert m.empty_function() is None
    with pytest.raises(ArgumentError):
        add3("x")


def test_a_callable_made_in_cpp_owns_the_function():
    before = m.destroyed()
    tracked = m.make_tracked()
    assert tracked() == 42
    assert m.destroyed() == before
    del tracked
    gc.collect()
    assert m.destroyed() == before + 1


def test_functions_run_on_other_cpp_threads():
    seen = []

    def record(x):
        seen.append(threading.get_ident())
        return x + 1
    assert m.call_on_thread(record, 41) == "value 42"
    assert seen and seen[0] != threading.get_ident()


def test_functions_run_without_the_lock_take_it():
    assert m.call_unlocked(lambda x: -x, 5) == -5


def test_values_taken_by_value_without_the_lock(refcount):
    def double(x):
        return 2 * x
    before = refcount(double)
    assert m.call_unlocked_by_value(double, [(1, "ab"), (2, "c")], {"x": 10}) == 2 + 2 + 4 + 1 + 10
    assert m.call_unlocked_by_value(double, [], None) == 0
    assert refcount(double) == before


def test_copies_made_and_dropped_on_other_threads_balance_the_count(refcount):
    def identity(x):
        return x
    before = refcount(identity)
    assert m.copies_on_threads(identity, 8) == sum(range(8))
    assert refcount(identity) == before


def test_a_function_released_on_another_thread_releases_its_callable(refcount):
    def identity(x):
        return x
    before = refcount(identity)
    m.store(identity)
    m.release_stored_on_thread()
    assert refcount(identity) == before


@pytest.mark.parametrize("callable_, exception", [
    (lambda x: 1 // 0, ZeroDivisionError),
    (lambda x: "text", TypeError),
])
def test_errors_on_a_thread_without_python_go_to_the_unraisable_hook(callable_, exception):
    reported = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = reported.append
    try:
        assert m.call_on_thread(callable_, 1) == "error_already_set"
    finally:
        sys.unraisablehook = old_hook
    assert [r.exc_type for r in reported] == [exception]
    assert reported[0].object is callable_


def test_python_threads_call_in_parallel():
    results = []

    def work(n):
        results.append(m.call_on_thread(lambda x: x * 2, n))
    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(results) == sorted(f"value {2 * n}" for n in range(8))
