// expect: a pointer does not say who owns the object it points to
// An object made from a raw pointer to an object of an exposed class.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct widget {};
widget the_widget;

CORVANE_PYTHON_MODULE(object_of_pointer) {
  py::class_<widget>("widget");
  py::scope().attr("the_widget") = py::object(&the_widget);
}
