// How a caller turns one Python argument into the C++ parameter it passes. For a parameter
// declared as T, arg_from_python<T> is built from the borrowed argument and answers:
//   bool convertible() const    does the argument convert (no Python error is set when not)
//   operator()()                the value or reference passed as T (may throw)
//   static get_pytype()         the Python type expected, for signatures (may return null)
//   static constexpr is_lvalue  the parameter refers to an existing C++ object it may change
// Python-object parameters are here; typed C++ parameters are in the converter headers.
#ifndef CORVANE_PYTHON_DETAIL_ARG_FROM_PYTHON_HPP
#define CORVANE_PYTHON_DETAIL_ARG_FROM_PYTHON_HPP

#include <corvane/python/detail/object_core.hpp>

#include <type_traits>

namespace corvane {
namespace python {
namespace converter {

template <class T, class Enable = void>
struct arg_from_python;

// Any Python object is accepted as it is.
struct python_object_arg_base {
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
  bool convertible() const noexcept { return true; }
};

template <class T>
struct arg_from_python<
    T, std::enable_if_t<std::is_same<std::remove_cv_t<std::remove_reference_t<T>>,
                                     api::object>::value>> : python_object_arg_base {
  explicit arg_from_python(PyObject* source) noexcept
      : value(python::detail::borrowed_ref(source)) {}
  api::object const& operator()() const noexcept { return value; }
  api::object value;
};

template <class T>
struct arg_from_python<
    T, std::enable_if_t<std::is_same<std::remove_cv_t<std::remove_reference_t<T>>,
                                     handle<>>::value>> : python_object_arg_base {
  explicit arg_from_python(PyObject* source) noexcept
      : value(python::detail::borrowed_ref(source)) {}
  handle<> const& operator()() const noexcept { return value; }
  handle<> value;
};

// A raw PyObject* parameter borrows the argument.
template <>
struct arg_from_python<PyObject*> : python_object_arg_base {
  explicit arg_from_python(PyObject* source) noexcept : source(source) {}
  PyObject* operator()() const noexcept { return source; }
  PyObject* source;
};
template <>
struct arg_from_python<PyObject* const&> : arg_from_python<PyObject*> {
  using arg_from_python<PyObject*>::arg_from_python;
};

}  // namespace converter
}  // namespace python
}  // namespace corvane

#endif
