// What every holder shares: the answer for a C++ type other than the one it holds, found along
// the class graph, and the report of a held object whose destructor throws.
#ifndef CORVANE_PYTHON_DETAIL_HELD_OBJECT_HPP
#define CORVANE_PYTHON_DETAIL_HELD_OBJECT_HPP

#include <corvane/python/errors.hpp>
#include <corvane/python/inheritance.hpp>
#include <corvane/python/type_id.hpp>

#include <type_traits>

namespace corvane::python::detail {

// The address of an object of type `wanted` reachable from `held`, an object whose static type is
// T: the object itself, or a base or (for polymorphic classes, through the object's dynamic
// type) a derived class or a sibling along the registered casts. Null when there is none.
template <class T>
void* find_in_held(T* held, type_info wanted) noexcept {
  using object_type = std::remove_cv_t<T>;
  void* const address = const_cast<object_type*>(held);
  type_info const own = type_id<object_type>();
  if (wanted == own) return address;
  if constexpr (std::is_polymorphic<object_type>::value) {
    return objects::find_dynamic_type(address, own, wanted);
  } else {
    return objects::find_static_type(address, own, wanted);
  }
}

// A holder is destroyed by its instance's deallocation, where no exception may pass: one thrown
// by the held object's destructor is reported as unraisable, as the interpreter reports an
// exception raised by __del__, and the error being handled meanwhile is left as it was.
inline void report_destructor_exception() noexcept {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  handle_exception([] { throw; });
  PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, traceback);
}

}  // namespace corvane::python::detail

#endif
