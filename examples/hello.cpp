// The smallest extension module made with corvane-python: it sets a few attributes.
#include <corvane/python.hpp>

namespace py = corvane::python;

CORVANE_PYTHON_MODULE(hello) {
  py::scope here;
  here.attr("greeting") = "Hello from C++";
  here.attr("answer") = 6 * 7;
}
