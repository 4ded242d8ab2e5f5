"""Data members read and written through their properties (tests/modules/member_access.cpp).
A property calls its getter and setter by the vectorcall protocol, which the accessors of data
members answer on a short way of their own; the same call made with an argument tuple
(type(f).__call__, the type's tp_call) takes the ordinary dispatch. Both must give the same
values, the same errors and the same references."""
import gc
import sys

import pytest

import member_access as m


def tuple_call(f, *args, **kwargs):
    """f called through its type's tp_call, with an argument tuple: the ordinary dispatch."""
    return type(f).__call__(f, *args, **kwargs)


def outcome(action):
    """What `action` gives: ("value", its result) or (the exception's class, its message); a
    Guarded result, an instance of its own, by its value."""
    try:
        result = action()
        return ("value", result.value if isinstance(result, m.Guarded) else result)
    except Exception as error:  # noqa: BLE001 - every outcome is compared
        return (type(error), str(error))


class Subreading(m.Reading):
    pass


class FloatLike:
    def __float__(self):
        return 4.25


class BadFloat:
    def __float__(self):
        raise ZeroDivisionError("no float here")


class FloatSub(float):
    pass


ASSIGNMENTS = [
    ("level", 2.5), ("level", 3), ("level", True), ("level", FloatSub(1.5)), ("level", FloatLike()),
    ("level", BadFloat()), ("level", 10 ** 400), ("level", "2.5"), ("level", None),
    ("count", 5), ("count", -2 ** 31), ("count", 2 ** 40), ("count", 2.5), ("count", "5"),
    ("label", "text"), ("label", "é\u20ac"), ("label", b"bytes"), ("label", 5),
    ("on", True), ("on", 0), ("on", None),
    ("guarded", m.Guarded(3)), ("guarded", m.Guarded(-1)), ("guarded", 3),
]


@pytest.mark.parametrize("kind", [m.Reading, Subreading, lambda: m.shared_reading(0.5)])
@pytest.mark.parametrize("name,value", ASSIGNMENTS)
def test_an_assignment_through_the_property_is_the_setters_ordinary_call(kind, name, value):
    fset = getattr(m.Reading, name).fset
    fget = getattr(m.Reading, name).fget
    short, ordinary = kind(), kind()
    assigned = outcome(lambda: setattr(short, name, value))
    called = outcome(lambda: tuple_call(fset, ordinary, value))
    assert assigned == called
    # The member holds the same afterwards, read through the property and the ordinary call.
    assert outcome(lambda: getattr(short, name)) == outcome(lambda: tuple_call(fget, ordinary))
    assert outcome(lambda: getattr(short, name)) == outcome(lambda: fget(short))


def test_assignments_reach_the_cpp_object_and_errors_leave_it_alone():
    r = m.Reading()
    r.level = 1.25
    assert m.level_of(r) == 1.25
    with pytest.raises(TypeError):
        r.level = "1.5"
    with pytest.raises(OverflowError):
        r.level = 10 ** 400
    with pytest.raises(ValueError, match="never negative"):
        r.guarded = m.Guarded(-4)
    assert m.level_of(r) == 1.25
    assert m.guarded_of(r) == 0
    r.guarded = m.Guarded(6)
    assert m.guarded_of(r) == 6


NOT_READINGS = [5, None, "text", m.Base(), m.Guarded(1), m.Reading]


@pytest.mark.parametrize("name", ["level", "label", "fixed"])
@pytest.mark.parametrize("target", NOT_READINGS, ids=repr)
def test_a_getter_given_what_holds_no_reading_refuses_it_as_the_ordinary_call_does(name, target):
    fget = getattr(m.Reading, name).fget
    short = outcome(lambda: fget(target))
    assert short[0] != "value" and issubclass(short[0], TypeError)
    assert short == outcome(lambda: tuple_call(fget, target))
    if target is not None:  # the property's own answer for None is the property
        assert short == outcome(lambda: getattr(m.Reading, name).__get__(target))


CALLS = [
    ((), {}), ((m.Reading(), 1.0, 2.0), {}), ((), {"self": m.Reading()}),
    ((m.Reading(),), {"value": 1.0}),
]


@pytest.mark.parametrize("args,kwargs", CALLS)
@pytest.mark.parametrize("accessor", ["fget", "fset"])
def test_other_arities_and_keywords_give_the_ordinary_calls_answer(accessor, args, kwargs):
    f = getattr(m.Reading.level, accessor)
    assert outcome(lambda: f(*args, **kwargs)) == outcome(lambda: tuple_call(f, *args, **kwargs))


def test_the_property_keeps_its_type_and_its_accessors_their_signatures():
    level = m.Reading.__dict__["level"]
    assert type(level) is property
    assert level.__doc__ == "The level."
    assert type(level.fget) is type(level.fset) is type(m.level_of)
    assert m.Reading.__dict__["fixed"].fset is None
    with pytest.raises(AttributeError):
        m.Reading().fixed = 3
    with pytest.raises(AttributeError):
        del m.Reading().level


def test_members_of_a_base_class_through_the_base_and_the_derived_class():
    d = m.Derived()
    assert (d.id, d.base_id, d.extra) == (1, 1, 2.0)
    d.id = 12
    d.extra = 0.25
    assert (m.id_of(d), d.base_id, d.extra) == (12, 12, 0.25)
    b = m.Base()
    assert outcome(lambda: m.Derived.extra.__get__(b)) == \
        outcome(lambda: tuple_call(m.Derived.extra.fget, b))


def test_a_read_copies_the_member_and_keeps_nothing_of_the_instance():
    r = m.Reading()
    gc.collect()
    before = sys.getrefcount(r)
    label = r.label
    level = r.level
    assert (label, level) == ("start", 0.5)
    assert sys.getrefcount(r) == before
