// A second module binding the C++ types of rebinding.cpp (test_rebinding.py): imported after
// that one, it is refused; imported alone, it is an ordinary module.
#include <corvane/python.hpp>

namespace py = corvane::python;

namespace shared {
struct Gadget {
  int size() const { return 3; }
};
enum class Mode { on, off };
}  // namespace shared

CORVANE_PYTHON_MODULE(rebinding_again) {
  using namespace shared;
  py::class_<Gadget>("Gadget").def("size", &Gadget::size);
  py::enum_<Mode>("Mode").value("on", Mode::on).value("off", Mode::off);
}
