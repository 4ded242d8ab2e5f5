"""Instances of classes made through the metatype: holders in the instance or on the heap,
C++ objects passed by reference, pointer and value, returned by value, destroyed once; and
static properties."""
import gc
import weakref

import pytest

import instances as m


@pytest.fixture(autouse=True)
def no_leaked_widgets():
    gc.collect()
    before = m.alive()
    yield
    gc.collect()
    assert m.alive() == before


@pytest.mark.parametrize("cls, marker", [(m.Stored, 48), (m.Boxed, -48)])
def test_holder_placement(cls, marker):
    obj = cls(5)
    # In-object storage is occupied at offset 48; without storage the marker stays negative.
    assert m.storage_marker(obj) == marker
    assert m.holds_widget(obj)


@pytest.mark.parametrize("cls", [m.Stored, m.Boxed])
def test_objects_reach_functions_by_reference_pointer_and_value(cls):
    obj = cls(5)
    assert m.get_value(obj) == 5          # T const&
    m.set_value(obj, 9)                   # T&: the held object changes
    assert m.get_value(obj) == 9
    assert m.value_or_minus_one(obj) == 9  # T*
    assert m.value_or_minus_one(None) == -1
    destroyed = m.destroyed()
    assert m.copy_value(obj) == 9         # T: a copy, destroyed after the call
    assert m.destroyed() == destroyed + 1
    assert m.address(obj) == m.address(obj)


def test_the_newest_holder_answers_first():
    obj = m.Stored(1)
    first = m.address(obj)
    m.add_holder(obj, 2)
    assert m.get_value(obj) == 2
    assert m.address(obj) != first
    assert m.storage_marker(obj) == 48    # the second holder went to the heap
    alive = m.alive()
    del obj
    gc.collect()
    assert m.alive() == alive - 2


@pytest.mark.parametrize("cls", [m.Stored, m.Boxed])
def test_instances_destroy_their_objects_exactly_once(cls):
    alive, destroyed = m.alive(), m.destroyed()
    obj = cls(3)
    assert m.alive() == alive + 1
    ref = weakref.ref(obj)
    del obj
    assert ref() is None
    assert m.alive() == alive
    assert m.destroyed() == destroyed + 1


def test_cycles_through_the_instance_dict_are_collected():
    alive = m.alive()
    obj = m.Boxed(1)
    obj.me = obj
    del obj
    gc.collect()
    assert m.alive() == alive


def test_returned_by_value_becomes_a_new_instance(refcount):
    obj = m.make_widget(4)
    assert type(obj) is m.Stored
    assert m.get_value(obj) == 4
    assert refcount(obj) == 3  # the name, the fixture's parameter, getrefcount's argument


def test_objects_without_a_held_widget_are_refused():
    ArgumentError = type(pytest.raises(TypeError, m.get_value, 1).value)
    assert ArgumentError.__name__ == "ArgumentError"
    with pytest.raises(ArgumentError) as info:
        m.set_value(1, 2)
    assert str(info.value).endswith("set_value((anonymous namespace)::widget {lvalue}, int)")
    empty = m.Stored.__new__(m.Stored)   # no __init__: no holder
    assert not m.holds_widget(empty)
    with pytest.raises(ArgumentError):
        m.get_value(empty)
    assert not m.holds_widget(5)
    assert not m.holds_widget(object())


def test_signatures_name_the_class_and_the_lvalue():
    assert m.get_value.__doc__.split("\n")[1] == "get_value( (Stored)arg1) -> int :"
    assert m.set_value.__doc__.split("\n")[-1] == \
        "        void set_value((anonymous namespace)::widget {lvalue},int)"
    assert m.make_widget.__doc__.split("\n")[1] == "make_widget( (int)arg1) -> Stored :"


def test_static_property_through_class_and_instance():
    obj = m.Stored(1)
    m.Stored.counter = 4
    assert m.Stored.counter == 4 and obj.counter == 4
    obj.counter = 8
    assert m.Stored.counter == 8
    assert type(m.Stored.__dict__["counter"]).__name__ == "StaticProperty"
    with pytest.raises(TypeError):
        m.Stored.counter = "not an int"


@pytest.mark.parametrize("base, make", [
    (int, lambda cls: cls(1)),        # an int's layout, far shorter than an instance's
    (object, lambda cls: cls()),      # a plain object's
    (str, lambda cls: cls("text")),
])
def test_classes_made_by_the_metatype_over_other_bases_hold_nothing(base, make):
    # Calling the metatype directly with other bases makes a class whose objects are not laid
    # out as instances; the holder search must not read them as if they were.
    metatype = type(m.Stored)
    foreign = metatype("Foreign", (base,), {})
    obj = make(foreign)
    assert not m.holds_widget(obj)
    with pytest.raises(TypeError):
        m.get_value(obj)
    with pytest.raises(TypeError):
        m.set_value(obj, 1)
