// To-Python conversion of C++ values of types without a built-in conversion: exposed classes,
// enums and types with a registered to-Python function go through their registration; the
// smart pointers std::shared_ptr and std::unique_ptr to exposed objects become instances
// that share or take over the object, wherever the pointer comes from (a result, an argument
// of a Python call, an object made in C++, a data member).
#ifndef CORVANE_PYTHON_DETAIL_TO_PYTHON_VALUE_HPP
#define CORVANE_PYTHON_DETAIL_TO_PYTHON_VALUE_HPP

#include <corvane/python/detail/make_holder.hpp>
#include <corvane/python/detail/pointer_holder.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/object_core.hpp>
#include <corvane/python/registry.hpp>

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace corvane::python::detail {

// The class of a new instance for the object at `object`: for a polymorphic class the class
// exposed for the object's dynamic type when there is one, otherwise the class exposed for T.
// The registry is asked only for an object of another type than T (told apart by the identity
// objects' addresses, which is exact for this module's own T): T's registration is at hand. It
// answers by the address of the dynamic type's identity object, after its first answer.
template <class T>
PyTypeObject* class_of(T* object) {
  using bare = std::remove_cv_t<T>;
  if constexpr (std::is_polymorphic<bare>::value) {
    std::type_info const& dynamic = typeid(*object);
    if (&dynamic != &typeid(bare)) {
      if (converter::registration const* r = converter::registry::query(type_info(dynamic))) {
        if (r->class_object != nullptr) return r->class_object;
      }
    }
  }
  return converter::registered<bare>::converters.get_class_object();
}

}  // namespace corvane::python::detail

namespace corvane::python::converter {

template <class T, class Enable>
struct to_python_value {
  // Marks the conversion through the registry, which exposed classes use.
  using through_registry = void;

  // A new reference, or null with the error set (TypeError when T has no to-Python function).
  // The registered function is called straight away: what registration::to_python adds is
  // the error for a missing one (and None for a null address, which a reference never is).
  static PyObject* convert(T const& value) {
    registration const& converters = registered<T>::converters;
    if (to_python_fn const f = converters.to_python_converter) return f(std::addressof(value));
    try {
      return converters.to_python(std::addressof(value));
    } catch (error_already_set const&) {
      return nullptr;
    }
  }
  static PyTypeObject const* get_pytype() {
    return registered<T>::converters.to_python_target_type();
  }
};

// A std::shared_ptr: one that came from Python gives back the object it came from; any other
// is shared by a new instance. Null is None. A new reference, or null with the error set.
template <class T>
struct to_python_value<std::shared_ptr<T>> {
  static PyObject* convert(std::shared_ptr<T> value) {
    if (!value) return Py_NewRef(Py_None);
    if (auto const* from_python = std::get_deleter<shared_ptr_deleter>(value)) {
      return Py_NewRef(from_python->owner.get());
    }
    try {
      PyTypeObject* const cls = python::detail::class_of(value.get());
      return objects::new_instance<objects::pointer_holder<std::shared_ptr<T>, T>>(
          cls, std::move(value));
    } catch (error_already_set const&) {
      return nullptr;
    }
  }
  static PyTypeObject const* get_pytype() {
    return registered<T>::converters.to_python_target_type();
  }
};

// A std::unique_ptr, given up: a new instance takes the object over. Null is None.
template <class T, class D>
struct to_python_value<std::unique_ptr<T, D>> {
  static PyObject* convert(std::unique_ptr<T, D> value) {
    if (!value) return Py_NewRef(Py_None);
    try {
      PyTypeObject* const cls = python::detail::class_of(value.get());
      return objects::new_instance<objects::pointer_holder<std::unique_ptr<T, D>, T>>(
          cls, std::move(value));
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
