// To-Python conversion of C++ values of types without a built-in conversion: exposed classes,
// enums and types with a registered to-Python function go through their registration.
#ifndef CORVANE_PYTHON_DETAIL_TO_PYTHON_VALUE_HPP
#define CORVANE_PYTHON_DETAIL_TO_PYTHON_VALUE_HPP

#include <corvane/python/object_core.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/registry.hpp>

#include <type_traits>

namespace corvane::python::converter {

template <class T, class Enable>
struct to_python_value {
  // Marks the conversion through the registry, which exposed classes use.
  using through_registry = void;

  // A new reference, or null with the error set (TypeError when T has no to-Python function).
  static PyObject* convert(T const& value) {
    try {
      return registered<T>::converters.to_python(&value);
    } catch (error_already_set const&) {
      return nullptr;
    }
  }
  static PyTypeObject const* get_pytype() {
    return registered<T>::converters.to_python_target_type();
  }
};

// Whether T is a class converted through the registry: its objects may live inside Python
// instances, so that references to them are handed out with care (results need a call policy,
// data members are read in place). Enumerations convert through the registry too, but as
// values only, like the built-in numbers.
template <class T, class = void>
struct is_registry_converted : std::false_type {};
template <class T>
struct is_registry_converted<T, std::void_t<typename to_python_value<T>::through_registry>>
    : std::is_class<T> {};

}  // namespace corvane::python::converter

#endif
