// How a caller hands a C++ result to Python as a new reference: void becomes None, a returned
// PyObject* is a new reference handed over, handles and objects give up or share theirs, and
// every other type goes through its to-Python conversion.
#ifndef CORVANE_PYTHON_DETAIL_RESULT_CONVERTER_HPP
#define CORVANE_PYTHON_DETAIL_RESULT_CONVERTER_HPP

#include <corvane/python/detail/make_holder.hpp>
#include <corvane/python/detail/pointer_holder.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/registry.hpp>

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace corvane::python::detail {

template <class R, class Enable = void>
struct result_converter {
  using value_type = std::remove_cv_t<std::remove_reference_t<R>>;
  static_assert(!std::is_class<value_type>::value || std::is_copy_constructible<value_type>::value,
                "a result is converted to Python as a copy: return a noncopyable class as a "
                "std::unique_ptr or std::shared_ptr");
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

// The class of a new instance for the object at `object`: for a polymorphic class the class
// exposed for the object's dynamic type when there is one, otherwise the class exposed for T.
template <class T>
PyTypeObject* class_of(T* object) {
  using bare = std::remove_cv_t<T>;
  if constexpr (std::is_polymorphic<bare>::value) {
    if (converter::registration const* r = converter::registry::query(type_info(typeid(*object)))) {
      if (r->class_object != nullptr) return r->class_object;
    }
  }
  return converter::registered<bare>::converters.get_class_object();
}

// A std::unique_ptr result: a new instance takes the object over; null is None.
template <class T, class D>
struct result_converter<std::unique_ptr<T, D>> {
  static PyObject* convert(std::unique_ptr<T, D> value) {
    if (!value) return Py_NewRef(Py_None);
    PyTypeObject* const cls = class_of(value.get());
    return objects::new_instance<objects::pointer_holder<std::unique_ptr<T, D>, T>>(
        cls, std::move(value));
  }
  static PyTypeObject const* get_pytype() {
    return converter::registered<T>::converters.to_python_target_type();
  }
};

// A std::shared_ptr result: one that came from Python gives back the object it came from;
// any other is shared by a new instance. Null is None.
template <class T>
struct result_converter<std::shared_ptr<T>> {
  static PyObject* convert(std::shared_ptr<T> value) {
    if (!value) return Py_NewRef(Py_None);
    if (auto const* from_python = std::get_deleter<converter::shared_ptr_deleter>(value)) {
      return Py_NewRef(from_python->owner.get());
    }
    PyTypeObject* const cls = class_of(value.get());
    return objects::new_instance<objects::pointer_holder<std::shared_ptr<T>, T>>(cls,
                                                                                 std::move(value));
  }
  static PyTypeObject const* get_pytype() {
    return converter::registered<T>::converters.to_python_target_type();
  }
};

template <class T>
struct always_false : std::false_type {};

// Who owns the object a returned pointer points to is not in its type: a call policy has to
// say (a C string and a PyObject* are the exceptions, with their own rules).
template <class T>
struct result_converter<T*, std::enable_if_t<!std::is_same<std::remove_cv_t<T>, char>::value>> {
  static_assert(always_false<T>::value,
                "a returned pointer needs a call policy that says who owns the object; return "
                "the object by value, as a std::unique_ptr or as a std::shared_ptr instead");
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
