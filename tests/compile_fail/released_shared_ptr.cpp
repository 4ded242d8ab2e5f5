// expect: would copy and destroy this by-value parameter without the lock
// expect: unlocked_parameter<std::shared_ptr<Widget>
// A function that runs without the interpreter lock and takes a std::shared_ptr of an exposed
// class by value: the parameter is destroyed before the lock is taken again, and the pointer's
// deleter is whatever a converter gave it.
#include <corvane/python.hpp>

#include <memory>

namespace py = corvane::python;

struct Widget {};

CORVANE_PYTHON_MODULE(released_shared_ptr) {
  py::class_<Widget, std::shared_ptr<Widget>>("Widget");
  py::def(
      "inspect", [](std::shared_ptr<Widget> w) { return w != nullptr; }, py::release_gil());
}
