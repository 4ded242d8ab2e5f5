// make_holder<Holder>: places a holder in an instance, the way an exposed class's __init__
// does: memory from instance_holder::allocate, construction there, then install; and
// new_instance<Holder>, which makes an instance of a class holding a new holder.
#ifndef CORVANE_PYTHON_DETAIL_MAKE_HOLDER_HPP
#define CORVANE_PYTHON_DETAIL_MAKE_HOLDER_HPP

#include <corvane/python/handle.hpp>
#include <corvane/python/instance_holder.hpp>

#include <cstddef>
#include <new>
#include <utility>

namespace corvane::python::objects {

// The "__instance_size__" that lets one Holder live inside the instance whatever padding its
// alignment needs.
template <class Holder>
constexpr std::size_t holder_instance_size() noexcept {
  return sizeof(Holder) + alignof(Holder) - 1;
}

// Constructs Holder(inst, args...) for `inst` and installs it; returns the holder. When the
// construction throws, the memory is given back, inline storage included, and the instance
// is as before.
template <class Holder, class... Args>
Holder* make_holder(PyObject* inst, Args&&... args) {
  Py_ssize_t const marker = Py_SIZE(inst);
  void* const memory =
      instance_holder::allocate(inst, instance_storage_offset, sizeof(Holder), alignof(Holder));
  Holder* holder;
  try {
    holder = new (memory) Holder(inst, std::forward<Args>(args)...);
  } catch (...) {
    instance_holder::deallocate(inst, memory);
    Py_SET_SIZE(inst, marker);
    throw;
  }
  holder->install(inst);
  return holder;
}

// The empty tuple a class's tp_new is given for an instance made without arguments: asked of
// the interpreter once, and kept; borrowed.
inline PyObject* no_arguments() {
  static PyObject* empty = nullptr;  // set with the interpreter lock held
  if (empty == nullptr) empty = python::detail::expect_non_null(PyTuple_New(0));
  return empty;
}

// A new instance of the class `cls` (an exposed class) holding Holder(instance, args...), made
// without calling the class's __init__. A new reference; throws when either step fails.
template <class Holder, class... Args>
PyObject* new_instance(PyTypeObject* cls, Args&&... args) {
  handle<> instance(cls->tp_new(cls, no_arguments(), nullptr));
  make_holder<Holder>(instance.get(), std::forward<Args>(args)...);
  return instance.release();
}

}  // namespace corvane::python::objects

#endif
