// expect: its result type cannot be a reference, a pointer or a std::string_view
// A std::function parameter whose result refers into what the Python callable returned,
// which is released before the function returns.
#include <corvane/python.hpp>
#include <corvane/python/stl/functional.hpp>

#include <functional>
#include <string>

namespace py = corvane::python;

std::size_t length(std::function<std::string const&()> const& text) { return text().size(); }

CORVANE_PYTHON_MODULE(callable_reference_result) { py::def("length", &length); }
