// expect: a std::unique_ptr member cannot take over an object Python holds
// A std::unique_ptr data member bound for writing.
#include <corvane/python.hpp>

#include <memory>

namespace py = corvane::python;

struct part {};
struct machine {
  std::unique_ptr<part> motor;
};

CORVANE_PYTHON_MODULE(unique_ptr_member_readwrite) {
  py::class_<part>("part");
  py::class_<machine, py::noncopyable>("machine").def_readwrite("motor", &machine::motor);
}
