// Conversions of std::optional. A parameter taken by value or const reference is empty for
// None and otherwise holds the argument converted as a parameter of the value type (None is
// never given to the value type's conversion); a result is None when empty and otherwise its
// value, converted as a result of the value type.
#ifndef CORVANE_PYTHON_STL_OPTIONAL_HPP
#define CORVANE_PYTHON_STL_OPTIONAL_HPP

#include <corvane/python/detail/container_conversions.hpp>
#include <corvane/python/gil.hpp>

#include <optional>

namespace corvane::python::converter {

template <class T>
struct value_from_python<std::optional<T>> : builds_new_value {
  explicit value_from_python(PyObject* source) {
    if (source != Py_None) value_.emplace(source);
  }

  bool convertible() const noexcept { return !value_ || value_->convertible(); }

  std::optional<T> operator()() {
    if (!value_) return std::nullopt;
    return std::optional<T>(std::in_place, (*value_)());
  }

  static PyTypeObject const* get_pytype() { return arg_from_python<T>::get_pytype(); }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    arg_from_python<T>::raise_unconvertible(source);
  }

 private:
  std::optional<arg_from_python<T>> value_;  // empty for None
};

template <class T>
struct refers_into_python<std::optional<T>> : refers_into_python<T> {};

template <class T>
struct to_python_value<std::optional<T>> {
  static PyObject* convert(std::optional<T> const& value) {
    return value ? detail::element_to_python<T>(*value) : Py_NewRef(Py_None);
  }
  static PyTypeObject const* get_pytype() {
    return python::detail::result_converter<T>::get_pytype();
  }
};

}  // namespace corvane::python::converter

namespace corvane::python {

// Taken by value without the interpreter lock when the elements may be (see gil.hpp).
template <class T>
struct safe_without_gil<std::optional<T>> : safe_without_gil<T> {};

}  // namespace corvane::python

#endif
