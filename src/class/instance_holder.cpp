// Holders of C++ objects inside instances: where their memory comes from (the instance's
// inline storage or a heap block that records its own padding), the holder chain, and the
// search for a held C++ object. Holder destruction is part of instance deallocation in
// instance.cpp; the concrete holders are compiled into extension modules.
#include <corvane/python/instance_holder.hpp>

#include "../core/static_type.hpp"
#include "type_objects.hpp"

#include <cstdint>
#include <cstring>
#include <new>

namespace corvane::python {

namespace {

// A heap block starts with p bytes of padding and the 32-bit padding marker p, so that the
// holder after them is aligned; the marker lets deallocate() find the block again.
using padding_marker = std::uint32_t;

}  // namespace

instance_holder::instance_holder() noexcept : next_holder(nullptr) {}

instance_holder::~instance_holder() = default;

instance_holder* instance_holder::next() const noexcept { return next_holder; }

void instance_holder::install(PyObject* inst) noexcept {
  next_holder = objects::first_holder_of(inst);
  objects::set_first_holder(inst, this);
}

void* instance_holder::allocate(PyObject* inst, std::size_t offset, std::size_t size,
                                std::size_t align) {
  // Room for the holder even with the largest padding its alignment may need.
  std::size_t const needed = offset + size + align - 1;
  Py_ssize_t const marker = Py_SIZE(inst);
  // A negative marker is the free inline storage's end, negated; a holder's offset otherwise.
  if (marker < 0 && static_cast<std::size_t>(-marker) >= needed) {
    std::uintptr_t const start = reinterpret_cast<std::uintptr_t>(inst);
    std::uintptr_t const holder = (start + offset + align - 1) & ~(std::uintptr_t(align) - 1);
    Py_SET_SIZE(inst, static_cast<Py_ssize_t>(holder - start));
    return reinterpret_cast<void*>(holder);
  }

  if (size > PY_SSIZE_T_MAX - align - sizeof(padding_marker)) throw std::bad_alloc();
  void* const block = PyMem_Malloc(size + align + sizeof(padding_marker) - 1);
  if (block == nullptr) throw std::bad_alloc();
  std::uintptr_t const after_marker =
      reinterpret_cast<std::uintptr_t>(block) + sizeof(padding_marker);
  padding_marker const padding =
      static_cast<padding_marker>((align - after_marker % align) % align);
  char* const holder = static_cast<char*>(block) + sizeof(padding_marker) + padding;
  std::memcpy(holder - sizeof(padding_marker), &padding, sizeof(padding_marker));
  return holder;
}

void instance_holder::deallocate(PyObject* inst, void* storage) noexcept {
  Py_ssize_t const marker = Py_SIZE(inst);
  if (marker >= 0 && reinterpret_cast<char*>(inst) + marker == storage) return;  // inline
  char* const holder = static_cast<char*>(storage);
  padding_marker padding;
  std::memcpy(&padding, holder - sizeof(padding_marker), sizeof(padding_marker));
  PyMem_Free(holder - sizeof(padding_marker) - padding);
}

namespace objects {

void* find_instance_impl(PyObject* inst, type_info type, bool shared_ptr_flag) {
  if (!is_instance(inst)) return nullptr;
  for (instance_holder* holder = first_holder_of(inst); holder != nullptr;
       holder = holder->next()) {
    if (void* found = holder->find_held_object(type, shared_ptr_flag)) return found;
  }
  return nullptr;
}

bool holds_nothing(PyObject* object) noexcept {
  return is_instance(object) && first_holder_of(object) == nullptr;
}

}  // namespace objects
}  // namespace corvane::python
