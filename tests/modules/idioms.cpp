// The idioms of other toolkits that have an equivalent here: keywords written "x"_a, cast<T> and
// isinstance<T> over exposed classes and typed wrappers, py::print. Imported by
// tests/python/test_idioms.py.
#include <corvane/python.hpp>
#include <corvane/python/print.hpp>

#include <string>

namespace py = corvane::python;
using namespace corvane::python::literals;

namespace {

struct Counter {
  int count = 0;
};
struct Derived : Counter {};
struct NotExposed {};

int add(int a, int b) { return a + b; }

// cast<T>: the value, the C++ object inside the instance, or a pointer to it (null for None).
int cast_int(py::object const& o) { return py::cast<int>(o); }
std::string cast_string(py::object const& o) { return py::cast<std::string>(o); }
void bump(py::object const& o) { ++py::cast<Counter&>(o).count; }
bool is_null(py::object const& o) { return py::cast<Counter*>(o) == nullptr; }

// isinstance<T> of every kind: which of them the object is.
py::list kinds(py::object const& o) {
  py::list found;
  if (py::isinstance<Counter>(o)) found.append("Counter");
  if (py::isinstance<Derived>(o)) found.append("Derived");
  if (py::isinstance<NotExposed>(o)) found.append("NotExposed");
  if (py::isinstance<py::list>(o)) found.append("list");
  if (py::isinstance<py::dict>(o)) found.append("dict");
  if (py::isinstance<py::str>(o)) found.append("str");
  if (py::isinstance<py::bytes>(o)) found.append("bytes");
  if (py::isinstance<py::object>(o)) found.append("object");
  return found;
}

// py::print of values of several kinds, with print's keywords given as arg(...) values.
void report(int count, std::string const& what) {
  py::print("count", count, what, 2.5);
  py::print("a", "b", "sep"_a = "-", "end"_a = "|\n");
  py::print();
}
void report_without_value() { py::print("x", py::arg("end")); }

}  // namespace

CORVANE_PYTHON_MODULE(idioms) {
  py::class_<Counter>("Counter").def_readonly("count", &Counter::count);
  py::class_<Derived, py::bases<Counter>>("Derived");
  py::def("add", &add, "a"_a, "b"_a = 2);
  py::def("cast_int", &cast_int);
  py::def("cast_string", &cast_string);
  py::def("bump", &bump);
  py::def("is_null", &is_null);
  py::def("kinds", &kinds);
  py::def("report", &report);
  py::def("report_without_value", &report_without_value);
}
