// Parameters that convert into a new C++ value built from the Python argument, without the
// converter registry: the types of the opt-in conversion headers <corvane/python/stl/...>.
// Each of those headers specialises value_from_python<T> (T without const or reference) with
// a class derived from builds_new_value that answers as arg_from_python does:
//   explicit value_from_python(PyObject* source)  stage 1: decides, builds nothing, raises
//                                                 nothing and leaves no Python error
//   bool convertible() const noexcept
//   T operator()()                                stage 2: the new value; may throw
//   [[noreturn]] static void raise_unconvertible(PyObject* source)   a TypeError saying why
//   static PyTypeObject const* get_pytype()       the Python type shown in signatures
// and arg_from_python<T> and arg_from_python<T const&> are that class. A non-const reference
// to such a type does not compile: the function would change a copy, and the caller would
// never see the change.
#ifndef CORVANE_PYTHON_DETAIL_VALUE_FROM_PYTHON_HPP
#define CORVANE_PYTHON_DETAIL_VALUE_FROM_PYTHON_HPP

#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/errors.hpp>

#include <cstdarg>
#include <string_view>
#include <type_traits>

namespace corvane::python::converter {

// The base of every value_from_python specialisation.
struct builds_new_value {
  static constexpr bool is_lvalue = false;
};

// Not specialised: T converts as any other parameter type does.
template <class T, class Enable = void>
struct value_from_python {};

// Does a T built from a Python object refer into it (a view of its text, a pointer to the C++
// object it holds)? Then a container of such values keeps alive what it read for as long as its
// conversion lives. The headers of the types that hold other values specialise it.
template <class T, class Enable = void>
struct refers_into_python
    : std::integral_constant<bool, std::is_pointer<T>::value ||
                                       std::is_same<T, std::string_view>::value> {};

namespace detail {

template <class T>
struct builds_from_python
    : std::integral_constant<
          bool,
          !std::is_rvalue_reference<T>::value &&
              std::is_base_of<builds_new_value, value_from_python<remove_cvref_t<T>>>::value> {};

// Sets a TypeError from a printf-style format (PyUnicode_FromFormat's) and throws
// error_already_set.
[[noreturn]] inline void raise_type_error(char const* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  PyErr_FormatV(PyExc_TypeError, format, arguments);
  va_end(arguments);
  throw_error_already_set();
}

}  // namespace detail

template <class T>
struct arg_from_python<T, std::enable_if_t<detail::builds_from_python<T>::value>>
    : value_from_python<detail::remove_cvref_t<T>> {
  static_assert(!std::is_lvalue_reference<T>::value ||
                    std::is_const<std::remove_reference_t<T>>::value,
                "this parameter is converted from Python into a new C++ value (a copy of the "
                "Python object's contents): changes made through a non-const reference would be "
                "lost; take it by value or by const reference, and return the changed value");
  using value_from_python<detail::remove_cvref_t<T>>::value_from_python;
};

}  // namespace corvane::python::converter

#endif
