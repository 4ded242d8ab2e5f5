// The C++ types that rebinding.cpp and rebinding_again.cpp both bind: one definition, compiled
// into both modules, and the bindings they share.
#ifndef CORVANE_PYTHON_TESTS_REBINDING_TYPES_HPP
#define CORVANE_PYTHON_TESTS_REBINDING_TYPES_HPP

#include <corvane/python.hpp>

namespace shared {

struct Gadget {
  int size() const { return 3; }
};
enum class Mode { on, off };

// Binds both types in the current scope.
inline void bind_gadget_and_mode() {
  namespace py = corvane::python;
  py::class_<Gadget>("Gadget").def("size", &Gadget::size);
  py::enum_<Mode>("Mode").value("on", Mode::on).value("off", Mode::off);
}

}  // namespace shared

#endif
