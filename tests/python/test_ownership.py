"""Ownership and polymorphism across the boundary (tests/modules/ownership.cpp): call policies,
life support, Python overrides of C++ virtuals and calls without the interpreter lock."""
import gc
import itertools
import sys
import threading
import weakref

import pytest

import ownership as m


@pytest.fixture(autouse=True)
def no_leaked_objects():
    m.forget()
    gc.collect()
    before = m.alive()
    yield
    m.forget()
    gc.collect()
    assert m.alive() == before


# --- call policies ------------------------------------------------------------------------

def test_an_internal_reference_refers_into_its_owner_and_keeps_it_alive(refcount):
    car = m.Car()
    before = refcount(car)
    engine = car.get_engine()
    assert refcount(car) == before + 1      # the engine's instance keeps the car
    engine.power = 5
    assert car.engine.power == 5            # the same C++ object
    ref = weakref.ref(car)
    del car
    gc.collect()
    assert ref() is not None and engine.power == 5
    del engine
    gc.collect()
    assert ref() is None


def test_data_members_of_class_type_are_references_into_the_instance():
    car = m.Car()
    car.engine.power = 7                    # changes the car's own engine
    assert car.get_engine().power == 7
    engine = car.engine
    del car
    gc.collect()
    assert engine.power == 7                # the car lives as long as the reference
    car = m.Car()
    car.engine = m.Engine(3)                # assignment copies into the member
    assert car.engine.power == 3


@pytest.mark.parametrize("copy_of", ["engine_copy", "engine_by_value", "engine_copied"])
def test_copying_policies_give_independent_objects(copy_of):
    car = m.Car()
    copy = getattr(car, copy_of)()
    copy.power = 1
    assert car.engine.power == 100


def test_existing_and_new_objects():
    first, second = m.the_engine(), m.the_engine()
    assert first is not second and first.power == second.power == 42
    first.power = 43
    assert second.power == 43               # both refer to the one C++ object
    first.power = 42
    alive = m.alive()
    made = m.new_engine(9)                  # Python owns it now
    assert m.alive() == alive + 1
    del made
    gc.collect()
    assert m.alive() == alive


def test_null_results_are_none():
    assert m.no_engine() is None
    assert m.no_reference() is None
    assert m.Car().spare() is None
    car = m.Car()
    car.has_spare = True
    assert car.spare().power == 100


def test_a_reference_result_to_a_polymorphic_object_is_its_most_derived_class():
    v = m.some_vehicle()
    assert type(v) is m.Truck and v.what() == "truck"


def test_cycles_through_internal_references_are_collected():
    alive = m.alive()
    car = m.Car()
    car.mine = car.get_engine()             # the engine keeps the car, the car the engine
    car.seen = car.engine
    ref = weakref.ref(car)
    del car
    gc.collect()
    assert ref() is None
    assert m.alive() == alive


def test_custodian_and_ward(refcount):
    class Ward:
        pass

    nurse, patient = m.Car(), Ward()
    before = refcount(patient)
    m.attach(nurse, patient)
    assert refcount(patient) == before + 1
    del nurse
    gc.collect()
    assert refcount(patient) == before


@pytest.mark.parametrize("call", [
    lambda f, a, b: f(a, b),
    lambda f, a, b: f(a, b=b),
    lambda f, a, b: f(b=b, a=a),
], ids=["positional", "keyword", "keywords only"])
@pytest.mark.parametrize("f, kept", [(m.tuple_policy, 0), (m.tuple_policy_kept, 1)],
                         ids=["alone", "under with_custodian_and_ward"])
def test_a_policy_written_for_the_argument_tuple_is_given_one(refcount, f, kept, call):
    class Ward:
        pass

    nurse, ward = m.Car(), Ward()
    before = refcount(ward)
    result, args = call(f, nurse, ward)
    assert result is nurse
    assert type(args) is tuple and len(args) == 2 and args[0] is nurse and args[1] is ward
    del args
    assert refcount(ward) == before + kept
    with pytest.raises(ValueError, match="refused by precall"):
        call(f, nurse, None)


def test_postcall_ward_and_composed_policies(refcount):
    engine = m.Engine(1)
    before = refcount(engine)
    same = m.same_engine(engine)            # the result keeps the argument alive
    assert refcount(engine) == before + 1
    del same
    gc.collect()
    assert refcount(engine) == before

    car, part = m.Car(), m.Engine(55)
    car_count, part_count = refcount(car), refcount(part)
    internal = car.install(part)            # refers into the car; the car keeps the part
    assert (refcount(car), refcount(part)) == (car_count + 1, part_count + 1)
    del part
    gc.collect()
    assert car.installed_power() == 55      # the part is still there
    del car
    gc.collect()
    assert internal.power == 100
    del internal
    gc.collect()


# Custodians in garbage cycles: each builder leaves Nodes only the cycle reaches. The collector
# clears their objects in an order of its own, which follows the order of their creation; each
# custodian must still find its ward alive when it dies.
def kept_in_self_cycle():
    p = m.Node()
    p.keep(m.Node())
    p.cycle = p


def made_in_self_cycle():
    p = m.Node()
    p.make()
    p.cycle = p


def internal_reference_in_cycle():
    p = m.Node()
    r = p.itself()                          # r keeps p
    r.cycle, p.r = r, r


def chain_back_to_the_first(order):
    def build():
        nodes = {name: m.Node() for name in order}
        p, w, g = nodes["p"], nodes["w"], nodes["g"]
        p.keep(w)                           # p's ward is w, w's is g
        w.keep(g)
        g.owner = p
    return build


CYCLES = [kept_in_self_cycle, made_in_self_cycle, internal_reference_in_cycle] + [
    chain_back_to_the_first(order) for order in itertools.permutations("pwg")]


@pytest.mark.parametrize("build", CYCLES, ids=lambda b: b.__qualname__.split(".")[0] + (
    "_" + "".join(b.__closure__[0].cell_contents) if b.__closure__ else ""))
def test_custodians_in_cycles_die_before_their_wards(build):
    gc.collect()
    alive, dead_wards = m.nodes_alive(), m.dead_wards_seen()
    build()
    gc.collect()
    assert m.dead_wards_seen() == dead_wards
    assert m.nodes_alive() == alive         # and all of them were collected


def test_a_custodian_without_weak_references_fails_the_call():
    with pytest.raises(TypeError):
        m.attach(5, object())


# --- life support itself -------------------------------------------------------------------

def test_life_support_cases(refcount):
    class Nurse:
        pass

    patient = object()
    before = refcount(patient)
    assert m.nurse_and_patient(None, patient) == "nurse"
    assert m.nurse_and_patient(patient, patient) == "nurse"
    assert refcount(patient) == before
    nurse = Nurse()
    assert m.nurse_and_patient(nurse, patient) == "weak reference"
    assert m.nurse_and_patient(nurse, patient) == "weak reference"
    assert refcount(patient) == before + 2  # one per call
    assert len(weakref.getweakrefs(nurse)) == 2
    del nurse
    gc.collect()
    assert refcount(patient) == before
    with pytest.raises(TypeError):
        m.nurse_and_patient(7, patient)     # ints have no weak references
    assert refcount(patient) == before

    car = m.Car()                           # an exposed class's instance keeps them itself
    assert m.nurse_and_patient(car, patient) == "nurse"
    assert m.nurse_and_patient(car, patient) == "nurse"
    assert refcount(patient) == before + 2
    del car
    gc.collect()
    assert refcount(patient) == before


# --- Python overrides of C++ virtuals -------------------------------------------------------

class Bird(m.Animal):
    def speak(self):
        return "tweet"

    def legs(self):
        return 2


class Robin(Bird):                          # overrides only in the intermediate class
    pass


class Cat(m.Animal):                        # speak not overridden: the C++ default
    def legs(self):
        return 4


class Blob(m.Animal):                       # the pure virtual not overridden
    pass


@pytest.mark.parametrize("make, text", [
    (Bird, "tweet on 2 legs"),
    (Robin, "tweet on 2 legs"),
    (Cat, "... on 4 legs"),
    (m.make_dog, "woof on 4 legs"),         # made by C++: its own C++ overrides
])
def test_cpp_calls_reach_python_overrides(make, text):
    animal = make()
    assert m.describe(animal) == text       # from C++, through Animal const&
    assert animal.describe() == text        # from Python, through the bound method


def test_an_override_assigned_on_the_instance():
    cat = Cat()
    cat.speak = lambda: "purr"
    assert m.describe(cat) == "purr on 4 legs"


def test_calling_the_default_from_python_runs_the_cpp_default():
    assert Cat().speak() == "..."
    assert m.make_dog().speak() == "woof"


def test_pure_virtual_without_override_raises_from_cpp_and_python():
    with pytest.raises(RuntimeError, match="^Pure virtual function called$"):
        m.describe(Blob())
    with pytest.raises(RuntimeError, match="^Pure virtual function called$"):
        Blob().legs()


def test_an_override_returning_the_wrong_type_names_the_method_and_types():
    class Many(m.Animal):
        def legs(self):
            return "many"

    with pytest.raises(TypeError) as info:
        m.describe(Many())
    assert str(info.value) == ("the Python override legs returned an object of type str, which "
                               "does not convert to the C++ result type int")


def test_an_exception_in_an_override_reaches_the_caller_intact():
    class Broken(m.Animal):
        def legs(self):
            raise KeyError("no legs")

    with pytest.raises(KeyError, match="no legs"):
        m.describe(Broken())


def test_a_shared_ptr_from_python_keeps_the_override_alive():
    bird = Bird()
    ref = weakref.ref(bird)
    m.keep(bird)
    del bird
    gc.collect()
    assert ref() is not None
    assert m.kept_describes() == "tweet on 2 legs"
    m.forget()
    gc.collect()
    assert ref() is None


def test_a_shared_ptr_from_python_released_on_a_cpp_thread_releases_the_instance(refcount):
    bird = Bird()
    ref = weakref.ref(bird)
    before = refcount(bird)
    m.keep(bird)
    assert refcount(bird) == before + 1
    del bird
    gc.collect()
    assert ref() is not None
    m.forget_on_thread()                    # the thread takes the lock to let the instance go
    gc.collect()
    assert ref() is None


def test_a_reference_to_a_python_made_object_gives_that_object_back():
    bird = Bird()
    assert m.animal_ref(bird) is bird
    dog = m.make_dog()
    assert m.animal_ref(dog) is not dog and type(m.animal_ref(dog)) is m.Dog


class Fern(m.Plant):
    def grow(self):
        return "unfurls"

    def leaves(self):
        return 7


def test_an_object_that_outlives_its_instance_runs_its_cpp_implementations():
    fern = Fern()
    ref = weakref.ref(fern)
    m.plant(fern)                           # C++ shares the object, not the instance
    try:
        assert (m.planted_grows(), m.planted_leaves()) == ("unfurls", 7)
        assert m.planted_ref() is fern
        del fern
        gc.collect()
        assert ref() is None
        assert m.planted_grows() == "grows"     # the C++ default, not the dead instance
        with pytest.raises(RuntimeError, match="^Pure virtual function called$"):
            m.planted_leaves()
        plant = m.planted_ref()                 # a new instance that refers to the object
        assert type(plant) is m.Plant and plant.grow() == "grows"
        del plant
    finally:
        m.unplant()


def test_override_instances_are_collected(refcount):
    bird = Bird()
    assert refcount(bird) == 3
    bird.me = bird
    ref = weakref.ref(bird)
    del bird
    gc.collect()
    assert ref() is None


# --- the interpreter lock -------------------------------------------------------------------

@pytest.mark.parametrize("make, text", [
    (Bird, "tweet on 2 legs"),              # Python overrides, called from the C++ thread
    (Cat, "... on 4 legs"),
    (m.make_dog, "woof on 4 legs"),
])
def test_a_cpp_thread_takes_the_lock_to_call_overrides(make, text):
    animal = make()
    assert m.describe_on_thread(animal) == text


def test_an_error_of_an_override_on_a_cpp_thread_comes_back(refcount):
    class Broken(m.Animal):
        def legs(self):
            raise KeyError("no legs")

    broken = Broken()
    before = refcount(broken)
    for _ in range(3):
        with pytest.raises(KeyError, match="no legs"):
            m.describe_on_thread(broken)
    with pytest.raises(RuntimeError, match="^Pure virtual function called$"):
        m.describe_on_thread(Blob())
    assert refcount(broken) == before


# A call of wait_*(ms) waits up to ms for signal(), which runs with the lock held; another
# thread gives it as soon as waiter_ready() sees the call under way. Only a call that released
# the lock lets that thread run while it waits: decided by the handshake, not by how long the
# calls took. A call that keeps the lock fails its test by the timeout, with no hang.
TIMEOUT_MS = 10000


def handshake(wait, timeout_ms):
    """wait(timeout_ms) on one thread, signalled from another: (wait's result, signal's)."""
    results = {}

    def waiter():
        results["seen"] = wait(timeout_ms)

    def signaller():
        results["signalled"] = m.waiter_ready(timeout_ms) and m.signal()

    threads = [threading.Thread(target=waiter), threading.Thread(target=signaller)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results["seen"], results["signalled"]


@pytest.mark.parametrize("wait", [m.wait_released, m.wait_allowing_threads])
def test_calls_without_the_lock_let_other_threads_run(wait):
    assert handshake(wait, TIMEOUT_MS) == (True, True)


def test_calls_with_the_lock_let_no_other_thread_run():
    # The signaller cannot run while the call waits, whatever the timeout: a short one will do.
    assert handshake(m.wait_held, 300) == (False, False)
    assert m.wait_released(0) is False      # the result is converted with the lock held
