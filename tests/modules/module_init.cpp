// Modules for the import tests: one that initialises, one whose init function throws.
#include <corvane/python.hpp>

#include <stdexcept>

namespace py = corvane::python;

CORVANE_PYTHON_MODULE(module_init) {
  py::scope here;
  here.attr("scope_is_module") = py::object(here.attr("__name__") == "module_init");
  // The scope when initialisation began, recorded for the test.
  here.attr("value") = 42;
}
