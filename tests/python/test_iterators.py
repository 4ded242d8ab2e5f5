"""C++ ranges iterated from Python (tests/modules/iterators.cpp): the iterator protocol of the
iterator classes, the items by value and by internal reference, and the life of the container
while an iterator lives."""
import gc
import weakref

import pytest

import iterators as m


@pytest.fixture(autouse=True)
def no_leaked_objects():
    gc.collect()
    before = m.alive()
    yield
    gc.collect()
    assert m.alive() == before


def filled(cls, *items):
    container = cls()
    for item in items:
        container.add(item) if hasattr(container, "add") else container.append(item)
    return container


@pytest.mark.parametrize("container, expected", [
    (lambda: filled(m.Bag, 1, 2, 3), [1, 2, 3]),
    (lambda: filled(m.Bag), []),
    (lambda: m.Window(), [7, 8, 9]),
    (lambda: filled(m.IntVector, 4, 5), [4, 5]),
    (lambda: filled(m.DoubleVector, 0.5), [0.5]),
])
def test_iterating_gives_the_items(container, expected):
    c = container()
    assert list(c) == expected
    assert list(c) == expected                  # each iter() starts afresh
    assert [x for x in c] == expected


@pytest.mark.parametrize("container", [
    lambda: filled(m.Bag, 1), lambda: m.Window(), lambda: filled(m.IntVector, 1),
    lambda: filled(m.Polygon, 1),
])
def test_the_iterator_protocol(container):
    it = iter(container())
    assert iter(it) is it
    assert type(it).__name__ == "iterator"
    assert type(it).__module__ == "iterators"
    for _ in it:
        pass
    for _ in range(2):                          # exhausted it stays
        with pytest.raises(StopIteration) as info:
            next(it)
        assert info.value.value is None


def test_iterator_classes_share_the_identity_function_and_one_class_per_iterator_type():
    a, b = iter(filled(m.Bag)), iter(filled(m.Bag))
    assert type(a) is type(b)
    assert type(a) is not type(iter(m.Window()))
    identity = type(a).__dict__["__iter__"]
    assert identity is type(iter(m.Window())).__dict__["__iter__"]
    assert identity is type(iter(m.IntVector())).__dict__["__iter__"]
    sentinel = object()
    assert identity(sentinel) is sentinel
    assert not hasattr(m, "iterator")           # bound in no module


def test_iterator_classes_cannot_be_instantiated_from_python():
    with pytest.raises(RuntimeError):
        type(iter(m.Window()))()


@pytest.mark.parametrize("make", [
    lambda: filled(m.Bag, 1, 2, 3), lambda: filled(m.IntVector, 1, 2, 3),
    lambda: filled(m.Polygon, 1, 2, 3),
])
def test_an_iterator_keeps_its_container_alive(make, refcount):
    container = make()
    before = refcount(container)
    it = iter(container)
    assert refcount(container) == before + 1
    first = next(it)
    ref = weakref.ref(container)
    del container
    gc.collect()
    assert ref() is not None
    rest = [x if isinstance(x, int) else x.x for x in it]
    assert rest == [2, 3]
    del it, first
    gc.collect()
    assert ref() is None


def test_abandoned_iterators_release_their_containers():
    bag = filled(m.Bag, 1, 2)
    its = [iter(bag) for _ in range(10)]
    ref = weakref.ref(bag)
    del bag, its
    gc.collect()
    assert ref() is None


def test_items_by_value_are_copies():
    polygon = filled(m.Polygon, 1, 2)
    copies = list(polygon.copies())
    copies[0].x = 100
    assert [p.x for p in polygon] == [1, 2]


def test_items_as_internal_references_are_the_containers_own():
    polygon = filled(m.Polygon, 1, 2)
    points = list(polygon)
    points[0].x = 100
    assert [p.x for p in polygon] == [100, 2]
    ref = weakref.ref(polygon)
    del polygon
    gc.collect()
    assert ref() is not None                    # each point keeps the polygon
    assert points[1].x == 2
    del points
    gc.collect()
    assert ref() is None


def test_only_an_exposed_object_has_a_range():
    bag_iter = m.Bag.__dict__["__iter__"]
    with pytest.raises(TypeError, match="did not match C\\+\\+ signature"):
        bag_iter([1, 2])
    with pytest.raises(TypeError):
        bag_iter(m.IntVector())
