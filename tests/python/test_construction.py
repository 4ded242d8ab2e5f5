"""Calling exposed classes: every way of calling one does what type.__call__ does (results,
errors and their texts), Python subclasses with their own __new__, __init__ or metaclass
__call__ keep working, changes to the class (its __init__, __new__ or "__instance_size__") are
seen by the next call, arguments keep their reference counts, and instances release what they
keep alive."""
import gc
import os
import weakref

import pytest

import construction as m


# The base of every exposed class.
INSTANCE = m.Point.__base__


def outcome(call):
    """What a call gives: the made object's class, state and storage marker, or its exception's
    class and text."""
    try:
        made = call()
    except Exception as error:  # noqa: BLE001 - any error is an outcome to compare
        return type(error), str(error)
    if not isinstance(made, INSTANCE):
        return "object", made
    state = {}
    for name in ("x", "y", "sum", "value", "tag"):
        try:
            state[name] = getattr(made, name)
        except Exception as error:  # noqa: BLE001 - an instance that holds nothing refuses
            state[name] = type(error)
    return type(made), state, m.storage_marker(made)


def as_type_call(cls, *args, **kwargs):
    """The call as the metatype's own __call__ makes it: type.__call__ unless a metaclass has
    its own."""
    return type(cls).__call__(cls, *args, **kwargs)


def split(arguments):
    return eval(f"(lambda *a, **k: (a, k))({arguments})")


# (class, the arguments of the call as written in Python).
CALLS = [
    ("Point", "1.0, 2.0"),
    ("Point", "1.0"),
    ("Point", ""),
    ("Point", "x=1.0, y=2.0"),
    ("Point", "1.0, y=2.0"),
    ("Point", "y=2.0, x=1.0"),
    ("Point", "'a'"),
    ("Point", "1.0, 2.0, 3.0"),
    ("Point", "1.0, z=2.0"),
    ("Point", "1.0, x=2.0"),
    ("Wide", "0, 1, 2, 3, 4, 5, 6, 7, 8, 9"),
    ("Wide", "0, 1, 2, 3, 4, 5, 6, 7, 8"),
    ("Wide", "0, 1, 2, 3, 4, 5, 6, 7, 8, 'x'"),
    ("Fragile", "3"),
    ("Fragile", "-1"),
    ("Fragile", "value=3"),
    ("Sealed", ""),
    ("Sealed", "1, key=2"),
    ("Odd", ""),
]


@pytest.mark.parametrize("name, arguments", CALLS)
def test_calls_do_what_type_call_does(name, arguments):
    cls = getattr(m, name)
    args, kwargs = split(arguments)
    expected = outcome(lambda: as_type_call(cls, *args, **kwargs))
    # Written out (the interpreter lends the slot before the arguments), from an argument tuple
    # and dictionary (it does not), and through map.
    assert outcome(lambda: eval(f"cls({arguments})", {"cls": cls})) == expected
    assert outcome(lambda: cls(*args, **kwargs)) == expected
    if args and not kwargs:
        assert outcome(lambda: next(map(cls, *([a] for a in args)))) == expected


def python_subclasses():
    """(label, a Python subclass of Point, the arguments to call it with)."""
    class Plain(m.Point):
        pass

    class OwnNew(m.Point):
        def __new__(cls, *args, **kwargs):
            made = super().__new__(cls)
            made.tag = "made by __new__"
            return made

    class NewGivesOther(m.Point):
        def __new__(cls, *args, **kwargs):
            return ("not an instance", args)

    class OwnInit(m.Point):
        def __init__(self, x, y):
            super().__init__(y, x)
            self.tag = "made by __init__"

    class InitGivesValue(m.Point):
        def __init__(self, *args):
            super().__init__(*args)
            return 1

    class InitFails(m.Point):
        def __init__(self, *args):
            raise LookupError("refused by __init__")

    class Meta(type(m.Point)):
        def __call__(cls, *args, **kwargs):
            return ("called through the metaclass", args, kwargs)

    class WithMeta(m.Point, metaclass=Meta):
        pass

    class MetaCallingOn(type(m.Point)):
        def __call__(cls, *args, **kwargs):
            made = super().__call__(*args, **kwargs)
            made.tag = "called on by the metaclass"
            return made

    class WithMetaCallingOn(m.Point, metaclass=MetaCallingOn):
        pass

    return [("plain", Plain, (1.0, 2.0)), ("own __new__", OwnNew, (1.0, 2.0)),
            ("__new__ gives another object", NewGivesOther, (1.0,)),
            ("own __init__", OwnInit, (1.0, 2.0)),
            ("__init__ gives a value", InitGivesValue, (1.0, 2.0)),
            ("__init__ fails", InitFails, ()), ("metaclass __call__", WithMeta, (1.0, 2.0)),
            ("metaclass __call__ calling on", WithMetaCallingOn, (1.0, 2.0))]


@pytest.mark.parametrize("index", range(len(python_subclasses())),
                         ids=[label for label, _, _ in python_subclasses()])
def test_python_subclasses_are_called_as_type_call_calls_them(index):
    _, cls, args = python_subclasses()[index]
    expected = outcome(lambda: as_type_call(cls, *args))
    assert outcome(lambda: cls(*args)) == expected
    assert outcome(lambda: cls(*args, **{})) == expected


@pytest.fixture
def restored_point():
    """Point, whose attributes a test may change: they are put back afterwards."""
    own = dict(vars(m.Point))
    yield m.Point
    for name in set(vars(m.Point)) - set(own):
        delattr(m.Point, name)
    for name in ("__init__", "__instance_size__"):
        setattr(m.Point, name, own[name])


def swapping_init(original):
    def __init__(self, x, y=0.0):
        original(self, y, x)
    return __init__


def refusing_new(cls, *args, **kwargs):
    return ("made by a __new__ assigned later", args)


# (label, a change to a class, the arguments of the call, whether only the exposed class itself
# has what the change changes): each changes what the call gives.
CHANGES = [
    ("__init__ assigned a Python function",
     lambda cls: setattr(cls, "__init__", swapping_init(cls.__init__)), (1.0, 2.0), False),
    ("__new__ assigned", lambda cls: setattr(cls, "__new__", staticmethod(refusing_new)),
     (1.0, 2.0), False),
    ("__init__ deleted", lambda cls: delattr(cls, "__init__"), (1.0, 2.0), True),
    ("no inline storage", lambda cls: setattr(cls, "__instance_size__", 0), (1.0, 2.0), True),
]
# (label, which class is changed, which is called), for Point and a Python subclass of it.
PLACES = [
    ("the exposed class", lambda point, sub: (point, point)),
    ("a Python subclass", lambda point, sub: (sub, sub)),
    ("the base of a Python subclass", lambda point, sub: (point, sub)),
]


@pytest.mark.parametrize("change, args, place", [
    (change, args, place) for _, change, args, own in CHANGES for label, place in PLACES
    if not own or label == "the exposed class"
], ids=[f"{c} in {p}" for c, _, _, own in CHANGES for p, _ in PLACES
        if not own or p == "the exposed class"])
def test_changes_to_a_class_are_seen_by_the_next_call(restored_point, change, args, place):
    class Sub(restored_point):
        pass

    changed, called = place(restored_point, Sub)
    before = outcome(lambda: called(*args))
    change(changed)
    after = outcome(lambda: called(*args))
    assert after != before
    assert after == outcome(lambda: as_type_call(called, *args))


def test_the_size_asked_for_is_the_size_given(restored_point):
    cls = restored_point
    inline = cls(1.0, 2.0)
    for size in (0, 4, "not a size", -5):
        cls.__instance_size__ = size
        # Too little or no inline storage: the holder goes to the heap, and the marker keeps
        # the negated end of the (unused) storage.
        granted = size if isinstance(size, int) and size > 0 else 0
        made = cls(1.0, 2.0)
        assert m.storage_marker(made) == -(cls.__basicsize__ + granted)
        assert made.__sizeof__() == cls.__basicsize__ + granted
        assert (made.x, made.y) == (inline.x, inline.y)


@pytest.mark.parametrize("call, make", [
    (lambda x: m.Point(x, x), float),
    (lambda x: m.Point(*[x, x]), float),
    (lambda x: m.Point(x, y=x), float),
    (lambda x: m.Point(x, "y"), float),
    (lambda x: m.Wide(*[x] * 10), int),
    (lambda x: m.Wide(*[x] * 9, "x"), int),
], ids=["positional", "from a tuple", "keyword", "refused", "many", "many refused"])
def test_calls_leave_the_reference_counts_of_arguments_alone(refcount, call, make):
    x = make("1001")  # an object of its own, not one the interpreter caches
    before = refcount(x)
    for _ in range(50):
        try:
            call(x)
        except TypeError:
            pass
    assert refcount(x) == before


def rebinding_during_the_allocation(call):
    """The outcome of `call`, made while a garbage collection can start at the first allocation
    of a tracked object, with a finaliser in the garbage that rebinds Rebound.__init__."""
    cls = m.Rebound
    own = cls.__dict__["__init__"]

    def python_init(self, *args):
        self.tag = ("bound by a finaliser", args)

    class Rebinder:
        def __del__(self):
            cls.__init__ = python_init

    gc.collect()
    threshold = gc.get_threshold()
    rebinder = Rebinder()
    rebinder.cycle = rebinder
    del rebinder
    gc.set_threshold(1)
    try:
        return outcome(call)
    finally:
        gc.set_threshold(*threshold)
        cls.__init__ = own


def test_a_collection_started_by_the_allocation_may_rebind_init():
    expected = rebinding_during_the_allocation(lambda: as_type_call(m.Rebound, 5))
    assert rebinding_during_the_allocation(lambda: m.Rebound(5)) == expected
    assert rebinding_during_the_allocation(lambda: m.Rebound(*[5])) == expected


def test_classes_have_a_vectorcall_entry_unless_it_is_switched_off():
    class Sub(m.Point):
        pass

    switched_off = os.environ.get("CORVANE_PYTHON_TP_CALL_ONLY", "") not in ("", "0")
    for cls in (m.Point, m.Sealed, Sub):
        assert m.has_vectorcall(cls) is not switched_off


class Patient:
    pass


@pytest.mark.parametrize("second_holder", [False, True])
@pytest.mark.parametrize("in_a_cycle", [False, True])
def test_instances_release_the_objects_they_keep_alive(refcount, second_holder, in_a_cycle):
    nurse = m.Point(1.0, 2.0)
    patient = Patient()
    watch = weakref.ref(patient)
    before = refcount(patient)
    m.keep(nurse, patient)
    assert refcount(patient) == before + 1
    if second_holder:
        nurse.__init__(3.0, 4.0)  # a second holder, installed after the patient
    if in_a_cycle:
        patient.nurse = nurse
    del patient
    assert watch() is not None
    del nurse
    gc.collect()
    assert watch() is None
