// expect: a function object made elsewhere has its keywords already: give them to make_function
// Keywords given with a function object bound as a method, which would drop them.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct meter {};

CORVANE_PYTHON_MODULE(keywords_for_function_object) {
  py::object const twice = py::make_function([](meter const&, int x) { return 2 * x; });
  py::class_<meter>("meter").def("twice", twice, py::arg("x"));
}
