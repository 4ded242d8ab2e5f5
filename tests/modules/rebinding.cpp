// Bindings for test_rebinding.py: a C++ class and enumeration that rebinding_again.cpp binds
// once more, and the same module binding them a second time on request.
#include "rebinding_types.hpp"

#include <corvane/python.hpp>

#include <string>

namespace py = corvane::python;

CORVANE_PYTHON_MODULE(rebinding) {
  using namespace shared;
  bind_gadget_and_mode();
  py::def("make_gadget", [] { return Gadget(); });
  py::def("mode_off", [] { return Mode::off; });
  py::def("bind_again", [](std::string const& what) {
    if (what == "class") {
      py::class_<Gadget>("Gadget2");
    } else {
      py::enum_<Mode>("Mode2");
    }
  });
}
