// greet.cpp: the module shown in the README.
#include <corvane/python.hpp>

#include <string>

namespace py = corvane::python;

std::string greet(std::string const& name, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += "Hello, " + name + "! ";
  return out;
}

CORVANE_PYTHON_MODULE(greet) {
  py::def("greet", &greet, py::arg("name"), py::arg("times") = 1, "Greets someone.");
  py::scope here;  // the module being initialised
  here.attr("version") = "1.0";
}
