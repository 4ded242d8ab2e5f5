// value_holder<T>: a holder that keeps a C++ object of type T by value inside its instance's
// holder memory, constructed in place from the arguments of the instance's construction.
#ifndef CORVANE_PYTHON_DETAIL_VALUE_HOLDER_HPP
#define CORVANE_PYTHON_DETAIL_VALUE_HOLDER_HPP

#include <corvane/python/detail/held_object.hpp>
#include <corvane/python/instance_holder.hpp>

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace corvane::python::objects {

template <class T>
struct value_holder : instance_holder {
  static_assert(!std::is_const<T>::value && !std::is_reference<T>::value,
                "a value holder keeps a modifiable object");

  // `self` is the instance the holder is made for. An aggregate is built from its members.
  template <class... Args>
  explicit value_holder(PyObject* /*self*/, Args&&... args) {
    void* const storage = std::addressof(held);
    if constexpr (std::is_constructible<T, Args&&...>::value) {
      ::new (storage) T(std::forward<Args>(args)...);
    } else {
      ::new (storage) T{std::forward<Args>(args)...};
    }
  }

  // The object lives in a union so that its destructor runs here, where what it throws can
  // be caught.
  ~value_holder() noexcept override {
    try {
      held.~T();
    } catch (...) {
      detail::report_destructor_exception();
    }
  }

  // Answers for T and, along the class graph, for its bases, whatever the flag.
  void* find_held_object(type_info type, bool /*shared_ptr_flag*/) override {
    return detail::find_in_held(std::addressof(held), type);
  }

  union {
    T held;
  };
};

}  // namespace corvane::python::objects

#endif
