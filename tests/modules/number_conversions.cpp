// Bindings for test_number_conversions.py: number parameters given NumPy scalars and other objects that
// convert to numbers, parameters marked noconvert(), and a probe of what the generated callers
// tell each parameter's converter.
#include <corvane/python.hpp>

#include <string>

namespace py = corvane::python;
using py::arg;

namespace {

// A parameter type whose converter takes every object and keeps the convert flag it was made
// with: the probe of which positions the callers mark noconvert().
struct probe {
  bool convert;
};

}  // namespace

namespace corvane::python::converter {

template <>
struct arg_from_python<probe> {
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() { return nullptr; }
  explicit arg_from_python(PyObject* source) : arg_from_python(source, true) {}
  arg_from_python(PyObject*, bool convert) : value{convert} {}
  bool convertible() const noexcept { return true; }
  probe operator()() const noexcept { return value; }
  [[noreturn]] static void raise_unconvertible(PyObject*) { throw_error_already_set(); }
  probe value;
};

}  // namespace corvane::python::converter

namespace {

// "c" for each parameter whose converter may convert, "s" (strict) for a noconvert() one.
std::string flags(std::initializer_list<probe> probes) {
  std::string out;
  for (probe p : probes) out += p.convert ? 'c' : 's';
  return out;
}

struct probed {
  probed() = default;
  probed(probe a, int, probe b) : made(flags({a, b})) {}
  std::string method(probe a, probe b) const { return made + ":" + flags({a, b}); }
  std::string made;
};

std::string self_first(probed const& self, probe a) { return self.made + ":" + flags({a}); }

}  // namespace

CORVANE_PYTHON_MODULE(number_conversions) {
  // The probes: which positions each binding marks.
  py::def("probe3", [](probe a, probe b, probe c) { return flags({a, b, c}); }, arg("a"),
          arg("b").noconvert(), arg("c") = 0);
  // An overload of its own marks: each overload's are its own.
  py::def("probe3", [](probe a, probe b) { return "2:" + flags({a, b}); }, arg("a").noconvert(),
          arg("b"));
  py::def("probe_trailing", [](probe a, probe b, probe c) { return flags({a, b, c}); },
          py::trailing_args(arg("c").noconvert()));
  py::def("probe_unmarked", [](probe a, probe b) { return flags({a, b}); }, arg("a"), arg("b"));
  py::def("probe_bare", [](probe a) { return flags({a}); });
  py::class_<probed>("Probed", py::init<>())
      .def(py::init<probe, int, probe>(arg("a").noconvert(), arg("n"), arg("b")))
      .def("method", &probed::method, arg("a"), arg("b").noconvert())
      .def("self_first", &self_first, arg("a").noconvert())
      .def_readonly("made", &probed::made);
}
