// pointer_holder<Pointer, T>: a holder that refers to a C++ object of type T through Pointer:
// a plain T* (the object belongs to someone else), or a std::unique_ptr<T> or
// std::shared_ptr<T> (the holder owns or shares it, and releases it when the instance dies).
#ifndef CORVANE_PYTHON_DETAIL_POINTER_HOLDER_HPP
#define CORVANE_PYTHON_DETAIL_POINTER_HOLDER_HPP

#include <corvane/python/instance_holder.hpp>
#include <corvane/python/type_id.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::python::objects {

template <class Pointer, class T = typename std::pointer_traits<Pointer>::element_type>
struct pointer_holder : instance_holder {
  // `self` is the instance the holder is made for; the arguments construct the pointer.
  template <class... Args>
  explicit pointer_holder(PyObject* /*self*/, Args&&... args)
      : pointer(std::forward<Args>(args)...) {}

  // Answers for the pointer object itself (so that a std::shared_ptr<T> can be shared) and,
  // when it is not null, for the object it points to. Both answers are the same whatever
  // the flag.
  void* find_held_object(type_info type, bool /*shared_ptr_flag*/) override {
    if (type == type_id<Pointer>()) return std::addressof(pointer);
    using object_type = std::remove_cv_t<T>;
    object_type* const object = const_cast<object_type*>(get());
    if (object == nullptr) return nullptr;
    return type == type_id<object_type>() ? static_cast<void*>(object) : nullptr;
  }

  Pointer pointer;

 private:
  T* get() const noexcept {
    if constexpr (std::is_pointer<Pointer>::value) {
      return pointer;
    } else {
      return pointer.get();
    }
  }
};

}  // namespace corvane::python::objects

#endif
