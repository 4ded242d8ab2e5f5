// How a caller hands a C++ result to Python as a new reference: void becomes None, a returned
// PyObject* is a new reference handed over, handles and objects (typed wrappers among them) give
// up or share theirs, and every other type goes through its to-Python conversion.
#ifndef CORVANE_PYTHON_DETAIL_RESULT_CONVERTER_HPP
#define CORVANE_PYTHON_DETAIL_RESULT_CONVERTER_HPP

#include <corvane/python/detail/make_holder.hpp>
#include <corvane/python/detail/pointer_holder.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/gil.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/wrapper.hpp>
#include <corvane/python/wrappers.hpp>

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
  static_assert(!(std::is_lvalue_reference<R>::value &&
                  !std::is_const<std::remove_reference_t<R>>::value &&
                  converter::is_registry_converted<value_type>::value),
                "a returned non-const reference to an object of an exposed class needs a call "
                "policy: return_internal_reference<N> (it lives inside argument N), "
                "return_value_policy<reference_existing_object> (it outlives the result) or "
                "return_value_policy<copy_non_const_reference> (Python gets a copy)");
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

// An attribute, item or slice proxy is read, and what it names handed over.
template <class R>
struct result_converter<
    R, std::enable_if_t<std::is_base_of<api::detail::proxy_tag,
                                        std::remove_cv_t<std::remove_reference_t<R>>>::value>> {
  static PyObject* convert(api::object const& named) noexcept { return Py_NewRef(named.ptr()); }
  static PyTypeObject const* get_pytype() { return nullptr; }
};

template <class T>
struct result_converter<handle<T>> {
  static PyObject* convert(handle<T> h) noexcept {
    return h ? reinterpret_cast<PyObject*>(h.release()) : Py_NewRef(Py_None);
  }
  static PyTypeObject const* get_pytype() { return nullptr; }
};

// An object is handed over as it is; a typed wrapper names its Python type in signatures.
template <class R>
struct result_converter<R, std::enable_if_t<std::is_base_of<
                               api::object, std::remove_cv_t<std::remove_reference_t<R>>>::value>> {
  using value_type = std::remove_cv_t<std::remove_reference_t<R>>;
  static PyObject* convert(api::object const& o) noexcept { return Py_NewRef(o.ptr()); }
  static PyTypeObject const* get_pytype() {
    if constexpr (wrapper_type<value_type>::exists) {
      return wrapper_type<value_type>::get();
    } else {
      return nullptr;
    }
  }
};

// The smart pointers are handed over as their conversion to Python does it
// (to_python_value.hpp), without a copy: a std::unique_ptr gives its object up to a new instance,
// a std::shared_ptr gives back the instance it came from or is shared by a new one.
template <class T, class D>
struct result_converter<std::unique_ptr<T, D>> {
  static PyObject* convert(std::unique_ptr<T, D> value) {
    return converter::to_python_value<std::unique_ptr<T, D>>::convert(std::move(value));
  }
  static PyTypeObject const* get_pytype() {
    return converter::to_python_value<std::unique_ptr<T, D>>::get_pytype();
  }
};
template <class T>
struct result_converter<std::shared_ptr<T>> {
  static PyObject* convert(std::shared_ptr<T> value) {
    return converter::to_python_value<std::shared_ptr<T>>::convert(std::move(value));
  }
  static PyTypeObject const* get_pytype() {
    return converter::to_python_value<std::shared_ptr<T>>::get_pytype();
  }
};

template <class T>
struct always_false : std::false_type {};

// Who owns the object a returned pointer points to is not in its type: a call policy has to
// say (a C string and a PyObject* are the exceptions, with their own rules).
template <class T>
struct result_converter<T*, std::enable_if_t<!std::is_same<std::remove_cv_t<T>, char>::value>> {
  static_assert(always_false<T>::value,
                "a returned pointer needs a call policy that says who owns the object: "
                "return_value_policy<manage_new_object> (Python takes it over), "
                "return_value_policy<reference_existing_object> (it outlives the result), or "
                "return_internal_reference<N> (it lives inside argument N)");
};

// The Python instance that holds the object at `object`, when Python made it (a wrapper of a
// class whose virtuals Python may override); null otherwise.
template <class T>
PyObject* python_owner(T* object) noexcept {
  if constexpr (std::is_polymorphic<T>::value) {
    if (auto const* wrapper = dynamic_cast<wrapper_base const*>(object)) {
      return wrapper_owner(*wrapper);
    }
  }
  return nullptr;
}

template <class R>
using pointee_of = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<R>>>;

template <class R>
pointee_of<R>* address_of(R&& result) noexcept {
  if constexpr (std::is_pointer<std::remove_reference_t<R>>::value) {
    return const_cast<pointee_of<R>*>(result);
  } else {
    return const_cast<pointee_of<R>*>(std::addressof(result));
  }
}

// A T* or T& result that refers to an existing object: an instance of the object's class that
// refers to it and owns nothing, or the instance that already holds it; None for null.
template <class R>
struct reference_result {
  using value_type = pointee_of<R>;
  static_assert(std::is_pointer<R>::value || std::is_reference<R>::value,
                "reference_existing_object and return_internal_reference take a pointer or a "
                "reference result");
  static_assert(std::is_class<value_type>::value,
                "a reference result refers to an object of an exposed class");

  static PyObject* convert(R result) {
    value_type* const object = address_of(std::forward<R>(result));
    if (object == nullptr) return Py_NewRef(Py_None);
    if (PyObject* owner = python_owner(object)) return Py_NewRef(owner);
    return objects::new_instance<objects::pointer_holder<value_type*, value_type>>(class_of(object),
                                                                                   object);
  }
  static PyTypeObject const* get_pytype() {
    return converter::registered<value_type>::converters.to_python_target_type();
  }
};

// A T* result that the new instance takes over; None for null.
template <class R>
struct new_object_result {
  using value_type = pointee_of<R>;
  static_assert(std::is_pointer<R>::value, "manage_new_object takes a pointer result");

  static PyObject* convert(R result) {
    if (result == nullptr) return Py_NewRef(Py_None);
    std::unique_ptr<value_type> owned(const_cast<value_type*>(result));
    if (PyObject* owner = python_owner(owned.get())) {
      owned.release();  // Python holds it already: the object is not new after all
      return Py_NewRef(owner);
    }
    PyTypeObject* const cls = class_of(owned.get());
    return objects::new_instance<objects::pointer_holder<std::unique_ptr<value_type>, value_type>>(
        cls, std::move(owned));
  }
  static PyTypeObject const* get_pytype() {
    return converter::registered<value_type>::converters.to_python_target_type();
  }
};

// A T const& (ConstOnly) or T& result, copied.
template <class R, bool ConstOnly>
struct copy_result {
  static_assert(std::is_lvalue_reference<R>::value &&
                    std::is_const<std::remove_reference_t<R>>::value == ConstOnly,
                "copy_const_reference takes a T const& result, copy_non_const_reference a T&");
  using value_type = std::remove_cv_t<std::remove_reference_t<R>>;
  static PyObject* convert(R result) {
    return converter::to_python_value<value_type>::convert(result);
  }
  static PyTypeObject const* get_pytype() {
    return converter::to_python_value<value_type>::get_pytype();
  }
};

// Any result, converted by value.
template <class R>
struct value_result {
  using value_type = std::remove_cv_t<std::remove_reference_t<R>>;
  static PyObject* convert(R const& result) {
    return converter::to_python_value<value_type>::convert(result);
  }
  static PyTypeObject const* get_pytype() {
    return converter::to_python_value<value_type>::get_pytype();
  }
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

// Calls f with the converted arguments and converts what it returns with Converter
// (result_converter<R> unless a call policy chose another). With ReleaseGil the call itself
// runs without the interpreter lock.
template <class R, class Converter = result_converter<R>, bool ReleaseGil = false, class F,
          class... Args>
inline PyObject* invoke_and_convert(F& f, Args&&... args) {
  if constexpr (ReleaseGil) {
    if constexpr (std::is_void<R>::value) {
      {
        allow_threads const unlocked;
        detail::invoke(f, std::forward<Args>(args)...);
      }
      return Py_NewRef(Py_None);
    } else {
      auto call = [&]() -> R {
        allow_threads const unlocked;
        return detail::invoke(f, std::forward<Args>(args)...);
      };
      return Converter::convert(call());
    }
  } else if constexpr (std::is_void<R>::value) {
    detail::invoke(f, std::forward<Args>(args)...);
    return Py_NewRef(Py_None);
  } else {
    return Converter::convert(detail::invoke(f, std::forward<Args>(args)...));
  }
}

}  // namespace corvane::python::detail

#endif
