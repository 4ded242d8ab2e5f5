// expect: a container of std::unique_ptr cannot be converted to Python
// A vector of unique pointers returned to Python: its elements cannot be copied out of it.
#include <corvane/python.hpp>
#include <corvane/python/stl/vector.hpp>

#include <memory>
#include <vector>

namespace py = corvane::python;

struct item {};

std::vector<std::unique_ptr<item>> const& items() {
  static std::vector<std::unique_ptr<item>> all;
  return all;
}

CORVANE_PYTHON_MODULE(unique_ptr_elements) {
  py::class_<item>("item");
  py::def("items", &items);
}
