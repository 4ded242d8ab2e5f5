// expect: changes made through a non-const reference would be lost
// A function that changes a std::vector argument in place, bound with the container
// conversions: the vector is a copy of the Python list, so the change would never be seen.
#include <corvane/python.hpp>
#include <corvane/python/stl/vector.hpp>

#include <vector>

namespace py = corvane::python;

void grow(std::vector<int>& values) { values.push_back(0); }

CORVANE_PYTHON_MODULE(container_reference_parameter) { py::def("grow", &grow); }
