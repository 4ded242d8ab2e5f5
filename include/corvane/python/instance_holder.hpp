// The memory layout of instances of exposed classes and the base of the holders that keep
// C++ objects inside them: placement of holders in the instance or on the heap, the holder
// chain, and the search for a held C++ object. Concrete holders are in detail/value_holder.hpp
// and detail/pointer_holder.hpp; the instance type itself is made ready through class.hpp.
#ifndef CORVANE_PYTHON_INSTANCE_HOLDER_HPP
#define CORVANE_PYTHON_INSTANCE_HOLDER_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/type_id.hpp>

#include <cstddef>
#include <cstdint>

namespace corvane::python {

// Keeps a C++ object for a Python instance and says where an object of a requested C++ type
// lives inside what it keeps. Holders are placed in memory from allocate(), constructed
// there, then install()ed; the instance destroys them when it dies.
struct CORVANE_PYTHON_DECL instance_holder {
  instance_holder() noexcept;
  instance_holder(instance_holder const&) = delete;
  instance_holder& operator=(instance_holder const&) = delete;
  virtual ~instance_holder();

  // The address of an object of C++ type `type` reachable from what this holder keeps, or
  // null. Never raises.
  virtual void* find_held_object(type_info type, bool shared_ptr_flag) = 0;

  // The holder installed before this one on the same instance, or null.
  instance_holder* next() const noexcept;

  // Links this holder in front of the holder chain of `inst`.
  void install(PyObject* inst) noexcept;

  // Memory for a holder of `size` bytes aligned to `align` (a power of two): inside `inst`,
  // at `offset` from its start or a little after, while the instance's storage is free and
  // large enough; otherwise a heap block. Throws std::bad_alloc when no memory is left.
  static void* allocate(PyObject* inst, std::size_t offset, std::size_t size, std::size_t align);

  // Gives back memory that allocate() returned for the same instance.
  static void deallocate(PyObject* inst, void* storage) noexcept;

 private:
  instance_holder* next_holder;
};

namespace objects {

// Every instance of an exposed class. The compiled class templates of extension modules
// share this layout with the library.
struct instance_object {
  PyObject_VAR_HEAD  // reference count, class, and in ob_size the storage marker:
                     // -(48 + n) while the n bytes of inline storage are free, otherwise the
                     // offset from the instance of the holder that occupies them
      PyObject* attribute_dict;   // null until first needed
  PyObject* weak_list;            // head of the weak-reference list, or null
  instance_holder* first_holder;  // the most recently installed holder, or null; the library
                                  // marks an instance that keeps patients in its lowest bit
  char inline_storage[1];         // really n bytes, n fixed when the instance is allocated
};

static_assert(sizeof(void*) == 8, "the instance layout is that of a 64-bit interpreter");
static_assert(offsetof(instance_object, ob_base) == 0 && offsetof(PyObject, ob_refcnt) == 0,
              "reference count at 0");
static_assert(offsetof(PyObject, ob_type) == 8, "class at 8");
static_assert(offsetof(PyVarObject, ob_size) == 16, "storage marker at 16");
static_assert(offsetof(instance_object, attribute_dict) == 24, "attribute dictionary at 24");
static_assert(offsetof(instance_object, weak_list) == 32, "weak-reference list at 32");
static_assert(offsetof(instance_object, first_holder) == 40, "first holder at 40");
static_assert(offsetof(instance_object, inline_storage) == 48, "inline storage at 48");

// The most recently installed holder of `inst`, an instance_object, or null: its first_holder
// without the library's mark.
inline instance_holder* newest_holder(PyObject* inst) noexcept {
  instance_object const* object = reinterpret_cast<instance_object const*>(inst);
#if defined(__GNUC__)
  // Callers know `inst` to be an instance; the compiler, inlining a call made with a smaller
  // object that never gets here, would warn of a read past it. It is not told where the
  // pointer came from.
  __asm__("" : "+r"(object));
#endif
  auto const head = reinterpret_cast<std::uintptr_t>(object->first_holder);
  return reinterpret_cast<instance_holder*>(head & ~std::uintptr_t(1));
}

// Where holder storage starts, counted from the start of the instance.
constexpr std::size_t instance_storage_offset = offsetof(instance_object, inline_storage);

// The address of a C++ object of type `type` held by `inst`, or null when `inst` is not an
// instance of an exposed class or none of its holders has one. Never raises.
CORVANE_PYTHON_DECL void* find_instance_impl(PyObject* inst, type_info type, bool shared_ptr_flag);

}  // namespace objects
}  // namespace corvane::python

#endif
