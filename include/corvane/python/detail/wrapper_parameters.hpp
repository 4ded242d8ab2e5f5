// Parameters of the typed wrapper types (dict, list, tuple, str, long_, slice; by value or by
// reference): an argument that is an instance of the wrapper's Python type, or of a subclass,
// is passed as the object itself, with no copy; any other argument does not fit. Included at
// the end of arg_from_python.hpp, whose conversions these extend.
#ifndef CORVANE_PYTHON_DETAIL_WRAPPER_PARAMETERS_HPP
#define CORVANE_PYTHON_DETAIL_WRAPPER_PARAMETERS_HPP

#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/wrappers.hpp>

#include <type_traits>

namespace corvane::python::converter {

namespace detail {

// isinstance(source, type), as Python answers it; an instance check that raises is no match.
inline bool is_instance(PyObject* source, PyTypeObject* type) noexcept {
  int const answer = PyObject_IsInstance(source, reinterpret_cast<PyObject*>(type));
  if (answer < 0) PyErr_Clear();
  return answer > 0;
}

}  // namespace detail

template <class T>
struct arg_from_python<
    T, std::enable_if_t<python::detail::wrapper_type<detail::remove_cvref_t<T>>::exists>> {
  using wrapper = detail::remove_cvref_t<T>;
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept {
    return python::detail::wrapper_type<wrapper>::get();
  }

  explicit arg_from_python(PyObject* source)
      : accepted_(detail::is_instance(source, python::detail::wrapper_type<wrapper>::get())),
        value_(python::detail::borrowed_ref(source)) {}

  bool convertible() const noexcept { return accepted_; }
  wrapper& operator()() noexcept { return value_; }

  // TypeError "Expecting an object of type dict; got an object of type int instead".
  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    PyTypeObject* const type = python::detail::wrapper_type<wrapper>::get();
    pytype_check(type, source);
    // The check passed this time (an __instancecheck__ that changed its mind): still refused.
    PyErr_Format(PyExc_TypeError,
                 "Expecting an object of type %s; got an object of type %s instead", type->tp_name,
                 Py_TYPE(source)->tp_name);
    throw_error_already_set();
  }

 private:
  bool accepted_;
  wrapper value_;
};

}  // namespace corvane::python::converter

#endif
