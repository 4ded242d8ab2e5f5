// Bindings for test_rebinding.py: a C++ class and enumeration that rebinding_again.cpp binds
// once more, and the same module binding them a second time on request.
#include <corvane/python.hpp>

#include <string>

namespace py = corvane::python;

// The same types as in rebinding_again.cpp: one definition, compiled into both modules.
namespace shared {
struct Gadget {
  int size() const { return 3; }
};
enum class Mode { on, off };
}  // namespace shared

CORVANE_PYTHON_MODULE(rebinding) {
  using namespace shared;
  py::class_<Gadget>("Gadget").def("size", &Gadget::size);
  py::enum_<Mode>("Mode").value("on", Mode::on).value("off", Mode::off);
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
