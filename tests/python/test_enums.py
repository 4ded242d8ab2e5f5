"""C++ enumerations exposed with enum_ (tests/modules/enums.cpp): the value objects and their
classes, export into the scope, conversions both ways for underlying types of every width, the
extremes of a C++ long, pickling and copying, documentation and the errors of binding."""
import copy
import gc
import pickle
import sys
import types

import pytest

import enums as m
from enums import colors

Color = colors.Color
Level = m.ordered.Level
ArgumentError = type(pytest.raises(TypeError, m.echo_I8, 1).value)

LONG_MIN, LONG_MAX = -2**63, 2**63 - 1


# --- the value objects ------------------------------------------------------------------------

def test_the_colours_example():
    assert isinstance(Color.red, int) and type(Color.red) is Color
    assert Color.red == 1 and Color.green == 2
    assert Color.values == {1: Color.red, 2: Color.green}
    assert Color.values[1] is Color.red and Color.values[2] is Color.green
    assert Color.names == {"red": Color.red, "green": Color.green}
    assert Color.names["red"] is Color.red and Color.names["green"] is Color.green
    assert (repr(Color.red), str(Color.green)) == ("colors.Color.red", "green")
    assert (Color.red.name, Color.green.name) == ("red", "green")
    assert (Color.__module__, Color.__name__, Color.__doc__) == ("colors", "Color",
                                                                 "Colours of the palette.")
    base = Color.__bases__[0]
    assert Color.__bases__ == (base,) and base.__bases__ == (int,)
    assert (base.__module__, base.__name__) == ("Corvane.Python", "enum")


def test_a_cpp_value_without_a_name_is_a_new_unnamed_value():
    assert colors.color_of(2) is Color.green
    seven = colors.color_of(7)
    assert type(seven) is Color and seven == 7
    assert (repr(seven), str(seven)) == ("colors.Color(7)", "7")
    with pytest.raises(AttributeError):
        seven.name
    assert colors.color_of(7) is not seven
    made = Color(1)                          # the class makes new unnamed values
    assert made == 1 and made is not Color.red and str(made) == "1"


@pytest.mark.parametrize("name", ["name", "real", "bit_length", "plain"])
def test_enumerators_named_like_inherited_attributes_keep_both(name):
    value = getattr(m.Field, name)
    assert type(value) is m.Field and (value.name, str(value)) == (name, name)
    assert m.Field.names[name] is value and m.Field.values[int(value)] is value
    assert m.echo_Field(value) is value
    assert value.real == int(value) and value.bit_length() == int(value).bit_length()
    assert type(value.real) is int


def test_the_tables_of_a_class_with_enumerators_named_like_attributes():
    assert m.Field.names == {"name": 1, "real": 2, "bit_length": 3, "plain": 4}
    assert [v.name for v in m.Field.values.values()] == ["name", "real", "bit_length", "plain"]
    assert m.Field(5).real == 5                     # an unnamed value inherits them too
    with pytest.raises(AttributeError):
        m.Field(5).name


def test_export_copies_the_named_values_into_the_scope_in_order():
    names = list(vars(colors))
    at = names.index("Color")
    assert names[at:at + 3] == ["Color", "red", "green"]
    assert colors.red is Color.red and colors.green is Color.green
    names = list(vars(m.ordered))
    assert names[names.index("Level"):] == ["Level", "high", "low", "bottom", "mid"]
    assert not hasattr(m, "lo")               # values of enumerations not exported stay inside


def test_two_names_for_one_int_are_two_objects():
    assert Level.low == Level.bottom == 1 and Level.low is not Level.bottom
    assert Level.values[1] is Level.bottom   # the one added last
    assert Level.names["low"] is Level.low and Level.names["bottom"] is Level.bottom
    assert list(Level.names) == ["high", "low", "bottom", "mid"]


def test_values_are_ints():
    assert Color.red + 1 == 2 and type(Color.red + 1) is int
    assert Color.green * 3 == 6 and -Color.red == -1 and Color.green > Color.red
    assert hash(Color.red) == hash(1) and {1: "one"}[Color.red] == "one"
    assert not m.I8.zero and m.I8.hi
    assert (m.Plain.first, m.Plain.second) == (0, 5)


def test_values_have_no_dict_and_a_read_only_name():
    assert not hasattr(Color.red, "__dict__")
    with pytest.raises(AttributeError):
        Color.red.colour = "scarlet"
    with pytest.raises(AttributeError):
        Color.red.name = "blue"
    assert Color.red.name == "red"


def test_python_subclasses_of_an_enumeration():
    class Tinted(m.I8):
        pass

    tinted = Tinted(3)
    tinted.shade = "light"                   # a subclass has a dict
    assert (tinted, tinted.shade, repr(tinted)) == (3, "light", f"{__name__}.Tinted(3)")
    back = m.echo_I8(tinted)                 # converts, and comes back as a new I8
    assert type(back) is m.I8 and back == 3
    assert m.echo_I8(Tinted(127)) is m.I8.hi


# --- integers that do not fit a C++ long ------------------------------------------------------

@pytest.mark.parametrize("n", [LONG_MIN, LONG_MAX, 2**62, -(2**62), 2**60, 0, -1])
def test_the_class_holds_every_long_clear_of_the_name(n):
    value = m.Wide(n)
    assert int(value) == n and value + 0 == n
    assert (repr(value), str(value)) == (f"enums.Wide({n})", str(n))
    with pytest.raises(AttributeError):
        value.name
    converted = m.wide_of(n)
    assert type(converted) is m.Wide and converted == n
    assert m.echo_Wide(value) == n


@pytest.mark.parametrize("name, n", [("lowest", LONG_MIN), ("highest", LONG_MAX),
                                     ("big", 2**62), ("small", -(2**62))])
def test_named_values_at_the_extremes_keep_their_digits_and_name(name, n):
    value = getattr(m.Wide, name)
    assert (int(value), value.name, repr(value), str(value)) == (n, name, f"enums.Wide.{name}",
                                                                 name)
    assert m.Wide.values[n] is value
    assert m.wide_of(n) is value and m.echo_Wide(value) is value and m.echo_Wide_ref(value) is value


class WideSubclass(m.Wide):
    pass


@pytest.mark.parametrize("make", [
    m.Wide,
    lambda n: m.Wide(str(n)),
    lambda n: m.Wide.from_bytes(n.to_bytes(16, "big", signed=True), "big", signed=True),
    WideSubclass,
    lambda n: m.Wide.__new__(m.Wide, n),
], ids=["int", "text", "from_bytes", "subclass", "__new__"])
@pytest.mark.parametrize("n", [2**100, LONG_MAX + 1, LONG_MIN - 1, -(2**100)])
def test_integers_beyond_a_long_are_refused(make, n):
    with pytest.raises(OverflowError):
        make(n)


def test_the_int_constructor_cannot_be_used_to_bypass_the_check():
    with pytest.raises(TypeError, match=r"int\.__new__\(Wide\) is not safe"):
        int.__new__(m.Wide, 2**100)


@pytest.mark.process_state  # binds an enumeration at each call
def test_cpp_values_that_do_not_fit_a_long_are_refused():
    with pytest.raises(OverflowError) as info:
        m.u64_huge()
    assert str(info.value) == "the widths::U64 value 18446744073709551615 does not fit a C++ long"
    with pytest.raises(OverflowError) as info:
        m.bind_huge()
    assert str(info.value) == "Huge.huge = 18446744073709551615 does not fit a C++ long"


# --- conversions ------------------------------------------------------------------------------

WIDTHS = [("I8", -2**7, 2**7 - 1), ("U8", 0, 2**8 - 1), ("I16", -2**15, 2**15 - 1),
          ("U32", 0, 2**32 - 1), ("I64", LONG_MIN, LONG_MAX), ("U64", 0, LONG_MAX)]


@pytest.mark.parametrize("name, lo, hi", WIDTHS)
def test_values_at_the_limits_of_each_underlying_type_convert_both_ways(name, lo, hi):
    enum = getattr(m, name)
    echoes = getattr(m, f"echo_{name}"), getattr(m, f"echo_{name}_ref")
    assert (enum.lo, enum.hi) == (lo, hi)
    for echo in echoes:
        assert echo(enum.lo) is enum.lo and echo(enum.hi) is enum.hi
        unnamed = enum(hi - 1)
        back = echo(unnamed)
        assert type(back) is enum and back == hi - 1 and back is not unnamed


OUT_OF_RANGE = [("I8", 2**7, "positive"), ("I8", -2**7 - 1, "negative"), ("U8", 2**8, "positive"),
                ("U8", -1, "negative"), ("I16", -2**15 - 1, "negative"),
                ("U32", 2**32, "positive"), ("U64", -1, "negative"), ("Plain", -1, "negative")]


@pytest.mark.parametrize("name, n, side", OUT_OF_RANGE)
def test_an_instance_outside_the_underlying_range_overflows(name, n, side):
    for echo in getattr(m, f"echo_{name}"), getattr(m, f"echo_{name}_ref"):
        with pytest.raises(OverflowError, match=f"^bad numeric conversion: {side} overflow$"):
            echo(getattr(m, name)(n))


@pytest.mark.parametrize("name, cpp_name", [
    ("I8", "widths::I8"), ("U64", "widths::U64"), ("Plain", "misc::Plain"), ("Wide", "misc::Wide"),
])
@pytest.mark.parametrize("argument", [0, 1, True, 1.0, "lo", None])
def test_only_instances_of_the_class_convert(name, cpp_name, argument):
    for suffix in "", "_ref":
        with pytest.raises(ArgumentError) as info:
            getattr(m, f"echo_{name}{suffix}")(argument)
        assert str(info.value) == (f"Python argument types in\n    enums.echo_{name}{suffix}("
                                   f"{type(argument).__name__})\ndid not match C++ signature:\n"
                                   f"    echo_{name}{suffix}({cpp_name})")


def test_a_value_of_another_enumeration_does_not_convert():
    with pytest.raises(ArgumentError):
        m.echo_U8(m.I8.lo)
    with pytest.raises(ArgumentError):
        colors.is_red(m.Plain.first)
    assert colors.is_red(Color.red) and not colors.is_red(Color.green)
    assert colors.int_of(Color.green) == 2 and colors.int_of(colors.color_of(9)) == 9


def test_data_members_and_reference_results_are_values():
    pen = colors.Pen()
    assert pen.color is Color.green and pen.default_color is Color.green
    pen.color = Color.red
    assert pen.color is Color.red
    assert pen.recolor(Color.green) is Color.green and pen.color is Color.green
    with pytest.raises(ArgumentError):
        pen.color = 1
    with pytest.raises(AttributeError):
        pen.default_color = Color.red


def test_a_plain_enumeration_converts_both_ways():
    assert m.plain_of(5) is m.Plain.second and m.echo_Plain(m.Plain.first) is m.Plain.first
    assert m.echo_Plain_ref(m.Plain(3)) == 3


def test_conversions_keep_reference_counts(refcount):
    named, cls = m.I8.hi, m.I8
    before = refcount(named), refcount(cls)
    for _ in range(100):
        m.echo_I8(named)
        m.echo_I8_ref(named)
        m.echo_I8(m.I8(5))                    # an unnamed value there and back: two objects
        m.I8(6)
    assert (refcount(named), refcount(cls)) == before


def test_conversion_to_python_follows_the_values_dictionary():
    M, one = m.Mutable, m.Mutable.one
    assert m.mutable_of(1) is one and m.mutable_of(1) is one
    try:
        other = M(1)
        M.values[1] = other                  # a changed entry
        assert m.mutable_of(1) is other
        del M.values[1]                      # none
        fresh = m.mutable_of(1)
        assert type(fresh) is M and fresh == 1 and fresh is not one and fresh is not other
        M.values[1] = None                   # None counts as none
        assert m.mutable_of(1) is not m.mutable_of(1)
        M.values = {1: other}                # another dictionary
        assert m.mutable_of(1) is other

        class Values(dict):
            def get(self, key, default=None):
                return one
        M.values = Values()                  # a dict subclass answers through its get
        assert m.mutable_of(5) is one
        M.values = [one]
        with pytest.raises(TypeError) as info:
            m.mutable_of(1)
        assert str(info.value) == ("Expecting an object of type dict; got an object of type list "
                                   "instead")
    finally:
        M.values = {1: one}
    assert m.mutable_of(1) is one


@pytest.mark.process_state  # binds an enumeration at each call
def test_the_registered_class_outlives_the_scope_it_was_bound_in():
    scratch = types.ModuleType("scratch")
    m.bind_transient(scratch)
    assert repr(scratch.Transient.only) == "scratch.Transient.only"
    del scratch
    gc.collect()
    value = m.transient()                    # the registration still has the class
    assert (type(value).__name__, value.name, value) == ("Transient", "only", 4)


# --- documentation ----------------------------------------------------------------------------

def test_signatures_show_the_python_name():
    assert colors.int_of.__doc__.split("\n")[1] == "int_of( (Color)arg1) -> int :"
    assert colors.color_of.__doc__.split("\n")[1] == "color_of( (int)arg1) -> Color :"
    assert m.echo_U32_ref.__doc__.split("\n")[1] == "echo_U32_ref( (U32)arg1) -> U32 :"


def test_help_lists_the_values(capsys):
    help(Color)
    out = capsys.readouterr().out
    assert "Colours of the palette." in out
    assert "green = colors.Color.green" in out and "red = colors.Color.red" in out


# --- pickling and copying ---------------------------------------------------------------------

@pytest.fixture
def importable_colors(monkeypatch):
    """The colors submodule where pickle looks for modules."""
    monkeypatch.setitem(sys.modules, "colors", colors)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_named_values_unpickle_as_themselves(protocol, importable_colors):
    for value in Color.red, m.I8.lo, m.Wide.lowest, m.Plain.second, m.U64.hi, m.Field.name:
        assert pickle.loads(pickle.dumps(value, protocol)) is value


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy])
def test_copies_of_named_values_are_the_values_themselves(duplicate):
    for value in Color.red, m.Wide.highest, Level.low, Level.bottom:
        assert duplicate(value) is value
    assert copy.deepcopy([Color.green])[0] is Color.green


@pytest.mark.parametrize("duplicate", [lambda v: pickle.loads(pickle.dumps(v)), copy.copy,
                                       copy.deepcopy])
def test_unnamed_values_copy_as_new_equal_values(duplicate):
    value = m.Wide(2**62 + 1)
    again = duplicate(value)
    assert type(again) is m.Wide and again == value
    with pytest.raises(AttributeError):
        again.name


def test_reduce_names_the_class_and_the_name_or_the_int():
    assert m.I8.lo.__reduce__() == (getattr, (m.I8, "lo"))
    reduced = m.I8(3).__reduce__()
    assert reduced == (m.I8, (3,)) and type(reduced[1][0]) is int


# --- errors of binding ------------------------------------------------------------------------

@pytest.mark.process_state  # binds an enumeration at each call
@pytest.mark.parametrize("bind, name, table", [(m.bind_table_values, "values", "number"),
                                               (m.bind_table_names, "names", "name")])
def test_an_enumerator_named_like_a_table_of_the_class_is_refused(bind, name, table):
    cls = "Table" + name.capitalize()
    with pytest.raises(ValueError) as info:
        bind()
    assert str(info.value) == (f"the enumeration {cls} cannot have a value named '{name}': its "
                               f"class attribute '{name}' is the table of its values by {table}")

def test_binding_without_a_current_scope_fails():
    with pytest.raises(AttributeError, match="^'NoneType' object has no attribute 'Loose'$"):
        m.bind_without_scope()


@pytest.mark.process_state  # adds a value to Late for good
def test_a_class_whose_new_makes_something_else_gets_no_value():
    m.Late.__new__ = lambda cls, n: 5
    try:
        with pytest.raises(TypeError) as info:
            m.add_late_value()
        assert str(info.value) == ("calling the enumeration class Late made an object of type "
                                   "int, not one of its values")
        assert not hasattr(m.Late, "later")
    finally:
        del m.Late.__new__
    m.add_late_value()
    assert (m.Late.later, m.Late.later.name, list(m.Late.names)) == (2, "later",
                                                                      ["first", "later"])
