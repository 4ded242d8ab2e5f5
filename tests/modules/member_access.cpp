// Bindings for test_member_access.py: data members read and written through their properties,
// of the kinds whose accessors take the short way (a copy out, an assignment in) and of
// instances found in every way the holders keep them: the class itself, a Python subclass, a
// derived class exposed with its base, and an instance that holds its object by std::shared_ptr.
#include <corvane/python.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace py = corvane::python;

namespace {

// Refuses negative values on assignment, so that an assignment through the property throws.
struct Guarded {
  explicit Guarded(int v = 0) : value(v) {}
  Guarded(Guarded const&) = default;
  Guarded& operator=(Guarded const& other) {
    if (other.value < 0) throw std::invalid_argument("a Guarded value is never negative");
    value = other.value;
    return *this;
  }
  int value;
};

struct Reading {
  double level = 0.5;
  int count = 1;
  std::string label = "start";
  bool on = false;
  Guarded guarded;
  int const fixed = 7;
};

struct Base {
  int id = 1;
};

struct Derived : Base {
  double extra = 2.0;
};

}  // namespace

CORVANE_PYTHON_MODULE(member_access) {
  py::class_<Guarded>("Guarded", py::init<int>()).def_readonly("value", &Guarded::value);
  py::class_<Reading, std::shared_ptr<Reading>>("Reading")
      .def_readwrite("level", &Reading::level, "The level.")
      .def_readwrite("count", &Reading::count)
      .def_readwrite("label", &Reading::label)
      .def_readwrite("on", &Reading::on)
      .def_readwrite("guarded", &Reading::guarded)
      .def_readonly("fixed", &Reading::fixed);
  py::class_<Base>("Base").def_readwrite("id", &Base::id);
  py::class_<Derived, py::bases<Base>>("Derived")
      .def_readwrite("extra", &Derived::extra)
      .def_readonly("base_id", &Base::id);
  // What C++ sees of the members, and readings made by C++ (held by std::shared_ptr).
  py::def("level_of", [](Reading const& r) { return r.level; });
  py::def("guarded_of", [](Reading const& r) { return r.guarded.value; });
  py::def("id_of", [](Base const& b) { return b.id; });
  py::def("shared_reading", [](double level) {
    auto r = std::make_shared<Reading>();
    r->level = level;
    return r;
  });
}
