// How a caller hands a C++ result to Python as a new reference: void becomes None, a returned
// PyObject* is a new reference handed over, handles and objects give up or share theirs, and
// every other type goes through its to-Python conversion.
#ifndef CORVANE_PYTHON_DETAIL_RESULT_CONVERTER_HPP
#define CORVANE_PYTHON_DETAIL_RESULT_CONVERTER_HPP

#include <corvane/python/object.hpp>

#include <type_traits>
#include <utility>

namespace corvane::python::detail {

template <class R, class Enable = void>
struct result_converter {
  using value_type = std::remove_cv_t<std::remove_reference_t<R>>;
  static PyObject* convert(R const& value) {
    return converter::to_python_value<value_type>::convert(value);
  }
  static PyTypeObject const* get_pytype() {
    return converter::to_python_value<value_type>::get_pytype();
  }
};

template <>
struct result_converter<void> {
  static PyTypeObject const* get_pytype() { return nullptr; }
};

// A returned PyObject* is a new reference that the function hands over; null stands for None.
template <>
struct result_converter<PyObject*> {
  static PyObject* convert(PyObject* p) noexcept { return p != nullptr ? p : Py_NewRef(Py_None); }
  static PyTypeObject const* get_pytype() { return nullptr; }
};

template <class T>
struct result_converter<handle<T>> {
  static PyObject* convert(handle<T> h) noexcept {
    return h ? reinterpret_cast<PyObject*>(h.release()) : Py_NewRef(Py_None);
  }
  static PyTypeObject const* get_pytype() { return nullptr; }
};

template <class R>
struct result_converter<R, std::enable_if_t<std::is_base_of<
                               api::object, std::remove_cv_t<std::remove_reference_t<R>>>::value>> {
  static PyObject* convert(api::object const& o) noexcept { return Py_NewRef(o.ptr()); }
  static PyTypeObject const* get_pytype() { return nullptr; }
};

// f(args...), or for a pointer to member function (first.*f)(rest...): what std::invoke does for
// the callables that can be bound, without the weight of <functional>.
template <class F, class First, class... Rest>
inline decltype(auto) invoke(F& f, First&& first, Rest&&... rest) {
  if constexpr (std::is_member_function_pointer<F>::value) {
    return (std::forward<First>(first).*f)(std::forward<Rest>(rest)...);
  } else {
    return f(std::forward<First>(first), std::forward<Rest>(rest)...);
  }
}
template <class F>
inline decltype(auto) invoke(F& f) {
  return f();
}

// Calls f with the converted arguments and converts what it returns.
template <class R, class F, class... Args>
inline PyObject* invoke_and_convert(F& f, Args&&... args) {
  if constexpr (std::is_void<R>::value) {
    detail::invoke(f, std::forward<Args>(args)...);
    return Py_NewRef(Py_None);
  } else {
    return result_converter<R>::convert(detail::invoke(f, std::forward<Args>(args)...));
  }
}

}  // namespace corvane::python::detail

#endif
