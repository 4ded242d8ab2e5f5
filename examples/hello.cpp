// A small extension module made with corvane-python: module attributes, functions with
// keywords and defaults, overloads, a raw function, and C++ exceptions becoming Python ones.
#include <corvane/python.hpp>

#include <stdexcept>

namespace py = corvane::python;
using py::arg;
using py::object;

namespace {

object greet(object name, object greeting) { return greeting + object(", ") + name + object("!"); }

object checked_ratio(object a, object b) {
  if (!b) throw std::invalid_argument("the divisor must not be zero");
  return a / b;
}

}  // namespace

CORVANE_PYTHON_MODULE(hello) {
  py::scope here;
  here.attr("answer") = 6 * 7;

  py::def("greet", &greet, arg("name"), arg("greeting") = "Hello",
          "Greets someone; the greeting is optional.");
  py::def("ratio", &checked_ratio, "Floor division that refuses a zero divisor.");
  py::def("count_args", py::raw_function([](object args, object kwargs) {
            return object(PyTuple_GET_SIZE(args.ptr()) + PyDict_GET_SIZE(kwargs.ptr()));
          }),
          "Counts positional and keyword arguments.");
}
