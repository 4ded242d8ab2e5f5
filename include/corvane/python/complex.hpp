// Conversion of std::complex values to Python complex numbers, kept out of the umbrella header
// so that modules that do not use them do not pay for <complex>. Include it wherever a bound
// function returns a std::complex, or one is converted with object(value); complex arguments
// convert without it (their converters are the library's).
#ifndef CORVANE_PYTHON_COMPLEX_HPP
#define CORVANE_PYTHON_COMPLEX_HPP

#include <corvane/python/object.hpp>

#include <complex>

namespace corvane::python::converter {

template <class T>
struct to_python_value<std::complex<T>> {
  static PyObject* convert(std::complex<T> const& v) noexcept {
    return PyComplex_FromDoubles(static_cast<double>(v.real()), static_cast<double>(v.imag()));
  }
  static PyTypeObject const* get_pytype() noexcept { return &PyComplex_Type; }
};

}  // namespace corvane::python::converter

#endif
