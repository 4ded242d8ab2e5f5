// Bindings for test_ownership.py: call policies (references into arguments, existing and new
// objects, copies, custodians and wards, composition), Python overrides of C++ virtuals through
// a wrapper class, running without the interpreter lock, and life support itself.
#include <corvane/python.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = corvane::python;
using py::arg;

// A call policy as one was written when policies were given the argument tuple: its precall
// refuses a call whose last argument is None, its postcall pairs the result with the tuple it
// was given.
struct tuple_policy : py::default_call_policies {
  static bool precall(PyObject* args) {
    if (!PyTuple_CheckExact(args)) {
      PyErr_SetString(PyExc_SystemError, "a call policy's arguments are not a tuple");
      return false;
    }
    if (PyTuple_GET_ITEM(args, PyTuple_GET_SIZE(args) - 1) == Py_None) {
      PyErr_SetString(PyExc_ValueError, "refused by precall");
      return false;
    }
    return true;
  }
  static PyObject* postcall(PyObject* args, PyObject* result) {
    if (result == nullptr) return nullptr;
    PyObject* const pair = PyTuple_Pack(2, result, args);
    Py_DECREF(result);
    return pair;
  }
};

namespace parts {

// Counts the C++ objects alive, so tests see each destroyed exactly once.
int alive = 0;

struct Engine {
  explicit Engine(int power = 100) : power(power) { ++alive; }
  Engine(Engine const& other) : power(other.power) { ++alive; }
  Engine& operator=(Engine const&) = default;
  ~Engine() { --alive; }
  int power;
};

struct Car {
  Car() { ++alive; }
  Car(Car const& other) : engine(other.engine), wheels(other.wheels) { ++alive; }
  ~Car() { --alive; }
  Engine& get_engine() { return engine; }
  Engine const& engine_view() const { return engine; }
  Engine* spare() { return has_spare ? &engine : nullptr; }
  // Fits the part and keeps it: the car must keep the part alive too.
  Engine& install(Engine& part) {
    installed = &part;
    return engine;
  }
  int installed_power() const { return installed != nullptr ? installed->power : -1; }
  Engine engine;
  int wheels = 4;
  bool has_spare = false;
  Engine* installed = nullptr;
};

Engine the_engine(42);  // outlives everything

Engine* new_engine(int power) { return new Engine(power); }
Engine* no_engine() { return nullptr; }

struct Vehicle {
  virtual ~Vehicle() = default;
  virtual std::string what() const { return "vehicle"; }
};
struct Truck : Vehicle {
  std::string what() const override { return "truck"; }
};
Truck the_truck;
Vehicle& some_vehicle() { return the_truck; }

}  // namespace parts

namespace custody {

// A custodian refers to its ward to its last moment: its destructor counts a ward that is
// already gone. The addresses of the nodes alive are kept, so no freed memory is read.
std::set<void const*> nodes;
int dead_wards_seen = 0;

struct Node {
  Node() { nodes.insert(this); }
  Node(Node const&) : Node() {}
  ~Node() {
    if (ward != nullptr && nodes.count(ward) == 0) ++dead_wards_seen;
    nodes.erase(this);
  }
  void keep(Node const& other) { ward = &other; }
  Node* make() { return const_cast<Node*>(ward = new Node()); }
  Node& itself() { return *this; }
  Node const* ward = nullptr;
};

}  // namespace custody

// One call waiting for a signal, and the signal.
namespace handshake {

std::mutex mutex;
std::condition_variable changed;
bool waiting = false;
bool signalled = false;

// Waits up to `ms` milliseconds for signal(); whether it came.
bool wait(int ms) {
  std::unique_lock<std::mutex> lock(mutex);
  waiting = true;
  signalled = false;
  changed.notify_all();
  bool const seen = changed.wait_for(lock, std::chrono::milliseconds(ms), [] { return signalled; });
  waiting = false;
  signalled = false;
  return seen;
}

// Waits up to `ms` milliseconds for a call of wait() to be under way; whether one is.
bool waiter_ready(int ms) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(ms), [] { return waiting; });
}

// Signals the call of wait() under way; whether there was one.
bool signal() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!waiting) return false;
  signalled = true;
  changed.notify_all();
  return true;
}

}  // namespace handshake

namespace animals {

struct Animal {
  virtual ~Animal() = default;
  virtual std::string speak() const { return "..."; }
  virtual int legs() const = 0;
  std::string describe() const { return speak() + " on " + std::to_string(legs()) + " legs"; }
};

struct AnimalWrap : Animal, py::wrapper<Animal> {
  std::string speak() const override {
    if (py::override f = get_override("speak")) return f();
    return Animal::speak();
  }
  std::string default_speak() const { return Animal::speak(); }
  int legs() const override {
    if (py::override f = get_override("legs")) return f();
    py::detail::pure_virtual_called();
  }
};

struct Dog : Animal {
  std::string speak() const override { return "woof"; }
  int legs() const override { return 4; }
};

std::shared_ptr<Animal> kept;

// A class whose objects C++ shares from inside (shared_from_this), so that an object may
// outlive the Python instance that made it.
struct Plant : std::enable_shared_from_this<Plant> {
  virtual ~Plant() = default;
  virtual std::string grow() const { return "grows"; }
  virtual int leaves() const = 0;
};

struct PlantWrap : Plant, py::wrapper<Plant> {
  std::string grow() const override {
    if (py::override f = get_override("grow")) return f();
    return Plant::grow();
  }
  std::string default_grow() const { return Plant::grow(); }
  int leaves() const override {
    if (py::override f = get_override("leaves")) return f();
    py::detail::pure_virtual_called();
  }
};

std::shared_ptr<Plant> planted;

// a.describe() on a thread that C++ starts and Python never saw, which takes the lock itself
// while the caller lets it go; a Python error raised there is carried back to the caller.
std::string describe_on_thread(Animal const& a) {
  std::string result;
  py::handle<> type, value, traceback;
  {
    py::allow_threads unlocked;
    std::thread([&] {
      py::gil_scoped_acquire locked;
      try {
        py::gil_scoped_acquire again;  // nests
        result = a.describe();
      } catch (py::error_already_set const&) {
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        type = py::handle<>(t);
        value = py::handle<>(py::null_ok(v));
        traceback = py::handle<>(py::null_ok(tb));
      }
    }).join();
  }
  if (type) {
    PyErr_Restore(type.release(), value.release(), traceback.release());
    py::throw_error_already_set();
  }
  return result;
}

}  // namespace animals

CORVANE_PYTHON_MODULE(ownership) {
  using namespace parts;

  py::class_<Engine>("Engine", py::init<int>(arg("power") = 100))
      .def_readwrite("power", &Engine::power);
  py::class_<Car>("Car")
      .def("get_engine", &Car::get_engine, py::return_internal_reference<>())
      .def("engine_copy", &Car::engine_view, py::return_value_policy<py::copy_const_reference>())
      .def("engine_by_value", &Car::engine_view, py::return_value_policy<py::return_by_value>())
      .def("engine_copied", &Car::get_engine,
           py::return_value_policy<py::copy_non_const_reference>())
      .def("spare", &Car::spare, py::return_internal_reference<>())
      .def("install", &Car::install,
           py::return_internal_reference<1, py::with_custodian_and_ward<1, 2>>())
      .def("installed_power", &Car::installed_power)
      .def_readwrite("engine", &Car::engine)
      .def_readwrite("wheels", &Car::wheels)
      .def_readwrite("has_spare", &Car::has_spare);
  py::def(
      "the_engine", [] { return &the_engine; },
      py::return_value_policy<py::reference_existing_object>());
  py::def("new_engine", &new_engine, py::return_value_policy<py::manage_new_object>());
  py::def("no_engine", &no_engine, py::return_value_policy<py::manage_new_object>());
  py::def("no_reference", &no_engine, py::return_value_policy<py::reference_existing_object>());
  // The result keeps the argument alive (0 is the result, 1 the first argument).
  py::def(
      "same_engine", [](Engine& e) { return &e; },
      py::return_value_policy<py::reference_existing_object,
                              py::with_custodian_and_ward_postcall<0, 1>>());
  // The first argument keeps the second alive.
  py::def(
      "attach", [](py::object, py::object) {}, py::with_custodian_and_ward<1, 2>());
  // Policies written against the argument tuple: alone, and as the base of a library policy.
  py::def(
      "tuple_policy", [](py::object a, py::object) { return a; }, arg("a"), arg("b") = 0,
      tuple_policy());
  py::def(
      "tuple_policy_kept", [](py::object a, py::object) { return a; }, arg("a"), arg("b") = 0,
      py::with_custodian_and_ward<1, 2, tuple_policy>());
  py::def("alive", [] { return parts::alive; });

  py::class_<Vehicle>("Vehicle").def("what", &Vehicle::what);
  py::class_<Truck, py::bases<Vehicle>>("Truck");
  py::def("some_vehicle", &some_vehicle, py::return_value_policy<py::reference_existing_object>());

  // Life support itself: the result says what make_nurse_and_patient returned.
  py::def("nurse_and_patient", [](py::object nurse, py::object patient) -> py::object {
    PyObject* const result = py::objects::make_nurse_and_patient(nurse.ptr(), patient.ptr());
    if (result == nullptr) py::throw_error_already_set();
    if (result == nurse.ptr()) return py::object("nurse");
    return py::object(PyWeakref_CheckRef(result) ? "weak reference" : "other");
  });

  // Without the interpreter lock: a call waits for a signal that only another Python thread
  // can give (signal() runs with the lock held), so it sees it only if it released the lock.
  py::def("wait_released", &handshake::wait, py::release_gil());
  py::def("wait_allowing_threads", [](int ms) {
    py::allow_threads unlocked;
    return handshake::wait(ms);
  });
  py::def("wait_held", &handshake::wait);
  py::def("waiter_ready", [](int ms) {
    py::allow_threads unlocked;
    return handshake::waiter_ready(ms);
  });
  py::def("signal", &handshake::signal);

  using custody::Node;
  // Each a custodian of its ward: keep's argument, make's result; itself's result refers into
  // the node and keeps it.
  py::class_<Node>("Node")
      .def("keep", &Node::keep, py::with_custodian_and_ward<1, 2>())
      .def("make", &Node::make,
           py::return_value_policy<py::manage_new_object,
                                   py::with_custodian_and_ward_postcall<1, 0>>())
      .def("itself", &Node::itself, py::return_internal_reference<>());
  py::def("nodes_alive", [] { return custody::nodes.size(); });
  py::def("dead_wards_seen", [] { return custody::dead_wards_seen; });

  using namespace animals;
  py::class_<AnimalWrap, py::noncopyable>("Animal")
      .def("speak", &Animal::speak, &AnimalWrap::default_speak)
      .def("legs", py::pure_virtual(&Animal::legs))
      .def("describe", &Animal::describe);
  py::class_<Dog, py::bases<Animal>>("Dog");
  py::def("describe", [](Animal const& a) { return a.describe(); });
  py::def("keep", [](std::shared_ptr<Animal> a) { kept = std::move(a); });
  py::def("kept_describes", [] { return kept ? kept->describe() : std::string("nothing kept"); });
  py::def("forget", [] { kept.reset(); });
  // The last pointer to the kept animal goes on a thread that C++ starts, without the lock.
  py::def("forget_on_thread", [] {
    py::allow_threads unlocked;
    std::thread([animal = std::move(kept)]() mutable { animal.reset(); }).join();
  });
  py::def("make_dog", []() -> std::shared_ptr<Animal> { return std::make_shared<Dog>(); });
  py::def(
      "animal_ref", [](Animal& a) -> Animal& { return a; },
      py::return_value_policy<py::reference_existing_object>());

  py::class_<PlantWrap, std::shared_ptr<PlantWrap>, py::noncopyable>("Plant")
      .def("grow", &Plant::grow, &PlantWrap::default_grow)
      .def("leaves", py::pure_virtual(&Plant::leaves));
  py::def("plant", [](Plant& p) { planted = p.shared_from_this(); });
  // Before plant() or after unplant() there is no plant to call.
  auto const the_plant = []() -> Plant& {
    if (!planted) throw std::logic_error("nothing planted");
    return *planted;
  };
  py::def("planted_grows", [the_plant] { return the_plant().grow(); });
  py::def("planted_leaves", [the_plant] { return the_plant().leaves(); });
  py::def(
      "planted_ref", [the_plant]() -> Plant& { return the_plant(); },
      py::return_value_policy<py::reference_existing_object>());
  py::def("unplant", [] { planted.reset(); });
  py::def("describe_on_thread", &describe_on_thread);
}
