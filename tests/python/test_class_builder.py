"""What the class builder makes of the members it is given (tests/modules/class_builder.cpp):
methods and properties of a base class that is not exposed, data members that hold exposed
objects, members of a class exposed through a wrapper, equality and hashing, objects made in C++
from smart pointers, and classes whose unary operator& cannot be used."""
import gc
import weakref

import pytest

import class_builder as m

ArgumentError = type(pytest.raises(TypeError, m.sticky_value, 1).value)


@pytest.fixture(autouse=True)
def no_leaked_objects():
    """Every C++ object a test makes is destroyed by the time it ends."""
    gc.collect()
    before = m.alive()
    yield
    gc.collect()
    assert m.alive() == before


# --- members of base classes -------------------------------------------------------------------

def test_methods_of_a_base_that_is_not_exposed_act_on_the_derived_object():
    t = m.Tally()                           # its Counter does not start where it does
    t.bump(3)
    t.bump(by=2)
    assert (t.get(), t.twice(), t.count, t.own) == (5, 10, 5, 5)


def test_properties_of_a_base_that_is_not_exposed():
    t = m.Tally()
    t.value = 7
    assert (t.value, t.read_only_value, t.get()) == (7, 7, 7)
    with pytest.raises(AttributeError):
        t.read_only_value = 1


def test_members_of_a_base_are_methods_of_the_derived_class():
    assert "Tally" in m.Tally.get.__doc__
    with pytest.raises(ArgumentError):
        m.Tally.get(m.Odometer())


def test_members_of_an_exposed_base_bound_on_the_derived_class():
    o = m.Odometer()
    assert (o.read(), o.read_here(), o.reading) == (11, 11, 11)


# --- objects made from what a result may be ----------------------------------------------------

@pytest.mark.parametrize("make, cls", [
    (m.object_of_shared, m.SharedSticky),   # std::shared_ptr
    (m.object_of_unique, m.Sticky),         # std::unique_ptr
    (m.object_of_value, m.Sticky),          # a copy
])
def test_an_object_made_from_a_result_is_an_instance(make, cls):
    alive = m.alive()
    made = make(9)
    assert type(made) is cls and made.value == 9
    assert m.alive() == alive + 1
    del made
    gc.collect()
    assert m.alive() == alive


def test_an_object_made_from_a_null_shared_ptr_is_none():
    assert m.object_of_null() is None


def test_an_object_made_from_a_shared_ptr_of_a_base_is_of_the_dynamic_class():
    made = m.object_of_odometer_as_meter()
    assert type(made) is m.Odometer and made.read_here() == 11


def test_an_object_made_from_a_shared_ptr_from_python_is_that_instance(refcount):
    s = m.SharedSticky(2)
    before = refcount(s)
    assert m.object_of_passed(s) is s
    assert refcount(s) == before


def test_shared_ptr_arguments_of_python_calls_and_list_items():
    assert m.call_with_shared(lambda s: (type(s), s.value), 3) == (m.SharedSticky, 3)
    [item] = m.list_of_shared(4)
    assert type(item) is m.SharedSticky and item.value == 4


# --- data members holding exposed objects ------------------------------------------------------

def test_a_shared_ptr_member_reads_as_the_object_it_shares():
    d = m.Drawer()
    s = d.shared
    assert type(s) is m.SharedSticky and s.value == 4
    s.value = 40
    assert d.shared.value == 40
    del d
    gc.collect()
    assert s.value == 40                    # the instance shares the object


def test_a_shared_ptr_member_set_from_python_reads_as_that_instance():
    d = m.Drawer()
    mine = m.SharedSticky(9)
    d.shared = mine
    assert d.shared is mine
    assert d.empty is None                  # a null one


def test_a_unique_ptr_member_reads_in_place_and_keeps_its_owner_alive():
    d = m.Drawer()
    u = d.unique
    assert type(u) is m.Sticky and u.value == 5
    u.value = 50
    assert d.unique.value == 50
    owner = weakref.ref(d)
    del d
    gc.collect()
    assert owner() is not None and u.value == 50
    del u
    gc.collect()
    assert owner() is None


def test_optional_and_container_members_read_as_results():
    d = m.Drawer()
    assert d.maybe.value == 6 and [s.value for s in d.many] == [7, 8]
    d.maybe = None
    d.many = [m.Sticky(1)]
    assert d.maybe is None and [s.value for s in d.many] == [1]


# --- members of a class exposed through a wrapper ----------------------------------------------

def test_data_members_of_a_wrapped_class_on_objects_made_by_cpp():
    g = m.cpp_gauge(3)
    assert type(g) is m.Gauge
    assert (g.level, g.level_read_only, g.read()) == (3, 3, 3)
    g.level = 4
    assert m.gauge_level(g) == 4


def test_data_members_of_a_wrapped_class_on_instances_of_python_subclasses():
    class Doubled(m.Gauge):
        def read(self):
            return 2 * self.level

    g = Doubled()
    g.level = 6
    assert (g.level, g.level_read_only, g.read(), m.gauge_level(g)) == (6, 6, 12, 6)


# --- equality and hashing ----------------------------------------------------------------------

@pytest.mark.parametrize("cls", [m.EqualOnly, m.EqualByName])
def test_a_class_that_binds_equality_alone_is_unhashable(cls):
    assert cls(1) == cls(1) and not cls(1) == cls(2)
    assert cls.__hash__ is None
    with pytest.raises(TypeError, match="unhashable"):
        hash(cls(1))
    with pytest.raises(TypeError, match="unhashable"):
        {cls(1)}


@pytest.mark.parametrize("cls, expected", [
    (m.Hashed, 1001),                       # hash(self): std::hash
    (m.HashedFirst, 10),                    # __hash__ bound before __eq__
])
def test_a_bound_hash_keeps_equal_objects_together(cls, expected):
    assert hash(cls(1)) == hash(cls(1)) == expected
    assert len({cls(1), cls(1), cls(2)}) == 2
    assert {cls(1): "one"}[cls(1)] == "one"


def test_a_class_without_equality_keeps_identity_hashing():
    a = m.Unequal(1)
    assert hash(a) == object.__hash__(a) and a != m.Unequal(1)


# --- a class whose unary operator& cannot be used ----------------------------------------------

def test_a_class_without_a_usable_address_of_operator_is_bound_everywhere():
    s = m.Sticky(2)
    s.same().value = 3                      # a reference into the instance
    m.bump_sticky(s)                        # a reference parameter
    assert (s.value, m.sticky_value(s), m.sticky_pointer_value(s)) == (4, 4, 4)
    assert m.sticky_pointer_value(None) == -1
    assert m.sticky_extracted(s) == 4
    copy = s.copy()                         # a result by value
    assert copy is not s and copy.value == 4
    assert [x.value for x in m.stickies([m.Sticky(1), s])] == [1, 4]   # a container
    p = m.Pocket()                          # a member, read in place
    p.inside.value = 30
    assert p.inside.value == 30
    p.inside = s
    assert p.inside.value == 4
    for item in p:                          # items of an iteration, in place
        item += 10                          # an in-place operator
    assert [item.value for item in p] == [11, 12]
    assert m.Sticky("42").value == 42       # a factory constructor
    assert m.shared_sticky(5).value == 5 and m.SharedSticky(6).value == 6   # a shared holder
