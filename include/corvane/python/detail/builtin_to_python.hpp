// To-Python conversion of C++ built-in values: numbers, bool, characters and strings become
// the interpreter's own objects through its constructors. No registry lookup is involved.
// Complex numbers convert the same way once <corvane/python/complex.hpp> is included; every
// other type converts through its registration (to_python_value.hpp).
#ifndef CORVANE_PYTHON_DETAIL_BUILTIN_TO_PYTHON_HPP
#define CORVANE_PYTHON_DETAIL_BUILTIN_TO_PYTHON_HPP

#include <corvane/python/object_core.hpp>
#include <corvane/python/detail/to_python_value.hpp>

#include <climits>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane::python::converter {

template <>
struct to_python_value<bool> {
  static PyObject* convert(bool v) noexcept { return PyBool_FromLong(v ? 1 : 0); }
  static PyTypeObject const* get_pytype() noexcept { return &PyBool_Type; }
};

// A char is a one-character text; signed and unsigned char are small numbers.
template <>
struct to_python_value<char> {
  static PyObject* convert(char c) noexcept { return PyUnicode_FromStringAndSize(&c, 1); }
  static PyTypeObject const* get_pytype() noexcept { return &PyUnicode_Type; }
};

template <class T>
struct to_python_value<
    T, std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                        !std::is_same<T, char>::value>> {
  static PyObject* convert(T v) noexcept {
    if constexpr (std::is_signed<T>::value) {
      if constexpr (sizeof(T) <= sizeof(long))
        return PyLong_FromLong(static_cast<long>(v));
      else
        return PyLong_FromLongLong(static_cast<long long>(v));
    } else {
      if constexpr (sizeof(T) <= sizeof(unsigned long))
        return PyLong_FromUnsignedLong(static_cast<unsigned long>(v));
      else
        return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    }
  }
  static PyTypeObject const* get_pytype() noexcept { return &PyLong_Type; }
};

template <class T>
struct to_python_value<T, std::enable_if_t<std::is_floating_point<T>::value>> {
  static PyObject* convert(T v) noexcept { return PyFloat_FromDouble(static_cast<double>(v)); }
  static PyTypeObject const* get_pytype() noexcept { return &PyFloat_Type; }
};

// A null text is None; the text is decoded as UTF-8.
template <>
struct to_python_value<char const*> {
  static PyObject* convert(char const* s) noexcept {
    if (s == nullptr) return Py_NewRef(Py_None);
    return PyUnicode_FromString(s);
  }
  static PyTypeObject const* get_pytype() noexcept { return &PyUnicode_Type; }
};
template <>
struct to_python_value<char*> : to_python_value<char const*> {};

template <>
struct to_python_value<std::string_view> {
  static PyObject* convert(std::string_view s) noexcept {
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  }
  static PyTypeObject const* get_pytype() noexcept { return &PyUnicode_Type; }
};
template <>
struct to_python_value<std::string> {
  static PyObject* convert(std::string const& s) noexcept {
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  }
  static PyTypeObject const* get_pytype() noexcept { return &PyUnicode_Type; }
};
template <>
struct to_python_value<std::wstring> {
  static PyObject* convert(std::wstring const& s) noexcept {
    return PyUnicode_FromWideChar(s.data(), static_cast<Py_ssize_t>(s.size()));
  }
  static PyTypeObject const* get_pytype() noexcept { return &PyUnicode_Type; }
};

template <>
struct to_python_value<std::nullptr_t> {
  static PyObject* convert(std::nullptr_t) noexcept { return Py_NewRef(Py_None); }
  static PyTypeObject const* get_pytype() noexcept { return &_PyNone_Type; }
};

// Handles convert to the object they hold; a null handle is None.
template <class T>
struct to_python_value<handle<T>> {
  static PyObject* convert(handle<T> const& h) noexcept {
    PyObject* p = h ? reinterpret_cast<PyObject*>(h.get()) : Py_None;
    return Py_NewRef(p);
  }
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
};

}  // namespace corvane::python::converter

#endif
