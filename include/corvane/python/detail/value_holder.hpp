// value_holder<T>: a holder that keeps a C++ object of type T by value inside its instance's
// holder memory, constructed in place from the arguments of the instance's construction.
#ifndef CORVANE_PYTHON_DETAIL_VALUE_HOLDER_HPP
#define CORVANE_PYTHON_DETAIL_VALUE_HOLDER_HPP

#include <corvane/python/instance_holder.hpp>
#include <corvane/python/type_id.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::python::objects {

template <class T>
struct value_holder : instance_holder {
  static_assert(!std::is_const<T>::value && !std::is_reference<T>::value,
                "a value holder keeps a modifiable object");

  // `self` is the instance the holder is made for.
  template <class... Args>
  explicit value_holder(PyObject* /*self*/, Args&&... args) : held(std::forward<Args>(args)...) {}

  // Answers for T itself, whatever the flag.
  void* find_held_object(type_info type, bool /*shared_ptr_flag*/) override {
    return type == type_id<T>() ? static_cast<void*>(std::addressof(held)) : nullptr;
  }

  T held;
};

}  // namespace corvane::python::objects

#endif
