"""C++ classes exposed with class_ (tests/modules/classes.cpp): construction, methods, data and
properties, operators, holders, inheritance and casts, ownership across the boundary, pickling,
documentation and the errors of class construction."""
import copy
import gc
import pickle
import subprocess
import sys
import textwrap
import weakref

import pytest

import classes as m

ArgumentError = type(pytest.raises(TypeError, m.area_of, 1).value)


@pytest.fixture(autouse=True)
def no_leaked_objects():
    """Every C++ object a test makes is destroyed by the time it ends."""
    m.forget()
    gc.collect()
    before = m.alive()
    yield
    m.forget()
    gc.collect()
    assert m.alive() == before


# --- construction ------------------------------------------------------------------------

def test_constructors_with_keywords_defaults_and_overloads():
    assert m.Circle(2.0).r == 2.0
    assert m.Circle(r=3.0).r == 3.0
    assert m.Circle().r == 1.0              # the second __init__ overload
    assert m.Square(2).area() == 4.0        # an int converts to double
    with pytest.raises(ArgumentError):
        m.Circle("wide")


def test_a_class_given_only_a_name_is_default_constructible():
    assert isinstance(m.Both(), m.Both)
    assert m.Bag().contents == ""


def test_classes_without_a_constructor_refuse_to_be_made():
    with pytest.raises(RuntimeError, match="^This class cannot be instantiated from Python$"):
        m.Shape()


@pytest.mark.parametrize("target", [10**30, "text", None, object()])
def test_init_refuses_objects_that_are_not_instances_of_the_class(target):
    with pytest.raises(TypeError):
        m.Circle.__init__(target, 1.0)
    with pytest.raises(TypeError):
        m.Square.__init__(m.Circle(), 1.0)  # an instance of another exposed class


def test_an_instance_whose_init_never_ran_is_refused_clearly():
    empty = m.Circle.__new__(m.Circle)
    with pytest.raises(TypeError, match="__init__"):
        empty.area()
    with pytest.raises(TypeError, match="__init__"):
        m.area_of(empty)
    del empty
    gc.collect()


@pytest.mark.parametrize("args, how", [
    ((3,), "value 3"),           # the factory returns a Product
    ((), "unique"),              # ... a std::unique_ptr<Product>
    (("shared",), "shared"),     # ... a std::shared_ptr<Product>
])
def test_factory_constructors(args, how):
    made = m.made()
    assert m.Product(*args).how == how
    assert m.made() == made + 1


def test_a_factory_that_returns_null_raises():
    with pytest.raises(TypeError, match="null"):
        m.Product(None)


def test_python_subclasses_construct_through_super():
    class Sized(m.Circle):
        def __init__(self, r):
            super().__init__(r)
            self.label = "sized"

    s = Sized(2.0)
    assert (s.area(), s.label, m.area_of(s)) == (12.0, "sized", 12.0)
    assert isinstance(s, m.Shape)


# --- methods, data, properties -------------------------------------------------------------

def test_methods_with_keywords_and_defaults():
    c = m.Circle(1.0)
    c.scale()
    assert c.r == 2.0
    c.scale(by=0.25)
    assert c.r == 0.5
    assert m.Circle.unit().r == 1.0         # a static method
    assert c.kind() == "circle"             # a virtual called through the base's method


def test_data_members_and_properties():
    c = m.Circle(2.0)
    c.r = 5.0
    assert (c.r, c.diameter, c.id) == (5.0, 10.0, 7)
    c.diameter = 4.0
    assert c.r == 2.0
    with pytest.raises(AttributeError):
        c.id = 1                            # read-only
    with pytest.raises(ArgumentError):
        c.r = "five"


def test_static_properties_and_class_attributes():
    c = m.Circle()
    m.Circle.count = 9
    assert m.Circle.count == 9 and c.count == 9
    m.Circle.count = 3
    assert m.Circle.sides == 0


def test_special_methods_of_the_class_are_bound():
    assert len(m.Box(4)) == 4


@pytest.mark.parametrize("what, raises, message", [
    (lambda: m.Fragile(-1), ValueError, "negative"),      # constructor
    (lambda: m.Fragile(0).value, IndexError, "zero"),     # getter
    (lambda: setattr(m.Fragile(1), "value", 101), ValueError, "too big"),  # setter
])
def test_cpp_exceptions_arrive_translated(what, raises, message):
    with pytest.raises(raises, match=f"^{message}$"):
        what()


def test_an_instance_whose_construction_failed_holds_nothing_and_stays_safe():
    f = m.Fragile.__new__(m.Fragile)
    with pytest.raises(ValueError, match="^negative$"):
        f.__init__(-1)
    with pytest.raises(TypeError, match="holds no C\\+\\+ object"):
        f.value
    f.__init__(5)                           # a later __init__ still works
    assert f.value == 5
    del f
    gc.collect()


def test_an_exception_from_a_destructor_is_reported_as_unraisable():
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = lambda info: seen.append(info.exc_value)
    try:
        f = m.Fragile(13)
        del f
        gc.collect()
    finally:
        sys.unraisablehook = old_hook
    assert [str(e) for e in seen] == ["unlucky destructor"]
    assert isinstance(seen[0], RuntimeError)


# --- operators -------------------------------------------------------------------------------

def test_arithmetic_comparison_reflected_and_unary_operators():
    a, b = m.Circle(1.0), m.Circle(2.0)
    assert (a + b).r == 3.0
    assert (a * 3.0).r == 3.0 and (3.0 * a).r == 3.0
    assert (-b).r == -2.0
    assert a == m.Circle(1.0) and not a == b
    assert a < b and not b < a
    assert 0.5 < a and not 1.5 < a          # double() < self, answered by self's __gt__
    assert (a == "text") is False           # no overload: NotImplemented, then identity
    with pytest.raises(TypeError):
        a + "text"


def test_in_place_operators_change_and_return_the_same_object():
    a = m.Circle(1.0)
    same = a
    a += m.Circle(2.0)
    a *= 2.0
    assert a is same and a.r == 6.0


def test_str_and_repr_use_operator_output():
    assert str(m.Circle(2.5)) == "Circle(2.5)" == repr(m.Circle(2.5))


# --- holders, ownership and results ---------------------------------------------------------

def test_objects_are_destroyed_with_their_instances(refcount):
    alive = m.alive()
    for make in (lambda: m.Circle(1.0), lambda: m.Square(1.0), lambda: m.Box(1)):
        obj = make()
        assert m.alive() == alive + 1
        assert refcount(obj) == 3           # the name, count's parameter, getrefcount's
        ref = weakref.ref(obj)
        del obj
        assert ref() is None
        assert m.alive() == alive


def test_instances_with_cycles_through_dicts_and_bound_methods_are_collected():
    alive = m.alive()
    c = m.Circle(1.0)
    c.me = c
    c.bound = c.scale
    del c
    gc.collect()
    assert m.alive() == alive


def test_references_pointers_and_values_reach_the_held_object():
    c = m.Circle(2.0)
    m.scale_circle(c, 2.0)                  # Circle&: the held object changes
    assert c.r == 4.0
    assert m.kind_of_pointer(c) == "circle" and m.kind_of_pointer(None) == "none"
    copy_ = m.copy_circle(c)                # by value: a new instance with a copy
    assert copy_.r == 4.0 and copy_ is not c
    copy_.r = 1.0
    assert c.r == 4.0


def test_a_shared_ptr_from_python_keeps_its_instance_alive_and_comes_back_as_it(refcount):
    c = m.Circle(3.0)
    before = refcount(c)
    m.keep(c)
    assert refcount(c) == before + 1
    assert m.kept() is c
    ref = weakref.ref(c)
    del c
    gc.collect()
    assert ref() is not None                # C++ still holds it
    m.forget()
    gc.collect()
    assert ref() is None


def test_shared_ptr_parameters_work_for_every_holder():
    assert m.take_box(m.Box(5)) == 5        # held through a unique_ptr
    s = m.Square(2.0)                       # held by value
    m.keep(s)
    assert m.kept() is s


def test_smart_pointer_results_become_instances_of_the_most_derived_class():
    sq = m.new_square(3.0)                  # std::shared_ptr<Shape> holding a Square
    assert type(sq) is m.Square and sq.side == 3.0
    ci = m.new_circle(2.0)                  # std::unique_ptr<Shape> holding a Circle
    assert type(ci) is m.Circle and ci.r == 2.0
    assert m.no_shape() is None
    m.keep(sq)                              # a shared_ptr made from an instance
    assert m.kept() is sq


def test_a_result_is_copied_into_a_new_instance_of_its_class():
    assert type(m.copy_shy(False)) is m.CopyShy


def test_an_exception_from_the_copy_of_a_result_is_translated():
    with pytest.raises(IndexError, match="^no copy of a CopyShy$"):
        m.copy_shy(True)                    # std::out_of_range, as every C++ exception is


# --- inheritance and casts --------------------------------------------------------------------

def test_derived_instances_pass_where_bases_are_expected():
    assert m.area_of(m.Circle(1.0)) == 3.0
    assert m.area_of(m.Square(2.0)) == 4.0
    with pytest.raises(ArgumentError):
        m.area_of(m.Box(1))


def test_multiple_inheritance_adjusts_pointers():
    b = m.Both()
    assert m.right_of(b) == 20
    assert m.right_address_is_adjusted(b, b)
    assert (b.left, b.right, b.both) == (1, 20, 3)


def test_cross_cast_through_the_dynamic_type():
    left = m.both_as_left()                 # std::shared_ptr<Left> to a Both
    assert type(left) is m.Both
    assert m.right_of(left) == 20           # Left -> Both -> Right


def test_diamond_without_shared_bases_finds_the_first_base_path():
    assert m.tag_of(m.D()) == 1             # the A inside B1, the first declared base


def test_a_base_that_was_never_exposed_is_an_error():
    with pytest.raises(RuntimeError) as info:
        m.expose_orphan()
    assert str(info.value) == ("extension class wrapper for base class layout::Unexposed "
                               "has not been created yet")


# --- pickling -----------------------------------------------------------------------------

@pytest.mark.parametrize("roundtrip", [
    lambda o: pickle.loads(pickle.dumps(o)),
    copy.deepcopy,
])
def test_pickling_round_trips(roundtrip):
    p = roundtrip(m.Point(1.5, -2.0))
    assert (type(p), p.x, p.y) == (m.Point, 1.5, -2.0)
    bag = m.Bag()
    bag.contents = "apples"
    bag.note = "kept in __dict__"
    again = roundtrip(bag)
    assert (again.contents, again.note) == ("apples", "kept in __dict__")
    assert type(roundtrip(m.Plain())) is m.Plain


def test_reduce_of_each_kind_of_class():
    p = m.Point(1.0, 2.0)
    assert p.__reduce__()[:2] == (m.Point, (1.0, 2.0))
    plain = m.Plain()
    assert plain.__reduce__()[:2] == (m.Plain, ())
    plain.extra = 1
    assert pickle.loads(pickle.dumps(plain)).extra == 1   # the interpreter's own __getstate__

    class Unmanaged(m.Point):               # a __getstate__ of its own, and attributes
        def __getstate__(self):
            return None
    unmanaged = Unmanaged(1.0, 2.0)
    unmanaged.extra = 1
    with pytest.raises(RuntimeError) as info:
        pickle.dumps(unmanaged)
    assert str(info.value) == (
        'Incomplete pickle support (__getstate_manages_dict__ not set): "test_classes.'
        'test_reduce_of_each_kind_of_class.<locals>.Unmanaged" instances have attributes in '
        "their __dict__, which their __getstate__ is not known to include; a getstate that "
        "includes the __dict__ says so with static constexpr bool getstate_manages_dict = true "
        "in the pickle suite (the class attribute __getstate_manages_dict__)")


def test_a_suite_without_getstate_pickles_the_instance_dict():
    p = m.Point(1.0, 2.0)                   # getinitargs only: object's __getstate__ is no state
    assert p.__reduce__() == (m.Point, (1.0, 2.0))
    p.label = "corner"
    reduced = p.__reduce__()
    assert reduced[:2] == (m.Point, (1.0, 2.0)) and reduced[2] is p.__dict__
    again = pickle.loads(pickle.dumps(p))
    assert (again.x, again.y, again.label) == (1.0, 2.0, "corner")


def test_classes_without_pickling_refuse_with_their_dotted_name():
    with pytest.raises(RuntimeError) as info:
        pickle.dumps(m.Closed())
    assert str(info.value).startswith('Pickling of "classes.Closed" instances is not enabled (')
    assert m.Closed.__reduce__ is m.Plain.__reduce__   # one function for every class


# --- documentation ------------------------------------------------------------------------

def test_help_shows_the_class_methods_and_properties(capsys):
    help(m.Circle)
    out = capsys.readouterr().out
    assert "A circle." in out
    assert "scale( (Circle)arg1 [, (float)by=2.0]) -> None" in out
    assert "__init__( (Circle)arg1 [, (float)r]) -> None" in out   # the two overloads folded
    assert "Twice r." in out
    assert m.Shape.area.__doc__.split("\n")[1:3] == ["area( (Shape)arg1) -> float :", "    The area."]


def test_signatures_name_the_class():
    with pytest.raises(ArgumentError) as info:
        m.Circle(1.0).scale("x")
    assert str(info.value).endswith("scale(geometry::Circle {lvalue}, double by=2.0)")


def test_class_module_name_and_doc():
    assert (m.Circle.__module__, m.Circle.__name__, m.Circle.__doc__) == ("classes", "Circle",
                                                                          "A circle.")
    assert m.Both.__doc__ is None
    assert type(m.Circle).__name__ == "class"
    assert m.Circle.__bases__ == (m.Shape,) and m.Both.__bases__ == (m.Left, m.Right)


@pytest.mark.parametrize("name, base, derived", [("version", 1, 2), ("level", 10, 20)])
def test_a_derived_static_property_shadows_the_base_one(name, base, derived):
    assert getattr(m.Versioned, name) == getattr(m.Versioned(), name) == base
    assert getattr(m.Revised, name) == getattr(m.Revised(), name) == derived
    assert m.base_level() == 10             # the base's setter was never called
    with pytest.raises(AttributeError, match="^can't set attribute$"):
        setattr(m.Revised, name, 3)         # the derived ones have no setter


@pytest.mark.parametrize("order, cls", [("member first", "Early"), ("member after", "Late")])
def test_a_static_method_with_a_member_function_overload_is_refused_in_either_order(order, cls):
    assert m.static_method_refusals[order] == (
        f"Corvane.Python - '{cls}.f' cannot be a static method: an overload of it is a member "
        "function, which takes the instance; bind the static overloads under another name")
    assert m.Circle.unit().r == 1.0          # a static function alone is made static


@pytest.mark.parametrize("name", ["Outer", "Outer.Inner", "Outer.Mode", "Outer.Inner.depth",
                                  "Circle.scale"])
def test_classes_and_methods_are_named_after_their_scope_and_module(name):
    found = m
    for part in name.split("."):
        found = getattr(found, part)
    assert (found.__module__, found.__qualname__) == ("classes", name)
    assert pickle.loads(pickle.dumps(found)) is found     # found again by these names


class StateFree(m.Plain):
    __getstate__ = None


def test_reduce_without_getstate_uses_the_instance_dict_itself():
    o = StateFree()
    assert o.__reduce__() == (StateFree, ())
    o.x = 1
    reduced = o.__reduce__()
    assert reduced[:2] == (StateFree, ()) and reduced[2] is o.__dict__


def test_reduce_takes_initargs_as_a_tuple_and_manages_dict_by_presence():
    class ListArgs(m.Plain):
        def __getinitargs__(self):
            return [1, 2]

    class Managed(m.Plain):
        __getstate_manages_dict__ = False   # set, if false: it counts

        def __getstate__(self):
            return "state"

    assert ListArgs().__reduce__()[1] == (1, 2)
    managed = Managed()
    managed.x = 1
    assert managed.__reduce__() == (Managed, (), "state")


def test_the_refusal_of_a_class_without_a_module_has_no_leading_dot():
    nameless = type(m.Closed)("Nameless", (m.Closed,), {"__module__": ""})
    with pytest.raises(RuntimeError, match='^Pickling of "Nameless" instances is not enabled'):
        nameless().__reduce__()


def test_the_instance_parameter_of_a_method_may_be_a_pointer_or_shared():
    c = m.Circle(2.0)
    assert m.Circle.radius_via_pointer(c) == 2.0
    assert c.radius_via_shared() == 2.0
