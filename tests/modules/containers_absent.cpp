// The module of tests/python/test_containers_absent.py: functions with standard container
// parameters and results in a module that does not include <corvane/python/stl.hpp>. They
// compile, and so do the module's other functions; the containers simply have no conversions
// (nothing is registered for them), so such calls fail at run time.
#include <corvane/python.hpp>

#include <map>
#include <string>
#include <vector>

namespace py = corvane::python;

namespace {

int twice(int x) { return 2 * x; }
std::size_t count(std::vector<int> const& values) { return values.size(); }
std::vector<int> numbers() { return {1, 2, 3}; }
std::map<std::string, int> table() { return {{"a", 1}}; }

}  // namespace

CORVANE_PYTHON_MODULE(containers_absent) {
  py::def("twice", &twice);
  py::def("count", &count);
  py::def("numbers", &numbers);
  py::def("table", &table);
}
