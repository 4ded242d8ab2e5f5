// pointer_holder<Pointer, T>: a holder that refers to a C++ object of type T through Pointer:
// a plain T* (the object belongs to someone else), or a std::unique_ptr<T>, std::shared_ptr<T>
// or another smart pointer (the holder owns or shares it, and releases it when the instance
// dies).
#ifndef CORVANE_PYTHON_DETAIL_POINTER_HOLDER_HPP
#define CORVANE_PYTHON_DETAIL_POINTER_HOLDER_HPP

#include <corvane/python/detail/held_object.hpp>
#include <corvane/python/instance_holder.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::python::detail {

template <class Pointer, class = void>
struct releases_ownership : std::false_type {};
// A unique_ptr-like pointer: it can give its object up and has the deleter to destroy it.
template <class Pointer>
struct releases_ownership<Pointer, std::void_t<decltype(std::declval<Pointer&>().release()),
                                               decltype(std::declval<Pointer&>().get_deleter())>>
    : std::true_type {};

}  // namespace corvane::python::detail

namespace corvane::python::objects {

template <class Pointer, class T = typename std::pointer_traits<Pointer>::element_type>
struct pointer_holder : instance_holder {
  // `self` is the instance the holder is made for; the arguments construct the pointer.
  template <class... Args>
  explicit pointer_holder(PyObject* /*self*/, Args&&... args)
      : pointer(std::forward<Args>(args)...) {}

  ~pointer_holder() noexcept override {
    if constexpr (detail::releases_ownership<Pointer>::value) {
      // The object is destroyed here, where what its destructor throws can be caught.
      if (pointer.get() != nullptr) {
        try {
          pointer.get_deleter()(pointer.release());
        } catch (...) {
          detail::report_destructor_exception();
        }
      }
    }
  }

  // Answers for the pointer object itself (so that it can be shared or moved from) and, when it
  // is not null, for the object it points to and, along the class graph, for its bases and, for
  // polymorphic classes, the classes of its dynamic type. The flag makes no difference.
  void* find_held_object(type_info type, bool /*shared_ptr_flag*/) override {
    if (type == type_id<Pointer>()) return std::addressof(pointer);
    T* const object = get();
    return object != nullptr ? detail::find_in_held(object, type) : nullptr;
  }

  Pointer pointer;

  // The object pointed to, or null.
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
