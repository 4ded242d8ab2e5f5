// How the built-in from-Python converters read Python numbers and text. The library's
// built-in converters extract their values with these functions, and so does the conversion
// that compiled code makes itself when a type's built-in converter is the first in line (see
// detail/arg_from_python.hpp): both give the same values and raise the same errors.
#ifndef CORVANE_PYTHON_BUILTIN_FROM_PYTHON_HPP
#define CORVANE_PYTHON_BUILTIN_FROM_PYTHON_HPP

#include <corvane/python/errors.hpp>
#include <corvane/python/numeric_cast.hpp>

#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>

namespace corvane::python::converter::builtin {

// Whether the object's type has the number slot converting it to an integer (__index__), or
// one converting it to a float (__float__ or __index__): the built-in converters of the
// numbers take objects of other types that have them (NumPy's scalars).
inline bool has_index_slot(PyObject* source) noexcept {
  PyNumberMethods const* const number = Py_TYPE(source)->tp_as_number;
  return number != nullptr && number->nb_index != nullptr;
}
inline bool has_number_slot(PyObject* source) noexcept {
  PyNumberMethods const* const number = Py_TYPE(source)->tp_as_number;
  return number != nullptr && (number->nb_index != nullptr || number->nb_float != nullptr);
}

// The value of the int `i` (PyLong_Check holds) as the integer type T: the interpreter's
// conversion to long, unsigned long, long long or unsigned long long (whichever the built-in
// converter of T uses), whose own overflow errors pass on as error_already_set, then the range
// of T, whose overflows are numeric::negative_overflow and numeric::positive_overflow.
template <class T>
T integer_value(PyObject* i) {
  static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value);
  if constexpr (std::is_signed<T>::value) {
    if constexpr (std::is_same<T, long long>::value) {
      long long const value = PyLong_AsLongLong(i);
      if (value == -1 && PyErr_Occurred()) throw_error_already_set();
      return value;
    } else {
      long const value = PyLong_AsLong(i);
      if (value == -1 && PyErr_Occurred()) throw_error_already_set();
      if constexpr (sizeof(T) < sizeof(long)) {
        if (value < std::numeric_limits<T>::min()) throw numeric::negative_overflow();
        if (value > std::numeric_limits<T>::max()) throw numeric::positive_overflow();
      }
      return static_cast<T>(value);
    }
  } else {
    // The interpreter's unsigned conversions already refuse negative numbers.
    if constexpr (std::is_same<T, unsigned long long>::value) {
      unsigned long long const value = PyLong_AsUnsignedLongLong(i);
      if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        throw_error_already_set();
      }
      return value;
    } else {
      unsigned long const value = PyLong_AsUnsignedLong(i);
      if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw_error_already_set();
      if constexpr (sizeof(T) < sizeof(unsigned long)) {
        if (value > std::numeric_limits<T>::max()) throw numeric::positive_overflow();
      }
      return static_cast<T>(value);
    }
  }
}

// The truth of `i`; a raising __bool__ of an int subclass passes its error on.
inline bool truth_value(PyObject* i) {
  int const truth = PyObject_IsTrue(i);
  if (truth < 0) throw_error_already_set();
  return truth != 0;
}

// The result of a type's float conversion. A __float__ of a subclass may return anything, and
// only a float may be read as one.
inline double float_value(PyObject* i) {
  if (!PyFloat_Check(i)) {
    PyErr_Format(PyExc_TypeError, "__float__ returned non-float (type %.200s)",
                 Py_TYPE(i)->tp_name);
    throw_error_already_set();
  }
  return PyFloat_AS_DOUBLE(i);
}

// All bytes of the bytes object `b`, embedded NULs included.
inline std::string bytes_value(PyObject* b) {
  return std::string(PyBytes_AS_STRING(b), static_cast<std::size_t>(PyBytes_GET_SIZE(b)));
}

// The UTF-8 text of the str `s`; a str that has none (a lone surrogate) raises the
// interpreter's UnicodeEncodeError, as encoding it to bytes would.
inline std::string utf8_value(PyObject* s) {
  Py_ssize_t size = 0;
  char const* const data = PyUnicode_AsUTF8AndSize(s, &size);
  if (data == nullptr) throw_error_already_set();
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace corvane::python::converter::builtin

#endif
