// Bindings for test_fuzzed_calls.py and the call fuzzer (tests/fuzz): functions over every
// built-in conversion with keywords and defaults, overload chains whose members differ by
// type, by arity and by keywords, functions of more parameters than the library keeps spare
// argument tuples for, raw functions, and functions that throw. Every result says which
// overload ran and what it received, so tests can tell the overloads apart.
#include <corvane/python.hpp>
#include <corvane/python/complex.hpp>

#include <complex>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

namespace py = corvane::python;
using py::arg;
using py::object;

namespace {

// A tuple of the converted values.
template <class... T>
object pack(T const&... values) {
  object items[] = {object(values)...};
  object result(py::detail::new_ref(PyTuple_New(sizeof...(T))));
  for (std::size_t i = 0; i < sizeof...(T); ++i) {
    PyTuple_SET_ITEM(result.ptr(), i, Py_NewRef(items[i].ptr()));
  }
  return result;
}

// (tag, values...): which overload ran and what it was given.
template <class... T>
object tagged(char const* tag, T const&... values) {
  return pack(object(tag), values...);
}

// One function per built-in type: (v, w) with a default for w.
template <class T>
void def_pair(char const* name, T const& default_value) {
  py::def(
      name, [](T v, T w) { return pack(v, w); }, arg("v"), arg("w") = default_value);
}

// A C++ exception thrown by a bound function that is not a std::exception.
struct not_a_standard_exception {};

}  // namespace

CORVANE_PYTHON_MODULE(fuzzed_calls) {
  // --- every built-in conversion, with a keyword and a default ---------------------------
  def_pair<bool>("pair_bool", true);
  def_pair<signed char>("pair_signed_char", static_cast<signed char>(-128));
  def_pair<unsigned char>("pair_unsigned_char", static_cast<unsigned char>(255));
  def_pair<short>("pair_short", static_cast<short>(-32768));
  def_pair<unsigned short>("pair_unsigned_short", static_cast<unsigned short>(65535));
  def_pair<int>("pair_int", -2147483647 - 1);
  def_pair<unsigned int>("pair_unsigned_int", 4294967295u);
  def_pair<long>("pair_long", -9223372036854775807L - 1);
  def_pair<unsigned long>("pair_unsigned_long", 18446744073709551615ul);
  def_pair<long long>("pair_long_long", 9223372036854775807LL);
  def_pair<unsigned long long>("pair_unsigned_long_long", 0ull);
  def_pair<float>("pair_float", 0.5f);
  def_pair<double>("pair_double", -0.0);
  def_pair<long double>("pair_long_double", 0.25L);
  def_pair<std::complex<float>>("pair_complex_float", std::complex<float>(1, -1));
  def_pair<std::complex<double>>("pair_complex_double", std::complex<double>(0, 2));
  def_pair<std::complex<long double>>("pair_complex_long_double", std::complex<long double>(-1, 0));
  def_pair<char>("pair_char", 'c');
  def_pair<std::string>("pair_string", std::string("d\xc3\xa9"
                                                   "faut"));
  def_pair<std::wstring>("pair_wstring", std::wstring(L"w\u00e9"));
  def_pair<object>("pair_object", object());
  py::def(
      "pair_text", [](char const* v, char const* w) { return pack(v, w); }, arg("v"),
      arg("w") = "text");
  py::def(
      "text_const_ref", [](std::string const& s, double const& d) { return pack(s, d); }, arg("s"),
      arg("d") = 1.5);

  // Every integer type at once, each with its own keyword.
  py::def(
      "integers",
      [](signed char a, unsigned char b, short c, unsigned short d, int e, unsigned int f, long g,
         unsigned long h, long long i,
         unsigned long long j) { return pack(a, b, c, d, e, f, g, h, i, j); },
      arg("a"), arg("b") = 1, arg("c") = 2, arg("d") = 3, arg("e") = 4, arg("f") = 5, arg("g") = 6,
      arg("h") = 7, arg("i") = 8, arg("j") = 9);
  // The other types at once.
  py::def(
      "mixture",
      [](bool flag, float f, double d, long double ld, std::complex<double> z, char c,
         char const* text, std::string s, std::wstring w,
         object o) { return pack(flag, f, d, ld, z, c, text, s, w, o); },
      arg("flag"), arg("f") = 1.0f, arg("d") = 2.0, arg("ld") = 3.0L,
      arg("z") = std::complex<double>(0, 1), arg("c") = 'x', arg("text") = "t",
      arg("s") = std::string("s"), arg("w") = std::wstring(L"w"), arg("o") = object());

  // --- overloads that differ by type: the newest is tried first ----------------------------
  // An int goes to short (one that does not fit raises, which ends the search), a float to
  // double, a complex to complex, str and bytes to string, None to bool, the rest to object.
  py::def("by_type", [](object o) { return tagged("object", o); });
  py::def("by_type", [](bool b) { return tagged("bool", b); });
  py::def("by_type", [](std::string const& s) { return tagged("string", s); });
  py::def("by_type", [](std::complex<double> z) { return tagged("complex", z); });
  py::def("by_type", [](double v) { return tagged("double", v); });
  py::def("by_type", [](short v) { return tagged("short", v); });
  // The other types, in a chain of their own: ints to unsigned long long (a negative one
  // raises), floats to long double, str and bytes to wstring, None to char const* (null),
  // complex to complex<float>, the rest to object.
  py::def("by_other_type", [](object o) { return tagged("object", o); });
  py::def("by_other_type", [](std::complex<float> z) { return tagged("complex<float>", z); });
  py::def("by_other_type", [](char const* s) { return tagged("text", s); });
  py::def("by_other_type", [](std::wstring const& w) { return tagged("wstring", w); });
  py::def("by_other_type", [](long double v) { return tagged("long double", v); });
  py::def("by_other_type", [](unsigned long long v) { return tagged("unsigned long long", v); });

  // --- overloads that differ by arity ------------------------------------------------------
  py::def("by_arity", [] { return tagged("0"); });
  py::def("by_arity", [](int a) { return tagged("1", a); });
  py::def("by_arity", [](int a, double b) { return tagged("2", a, b); });
  py::def("by_arity", [](int a, double b, std::string c) { return tagged("3", a, b, c); });
  py::def("by_arity",
          [](object a, object b, object c, object d) { return tagged("4", a, b, c, d); });

  // --- overloads that differ by keywords ---------------------------------------------------
  py::def(
      "by_keywords", [](int a, int b) { return tagged("a b", a, b); }, arg("a"), arg("b") = 2);
  py::def(
      "by_keywords", [](double x, double y) { return tagged("x y", x, y); }, arg("x"),
      arg("y") = 0.5);
  py::def(
      "by_keywords", [](std::string s, int n, bool flag) { return tagged("s n flag", s, n, flag); },
      arg("s"), arg("n") = 3, arg("flag") = false);
  // Positional-only leading parameters: keywords for the trailing ones only.
  py::def(
      "by_keywords", [](short p, short q, short r) { return tagged("p q r", p, q, r); },
      py::trailing_args(arg("q"), arg("r") = 7));

  // Every parameter has a default: any subset by keyword, or none at all.
  py::def(
      "all_defaults", [](int a, std::string b, double c) { return tagged("all", a, b, c); },
      arg("a") = 1, arg("b") = std::string("b"), arg("c") = 2.5);
  py::def("all_defaults", [](object o) { return tagged("object", o); });

  // --- more parameters than there are spare argument tuples (eight sizes) ---------------------
  py::def(
      "seven",
      [](object a, object b, object c, object d, object e, object f, int g) {
        return pack(a, b, c, d, e, f, g);
      },
      arg("a"), arg("b") = 1, arg("c") = 2, arg("d") = 3, arg("e") = 4, arg("f") = 5, arg("g") = 6);
  py::def(
      "eight",
      [](object a, object b, object c, object d, object e, object f, object g, int h) {
        return pack(a, b, c, d, e, f, g, h);
      },
      arg("a"), arg("b") = 1, arg("c") = 2, arg("d") = 3, arg("e") = 4, arg("f") = 5, arg("g") = 6,
      arg("h") = 7);
  py::def(
      "twelve",
      [](object a, object b, object c, object d, object e, object f, object g, object h, object i,
         object j, object k, std::string l) { return pack(a, b, c, d, e, f, g, h, i, j, k, l); },
      arg("a"), arg("b") = 1, arg("c") = 2, arg("d") = 3, arg("e") = 4, arg("f") = 5, arg("g") = 6,
      arg("h") = 7, arg("i") = 8, arg("j") = 9, arg("k") = 10, arg("l") = std::string("l"));

  // --- raw functions ---------------------------------------------------------------------------
  py::scope here;
  here.attr("raw_any") =
      py::raw_function([](object args, object kwargs) { return pack(args, kwargs); });
  here.attr("raw_two") =
      py::raw_function([](object args, object kwargs) { return pack(args, kwargs); }, 2);
  // Converts every keyword value to an int itself: conversion errors inside a raw function.
  here.attr("raw_sum") = py::raw_function([](object args, object kwargs) {
    long long total = 0;
    auto add = [&total](long long term) {
      if (__builtin_add_overflow(total, term, &total)) throw std::overflow_error("sum overflows");
    };
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs.ptr(), &position, &key, &value)) {
      add(py::extract<long long>(value)());
    }
    Py_ssize_t const n = PyTuple_GET_SIZE(args.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) add(py::extract<int>(PyTuple_GET_ITEM(args.ptr(), i))());
    return total;
  });
  // A raw function behind a typed overload of the same name.
  py::def("raw_behind",
          py::raw_function([](object args, object kwargs) { return tagged("raw", args, kwargs); }));
  py::def(
      "raw_behind", [](int a, int b) { return tagged("typed", a, b); }, arg("a"), arg("b") = 0);

  // --- C++ exceptions ----------------------------------------------------------------------------
  py::def(
      "throws",
      [](int code) -> object {
        switch (code) {
          case 0:
            throw std::out_of_range("out of range");
          case 1:
            throw std::invalid_argument("invalid");
          case 2:
            throw std::bad_alloc();
          case 3:
            throw std::runtime_error("runtime");
          case 4:
            throw not_a_standard_exception();
          default:
            return object(code);
        }
      },
      arg("code") = 0);
  // A conversion error in the result: bytes that are not UTF-8 become no str.
  py::def(
      "as_text", [](std::string const& s) { return s; }, arg("s"));
}
