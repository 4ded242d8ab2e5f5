// expect: cannot take or return Python objects
// A function that runs without the interpreter lock and takes a Python object.
#include <corvane/python.hpp>

namespace py = corvane::python;

CORVANE_PYTHON_MODULE(released_object) {
  py::def(
      "keep", [](py::object o) { return o; }, py::release_gil());
}
