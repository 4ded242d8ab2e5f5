// expect: nor a container, pair, tuple, optional or variant of them
// A std::function parameter whose result holds views of the text of what the Python callable
// returned, which is released before the function returns.
#include <corvane/python.hpp>
#include <corvane/python/stl.hpp>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace py = corvane::python;

std::size_t count(std::function<std::vector<std::string_view>()> const& words) {
  return words().size();
}

CORVANE_PYTHON_MODULE(callable_view_container_result) { py::def("count", &count); }
