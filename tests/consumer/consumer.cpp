/*
 * Binds twice, whose lambda adds a Python object to itself.
 */
#include <corvane/python.hpp>

namespace py = corvane::python;

CORVANE_PYTHON_MODULE(consumer) {
  py::def("twice", [](py::object x) { return x + x; });
}
