// Bindings for test_typed_functions.py: C++ functions with typed parameters and results bound
// with def, overloads chosen by argument type, and the texts that name C++ and Python types.
#include <corvane/python.hpp>
#include <corvane/python/complex.hpp>

#include <complex>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace py = corvane::python;
using py::arg;

namespace {

int add(int a, int b) {
  int sum;
  if (__builtin_add_overflow(a, b, &sum)) throw std::overflow_error("int overflow");
  return sum;
}
double scale(double x, double factor) { return x * factor; }
std::size_t length(std::string const& s) { return s.size(); }
std::string shout(std::string s) { return s + "!"; }
std::wstring wide(std::wstring s) { return s + L"\u00e9"; }
bool negate(bool b) { return !b; }
char first(char c) { return c; }
char const* text(char const* s) { return s; }
char const* no_text() { return nullptr; }
std::complex<double> conjugate(std::complex<double> z) { return std::conj(z); }
float narrow(float f) { return f; }
unsigned char byte(unsigned char b) { return b; }
signed char small(signed char c) { return c; }
unsigned long long big(unsigned long long v) { return v; }
long double precise(long double v) { return v; }
void nothing(int) {}

char const* kind(int) { return "int"; }
char const* kind(double) { return "double"; }
char const* kind(std::string const&) { return "string"; }
char const* kind(int, int) { return "int, int"; }

char high_byte() { return static_cast<char>(0xE9); }

// A type with no converter: a default of this type cannot be converted to Python.
struct Unexposed {};
struct LateMethods {};
struct LateInit {
  explicit LateInit(Unexposed) {}
};

// Bindings made when called, inside this module, whose default cannot be converted: a module
// function, a method and a constructor.
void bind_bad_default(int kind) {
  py::scope inside(py::object(py::detail::new_ref(PyImport_ImportModule("typed_functions"))));
  if (kind == 0) {
    py::def(
        "late", [](Unexposed) {}, arg("p") = Unexposed{});
  } else if (kind == 1) {
    py::class_<LateMethods>("LateMethods")
        .def(
            "m", [](LateMethods&, Unexposed) {}, arg("q") = Unexposed{});
  } else {
    py::class_<LateInit>("LateInit", py::init<Unexposed>(arg("u") = Unexposed{}));
  }
}

}  // namespace

CORVANE_PYTHON_MODULE(typed_functions) {
  py::def("add", &add, arg("a"), arg("b") = 1, "Adds two ints.");
  py::def("scale", &scale, arg("x"), arg("factor") = 2.0);
  py::def("length", &length);
  py::def("shout", &shout);
  py::def("wide", &wide);
  py::def("negate", &negate);
  py::def("first", &first);
  py::def("text", &text);
  py::def("no_text", &no_text);
  py::def("conjugate", &conjugate);
  py::def("narrow", &narrow);
  py::def("byte", &byte);
  py::def("small", &small);
  py::def("big", &big);
  py::def("precise", &precise);
  py::def("nothing", &nothing);
  py::def("high_byte", &high_byte);
  py::def("bind_bad_default", &bind_bad_default);
  py::def("mixed", [](int count, std::string const& word, py::object extra) {
    std::string out;
    for (int i = 0; i < count; ++i) out += word;
    return py::object(py::detail::new_ref(PyTuple_Pack(2, py::object(out).ptr(), extra.ptr())));
  });

  // Overloads by argument type: the newest is tried first, so the most specific goes last.
  py::def("kind", static_cast<char const* (*)(std::string const&)>(&kind));
  py::def("kind", static_cast<char const* (*)(double)>(&kind));
  py::def("kind", static_cast<char const* (*)(int)>(&kind));
  py::def("kind", static_cast<char const* (*)(int, int)>(&kind));
}
