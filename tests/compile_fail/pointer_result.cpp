// expect: a returned pointer needs a call policy
// A function returning a raw pointer to an exposed class, bound without a call policy.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct widget {};
widget* find_widget() { return nullptr; }

CORVANE_PYTHON_MODULE(pointer_result) {
  py::class_<widget>("widget");
  py::def("find_widget", &find_widget);
}
