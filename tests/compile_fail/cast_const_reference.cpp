// expect: cast<T const&> would refer to a value that dies with the cast
// A cast to a const reference, whose value would be built for the conversion and destroyed
// before the reference is used.
#include <corvane/python.hpp>

#include <string>

namespace py = corvane::python;

std::size_t length(py::object const& o) { return py::cast<std::string const&>(o).size(); }

CORVANE_PYTHON_MODULE(cast_const_reference) { py::def("length", &length); }
