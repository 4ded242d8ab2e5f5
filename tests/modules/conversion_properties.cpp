// The module of tests/python/test_conversion_properties.py: each built-in conversion as the
// parameter of a bound function, the way extension code meets it (the inline conversion of
// compiled code while the built-in converter is the first in line), with the keyword "value",
// and its result converted back. The test checks these against Python's own semantics, and
// against conversions.roundtrip_<type>, which goes through extract<T>.
#include <corvane/python.hpp>
#include <corvane/python/complex.hpp>

#include <complex>
#include <string>

namespace py = corvane::python;

namespace {

template <class T>
void def_identity(char const* name) {
  py::def(
      name, [](T value) { return value; }, py::arg("value"));
}

}  // namespace

CORVANE_PYTHON_MODULE(conversion_properties) {
  def_identity<bool>("bool");
  def_identity<signed char>("signed_char");
  def_identity<unsigned char>("unsigned_char");
  def_identity<short>("short");
  def_identity<unsigned short>("unsigned_short");
  def_identity<int>("int");
  def_identity<unsigned int>("unsigned_int");
  def_identity<long>("long");
  def_identity<unsigned long>("unsigned_long");
  def_identity<long long>("long_long");
  def_identity<unsigned long long>("unsigned_long_long");
  def_identity<float>("float");
  def_identity<double>("double");
  def_identity<long double>("long_double");
  def_identity<std::complex<float>>("complex_float");
  def_identity<std::complex<double>>("complex_double");
  def_identity<std::complex<long double>>("complex_long_double");
  def_identity<std::wstring>("wstring");
  def_identity<std::string>("string");
  def_identity<char const*>("text");
  // The byte a char parameter receives, as a number (alone it need not be valid UTF-8).
  py::def(
      "char_code", [](char c) { return static_cast<int>(static_cast<unsigned char>(c)); },
      py::arg("value"));
  // The bytes a std::string parameter receives.
  py::def(
      "string_bytes",
      [](std::string const& s) {
        return py::object(py::detail::new_ref(
            PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))));
      },
      py::arg("value"));
}
