/*
 * Builds a Python extension module exposing a greeting function and a running counter.
 */
#include <corvane/python.hpp>

#include <string>

namespace py = corvane::python;

namespace {
struct Counter {
  int count = 0;
  int bump(int by) { return count += by; }
};
}  // namespace

CORVANE_PYTHON_MODULE(packaged) {
  py::def(
      "greet", [](std::string const& name) { return "hello " + name; }, py::arg("name"));
  // The default step lives only in this binding; C++ callers must pass it.
  py::class_<Counter>("Counter").def("bump", &Counter::bump, py::arg("by") = 1);
}
