// py::capsule: a Python capsule, an object that carries a C++ pointer and the function that
// frees it when the capsule dies. It is the usual owner of C++ memory handed to Python (the
// memory of an ndarray result, say):
//
//   auto* values = new std::vector<double>(n);
//   py::capsule owner(values, [](void* p) { delete static_cast<std::vector<double>*>(p); });
//
// As a parameter, any capsule is accepted.
#ifndef CORVANE_PYTHON_CAPSULE_HPP
#define CORVANE_PYTHON_CAPSULE_HPP

#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/object_core.hpp>
#include <corvane/python/wrappers.hpp>

namespace corvane::python {

namespace detail {
// A new capsule of `pointer` whose destruction calls `deleter(pointer)` (none when null);
// throws error_already_set on failure (also for a null pointer, which capsules cannot hold).
CORVANE_PYTHON_DECL PyObject* new_capsule(void* pointer, void (*deleter)(void*), char const* name);
// The pointer of a capsule, whatever its name.
CORVANE_PYTHON_DECL void* capsule_pointer(PyObject* capsule);
}  // namespace detail

class capsule : public detail::typed_wrapper<api::object> {
  using base = detail::typed_wrapper<api::object>;

 public:
  // The capsule owns `pointer` from now on: `deleter` runs once, when the capsule dies, with the
  // interpreter lock held. `name` (kept by the caller for the capsule's life) is optional.
  capsule(void* pointer, void (*deleter)(void*), char const* name = nullptr)
      : base(detail::new_ref(detail::new_capsule(pointer, deleter, name))) {}

  using base::base;

  void* get() const { return detail::capsule_pointer(ptr()); }
  template <class T>
  T* get_as() const {
    return static_cast<T*>(get());
  }
  char const* name() const { return PyCapsule_GetName(ptr()); }
};

namespace detail {
template <>
struct wrapper_type<capsule> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyCapsule_Type; }
};
}  // namespace detail

}  // namespace corvane::python

#endif
