// Conversion of Python objects to C++ objects of registered types. An lvalue conversion finds
// an existing C++ object inside the Python object; an rvalue conversion may build a new value,
// in two stages: stage 1 only picks the converter, stage 2 builds. Both look for a C++ object
// held by an instance of an exposed class before trying any registered converter. Also here:
// the conversions of the results of Python calls made from C++, and the deleter that keeps a
// Python object alive for a shared pointer into it.
#ifndef CORVANE_PYTHON_FROM_PYTHON_HPP
#define CORVANE_PYTHON_FROM_PYTHON_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/handle.hpp>
#include <corvane/python/registry.hpp>

#include <cstddef>
#include <cstdint>

namespace corvane::python {
namespace converter {

// The result of stage 1. Callers put it at the start of a larger record whose storage for the
// target value follows it directly (see storage_for); construct steps build there.
struct rvalue_from_python_stage1_data {
  // After stage 1: null when nothing accepts the object, else the accepting converter's token
  // (the address of the value for held objects and lvalue converters). After stage 2: the
  // address of the value.
  void* accepted;
  // The accepting converter's construct step; null when `accepted` already is the value.
  rvalue_construct_fn construct;
};

// Where a construct step builds a value of a type with the given alignment: the first byte
// after the record, moved up to the alignment when the type needs more than the record has.
inline void* storage_for(rvalue_from_python_stage1_data* data, std::size_t alignment) noexcept {
  auto address = reinterpret_cast<std::uintptr_t>(data) + sizeof(rvalue_from_python_stage1_data);
  address = (address + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
  return reinterpret_cast<void*>(address);
}

template <class T>
inline void* storage_for(rvalue_from_python_stage1_data* data) noexcept {
  return storage_for(data, alignof(T));
}

// Arguments: the Python object is borrowed.
CORVANE_PYTHON_DECL void* get_lvalue_from_python(PyObject* source, registration const& converters);
CORVANE_PYTHON_DECL bool implicit_rvalue_convertible_from_python(PyObject* source,
                                                                 registration const& converters);
CORVANE_PYTHON_DECL rvalue_from_python_stage1_data
rvalue_from_python_stage1(PyObject* source, registration const& converters);
// Throws error_already_set (TypeError) when stage 1 accepted nothing.
CORVANE_PYTHON_DECL void* rvalue_from_python_stage2(PyObject* source,
                                                    rvalue_from_python_stage1_data& data,
                                                    registration const& converters);

// Results of Python calls. rvalue_result_from_python borrows `source` and reads the address of
// the registration to use from data.accepted. The others consume the new reference `source`,
// which is null when the call failed.
CORVANE_PYTHON_DECL void* rvalue_result_from_python(PyObject* source,
                                                    rvalue_from_python_stage1_data& data);
CORVANE_PYTHON_DECL void* pointer_result_from_python(PyObject* source,
                                                     registration const& converters);
CORVANE_PYTHON_DECL void* reference_result_from_python(PyObject* source,
                                                       registration const& converters);
CORVANE_PYTHON_DECL void void_result_from_python(PyObject* source);

// Raise the TypeError of a failed lvalue conversion; `source` is borrowed.
[[noreturn]] CORVANE_PYTHON_DECL void throw_no_pointer_from_python(PyObject* source,
                                                                   registration const& converters);
[[noreturn]] CORVANE_PYTHON_DECL void throw_no_reference_from_python(
    PyObject* source, registration const& converters);

// `source` when its type is `type` or a subtype of it, else null; sets no error.
CORVANE_PYTHON_DECL PyObject* checked_downcast_impl(PyObject* source, PyTypeObject* type);

// The deleter of a shared pointer whose pointee lives in a Python object: the object stays
// alive as long as the shared pointer does. Calling it or destroying it releases the reference
// on any thread, taking the interpreter lock for it (after the interpreter has ended, the
// reference is left); copying it needs the lock.
struct CORVANE_PYTHON_DECL shared_ptr_deleter {
  explicit shared_ptr_deleter(handle<> owner);
  shared_ptr_deleter(shared_ptr_deleter const&);
  shared_ptr_deleter& operator=(shared_ptr_deleter const&);
  ~shared_ptr_deleter();

  void operator()(void const*);

  handle<> owner;
};

}  // namespace converter

// `source` when it is an instance of `type` (borrowed, returned as it is); otherwise throws
// error_already_set with TypeError.
CORVANE_PYTHON_DECL PyObject* pytype_check(PyTypeObject* type, PyObject* source);

}  // namespace corvane::python

#endif
