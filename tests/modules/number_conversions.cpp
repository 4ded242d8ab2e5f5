// Bindings for test_number_conversions.py: number parameters given NumPy scalars and other objects
// that convert to numbers, parameters marked noconvert(), and a probe of what the generated callers
// tell each parameter's converter.
#include <corvane/python.hpp>
#include <corvane/python/complex.hpp>
#include <corvane/python/stl/vector.hpp>

#include <complex>
#include <numeric>
#include <string>
#include <vector>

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

// A parameter of type T gives back what it was given, converted.
template <class T>
T same(T value) {
  return value;
}

template <class T>
void def_same(char const* name) {
  py::def(name, &same<T>);
}

template <class T>
void def_strict(char const* name) {
  py::def(name, &same<T>, arg("x").noconvert());
}

long long sum(std::vector<int> const& values) {
  return std::accumulate(values.begin(), values.end(), 0LL);
}

}  // namespace

CORVANE_PYTHON_MODULE(number_conversions) {
  // Every number parameter type, named as the tests name them.
  def_same<signed char>("schar");
  def_same<unsigned char>("uchar");
  def_same<short>("short");
  def_same<unsigned short>("ushort");
  def_same<int>("int");
  def_same<unsigned int>("uint");
  def_same<long>("long");
  def_same<unsigned long>("ulong");
  def_same<long long>("longlong");
  def_same<unsigned long long>("ulonglong");
  def_same<bool>("bool");
  def_same<float>("float");
  def_same<double>("double");
  def_same<long double>("longdouble");
  def_same<std::complex<float>>("cfloat");
  def_same<std::complex<double>>("cdouble");
  def_same<std::complex<long double>>("clongdouble");
  // The same with the parameter marked noconvert(), one of each kind.
  def_strict<short>("strict_short");
  def_strict<int const&>("strict_int");
  def_strict<unsigned long long>("strict_ulonglong");
  def_strict<bool>("strict_bool");
  def_strict<float>("strict_float");
  def_strict<double>("strict_double");
  def_strict<std::complex<double>>("strict_cdouble");
  // A default after noconvert(), and a strict parameter beside one that converts.
  py::def(
      "strict_scale", [](double x, int factor) { return x * factor; }, arg("x"),
      arg("factor").noconvert() = 2);

  py::def("sum", &sum);

  // Overloads of int and double, bound in both orders: the newest is tried first.
  py::def("double_newest", [](int) { return "int"; });
  py::def("double_newest", [](double) { return "double"; });
  py::def("int_newest", [](double) { return "double"; });
  py::def("int_newest", [](int) { return "int"; });
  // A strict overload newest: what it refuses goes on to the one that converts.
  py::def("strict_first", [](double) { return "double"; });
  py::def("strict_first", [](int) { return "int"; });
  py::def(
      "strict_first", [](double) { return "strict double"; }, arg("x").noconvert());

  // The probes: which positions each binding marks.
  py::def(
      "probe3",
      [](probe a, probe b, probe c) {
        return flags({a, b, c});
      },
      arg("a"), arg("b").noconvert(), arg("c") = 0);
  // An overload of its own marks: each overload's are its own.
  py::def(
      "probe3",
      [](probe a, probe b) {
        return "2:" + flags({a, b});
      },
      arg("a").noconvert(), arg("b"));
  py::def(
      "probe_trailing",
      [](probe a, probe b, probe c) {
        return flags({a, b, c});
      },
      py::trailing_args(arg("c").noconvert()));
  // A marked overload behind an unmarked newest one, and a probe beside a number.
  py::def(
      "probe_chain",
      [](probe a, probe b) {
        return flags({a, b});
      },
      arg("a"), arg("b").noconvert());
  py::def("probe_chain", [](probe a) { return flags({a}); });
  py::def(
      "probe_number", [](probe a, int n) { return flags({a}) + std::to_string(n); },
      arg("a").noconvert(), arg("n").noconvert());
  py::def(
      "probe_unmarked",
      [](probe a, probe b) {
        return flags({a, b});
      },
      arg("a"), arg("b"));
  py::def("probe_bare", [](probe a) { return flags({a}); });
  py::class_<probed>("Probed", py::init<>())
      .def(py::init<probe, int, probe>(arg("a").noconvert(), arg("n"), arg("b")))
      .def("method", &probed::method, arg("a"), arg("b").noconvert())
      .def("self_first", &self_first, arg("a").noconvert())
      .def_readonly("made", &probed::made);
}
