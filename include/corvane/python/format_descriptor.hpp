// py::format_descriptor<T>: the struct-module format of C++ element types, as buffers describe
// their items, and the one test of whether a buffer's format is that of a C++ element type
// (detail::buffer_format_matches), shared by py::buffer_info, the standard containers'
// conversions from buffers and the typed arrays.
//
//   py::format_descriptor<double>::format()          // "d"
//   py::format_descriptor<std::int64_t>::format()    // "q"
#ifndef CORVANE_PYTHON_FORMAT_DESCRIPTOR_HPP
#define CORVANE_PYTHON_FORMAT_DESCRIPTOR_HPP

#include <corvane/python/builtin_from_python.hpp>
#include <corvane/python/config.hpp>
#include <corvane/python/detail/arg_from_python.hpp>

#include <complex>
#include <cstddef>
#include <type_traits>

namespace corvane::python {

// The format of single items of type T as the struct module writes it (native byte order and
// size), and its kind as NumPy names kinds: 'b' bool, 'i' signed and 'u' unsigned integers, 'f'
// floating point, 'c' complex. Defined for bool, the integer types, float, double and
// std::complex<float|double>.
template <class T, class = void>
struct format_descriptor {};

namespace detail {
template <char Kind, char... Format>
struct format_of {
  static constexpr char kind = Kind;
  static constexpr char text[] = {Format..., '\0'};
  static constexpr char const* format() noexcept { return text; }
};
template <std::size_t Size, bool Signed>
struct integer_format;
template <>
struct integer_format<1, true> : format_of<'i', 'b'> {};
template <>
struct integer_format<1, false> : format_of<'u', 'B'> {};
template <>
struct integer_format<2, true> : format_of<'i', 'h'> {};
template <>
struct integer_format<2, false> : format_of<'u', 'H'> {};
template <>
struct integer_format<4, true> : format_of<'i', 'i'> {};
template <>
struct integer_format<4, false> : format_of<'u', 'I'> {};
template <>
struct integer_format<8, true> : format_of<'i', 'q'> {};
template <>
struct integer_format<8, false> : format_of<'u', 'Q'> {};
}  // namespace detail

template <>
struct format_descriptor<bool> : detail::format_of<'b', '?'> {};
template <class T>
struct format_descriptor<T, std::enable_if_t<converter::detail::is_builtin_integer<T>::value>>
    : detail::integer_format<sizeof(T), std::is_signed<T>::value> {};
template <>
struct format_descriptor<float> : detail::format_of<'f', 'f'> {};
template <>
struct format_descriptor<double> : detail::format_of<'f', 'd'> {};
template <>
struct format_descriptor<std::complex<float>> : detail::format_of<'c', 'Z', 'f'> {};
template <>
struct format_descriptor<std::complex<double>> : detail::format_of<'c', 'Z', 'd'> {};

namespace detail {

// Whether T has a format_descriptor: the element types whose buffers are read as raw memory.
template <class T, class = void>
struct has_format_descriptor : std::false_type {};
template <class T>
struct has_format_descriptor<T, std::void_t<decltype(format_descriptor<T>::kind)>>
    : std::true_type {};

// Whether a buffer's format (the struct module's syntax; null means "B", as for a buffer
// asked without its format) describes single items of the given kind (see format_descriptor)
// and size in this machine's byte order: "l" and "q" are both a 64-bit signed integer here,
// "<d", "=d" and "d" a double; "2d", "dd", ">d" and "f" are no double.
CORVANE_PYTHON_DECL bool buffer_format_matches(char const* format, char kind,
                                               std::size_t itemsize) noexcept;

// Whether `source` exports a one-dimensional C-contiguous buffer of items of the given kind
// and size (buffer_format_matches) and, when `length` is not negative, of exactly `length`
// items: then `view` holds it (PyBUF_RECORDS_RO) and the caller releases it. Otherwise nothing
// is held and no Python error is left.
CORVANE_PYTHON_DECL bool read_contiguous_items(PyObject* source, Py_buffer& view, char kind,
                                               std::size_t itemsize, Py_ssize_t length) noexcept;

}  // namespace detail

}  // namespace corvane::python

#endif
