// expect: would copy and destroy this by-value parameter without the lock
// expect: unlocked_parameter<Tagged>
// A function that runs without the interpreter lock and takes by value a struct that holds a
// Python object, converted by a converter of its own: its copy and destruction change the
// object's reference count.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct Tagged {
  py::object tag;
  int value = 0;
};

CORVANE_PYTHON_MODULE(released_user_struct) {
  py::def(
      "value", [](Tagged t) { return t.value; }, py::release_gil());
}
