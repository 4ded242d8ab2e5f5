// How a caller turns one Python argument into the C++ parameter it passes. For a parameter
// declared as T, arg_from_python<T> is built from the borrowed argument and answers:
//   bool convertible() const    does the argument convert (no Python error is set when not)
//   operator()()                the value or reference passed as T (may throw)
//   static get_pytype()         the Python type expected, for signatures (may return null)
//   static constexpr is_lvalue  the parameter refers to an existing C++ object it may change
// Python-object parameters are specialised here; every other parameter type goes through the
// converter registry:
//   T, T const&        rvalue conversion, the value built in the converter's own storage
//   T&                 lvalue conversion: an existing C++ object
//   T*, T const*       lvalue conversion; None is a null pointer (char const*: a str's text)
#ifndef CORVANE_PYTHON_DETAIL_ARG_FROM_PYTHON_HPP
#define CORVANE_PYTHON_DETAIL_ARG_FROM_PYTHON_HPP

#include <corvane/python/detail/object_core.hpp>
#include <corvane/python/detail/rvalue_from_python_data.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/registry.hpp>

#include <type_traits>

namespace corvane {
namespace python {
namespace converter {

namespace detail {

template <class T>
using remove_cvref_t = std::remove_cv_t<std::remove_reference_t<T>>;

// A check that declines may leave the interpreter's error set (the char converter does for a
// str that has no UTF-8 form); declining is not an error.
inline void forget_declined_check() noexcept {
  if (PyErr_Occurred() != nullptr) PyErr_Clear();
}

// The Python type the converters of T expect, for signatures: asked when they are built.
template <class T>
PyTypeObject const* expected_pytype() {
  registration const* converters = registry::query(type_id<T>());
  return converters != nullptr ? converters->expected_from_python_type() : nullptr;
}

// T or T const&: the value is built on first use and destroyed with the converter, unless it
// is a C++ object found inside the argument, which is used in place.
template <class T>
class rvalue_arg_from_python {
 public:
  using value_type = remove_cvref_t<T>;
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() { return expected_pytype<value_type>(); }

  explicit rvalue_arg_from_python(PyObject* source)
      : source_(source), data_(source, registered<value_type>::converters) {
    if (data_.accepted == nullptr) forget_declined_check();
  }

  bool convertible() const noexcept { return data_.accepted != nullptr; }

  value_type const& operator()() {
    return data_.value(source_, registered<value_type>::converters);
  }

 private:
  PyObject* source_;
  rvalue_from_python_data<value_type> data_;
};

// T& to a non-const T: an existing object the function may change.
template <class T>
class reference_arg_from_python {
 public:
  using value_type = std::remove_reference_t<T>;
  static constexpr bool is_lvalue = true;
  static PyTypeObject const* get_pytype() { return expected_pytype<std::remove_cv_t<value_type>>(); }

  explicit reference_arg_from_python(PyObject* source)
      : result_(get_lvalue_from_python(source, registered<value_type>::converters)) {
    if (result_ == nullptr) forget_declined_check();
  }

  bool convertible() const noexcept { return result_ != nullptr; }
  T operator()() const noexcept { return *static_cast<value_type*>(result_); }

 private:
  void* result_;
};

// P (a pointer U*, or U* const&): an existing object, or null for None.
template <class P>
class pointer_arg_from_python {
 public:
  using pointer = std::remove_cv_t<std::remove_reference_t<P>>;
  using pointee = std::remove_pointer_t<pointer>;
  static constexpr bool is_lvalue = !std::is_const<pointee>::value;
  static PyTypeObject const* get_pytype() { return expected_pytype<std::remove_cv_t<pointee>>(); }

  explicit pointer_arg_from_python(PyObject* source)
      : is_none_(source == Py_None),
        result_(is_none_ ? nullptr : get_lvalue_from_python(source, registered<pointee>::converters)) {
    if (!is_none_ && result_ == nullptr) forget_declined_check();
  }

  bool convertible() const noexcept { return is_none_ || result_ != nullptr; }
  pointer operator()() const noexcept { return static_cast<pointer>(result_); }

 private:
  bool is_none_;
  void* result_;
};

template <class T>
struct is_pointer_parameter
    : std::integral_constant<bool, std::is_pointer<std::remove_reference_t<T>>::value &&
                                       (!std::is_reference<T>::value ||
                                        std::is_const<std::remove_reference_t<T>>::value)> {};

template <class T>
using select_arg_from_python = std::conditional_t<
    is_pointer_parameter<T>::value, pointer_arg_from_python<T>,
    std::conditional_t<std::is_lvalue_reference<T>::value &&
                           !std::is_const<std::remove_reference_t<T>>::value,
                       reference_arg_from_python<T>, rvalue_arg_from_python<T>>>;

}  // namespace detail

// Every parameter type without a specialisation below converts through the registry.
template <class T, class Enable = void>
struct arg_from_python : detail::select_arg_from_python<T> {
  static_assert(!std::is_rvalue_reference<T>::value,
                "T&& parameters are not converted from Python; take T or T const&");
  explicit arg_from_python(PyObject* source) : detail::select_arg_from_python<T>(source) {}
};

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
