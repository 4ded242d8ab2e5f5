// What the array sources share inside the library: the full record behind array_record, the
// element formats of buffers and DLPack, NumPy's functions once it is imported, and the notes
// on refused arguments that an ArgumentError carries.
#ifndef CORVANE_PYTHON_SRC_ARRAYS_ARRAY_INTERNAL_HPP
#define CORVANE_PYTHON_SRC_ARRAYS_ARRAY_INTERNAL_HPP

#include <corvane/python/array_core.hpp>

#include "../core/process_state.hpp"

#include <dlpack/dlpack.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::python::arrays {

// Extents and strides of up to this many dimensions live inside the record.
constexpr int inline_dimensions = 4;

// The record with what holds its memory. Records are reused through a free list (records.cpp)
// so that a call with an array argument allocates nothing.
struct record_storage : array_record {
  enum class holding : std::uint8_t { buffer, tensor, owner, view };
  holding kind;
  Py_buffer buffer;         // holding::buffer: released with the record
  DLManagedTensor* tensor;  // holding::tensor: deleted with the record
  array_record* base;       // holding::view: one reference, dropped with the record
  Py_ssize_t* dims;         // shape then strides: `inline_dims` or a heap block
  Py_ssize_t inline_dims[2 * inline_dimensions];
  record_storage* next_free;
};

// Room for 2 * ndim extents and strides in `record.dims` (inline when they fit).
void reserve_dimensions(record_storage& record, int ndim);

// A record from the free list (or new), with one reference and no source.
record_storage* new_record();

// The dtype of a PEP 3118 element format with this item size, or the default dtype for a
// format arrays do not hold (a structure, an object, a non-native byte order).
dtype dtype_of_format(char const* format, Py_ssize_t itemsize) noexcept;

// The format of a dtype for buffers this library exports ("d", "Zf", "?").
char const* format_of(dtype type) noexcept;

// The dtype of a DLPack data type (lanes 1), or the default dtype.
dtype dtype_of_dlpack(DLDataType type) noexcept;

// True when the extents and byte strides describe C (Fortran) order; dimensions of extent 1
// do not count.
bool is_c_order(int ndim, Py_ssize_t const* shape, Py_ssize_t const* strides,
                Py_ssize_t itemsize) noexcept;
bool is_f_order(int ndim, Py_ssize_t const* shape, Py_ssize_t const* strides,
                Py_ssize_t itemsize) noexcept;

// NumPy's functions and array type, from numpy imported on the first need and kept: borrowed,
// or null with ImportError set.
PyObject* numpy_asarray();
PyObject* numpy_empty();
PyObject* numpy_zeros();
PyObject* numpy_ndarray();

// Replaces the pending ImportError of a failed import of numpy by one that says a result needs
// it, and throws error_already_set.
[[noreturn]] void raise_numpy_missing();

// The library's array object (array_object.cpp) over the memory of `record`, which it holds a
// reference to: the buffer protocol, __dlpack__ and __dlpack_device__. A new reference.
PyObject* new_array_object(array_record* record);

// --- Refused arguments (refusals.cpp) ------------------------------------------------------------

// Why an argument does not fit a parameter.
enum class refusal_reason : std::uint8_t {
  not_an_array,        // exports neither a buffer nor __dlpack__
  unsupported_format,  // its elements are of no array dtype
  not_cpu,             // a DLPack tensor on another device
  ndim,
  shape,
  dtype_no_convert,   // dtype differs, conversion is off
  order_no_convert,   // memory order differs, conversion is off
  no_numpy,           // a conversion would need NumPy, which cannot be imported
  conversion_failed,  // NumPy could not convert it
  writable_copy,      // a writable parameter is never given a copy
  read_only,          // read-only memory for a writable parameter
  deferred,           // would be converted, in the dispatch's second pass
  strides,            // the strides do not fit a parameter that views the memory
};

// What a refusal is noted with: the argument as it was seen.
struct refusal_facts {
  refusal_reason reason;
  dtype given_type;
  int ndim;  // -1: unknown
  Py_ssize_t const* shape;
  Py_ssize_t const* strides;
  bool readonly;
  char const* format;  // of an unsupported buffer, else null
  int device;          // of a tensor not on the CPU
};

// One noted refusal, copied out of the argument so that it outlives the buffer it came from.
constexpr int noted_dimensions = 8;
struct refusal_note {
  PyThreadState* thread;  // that noted it
  PyObject* source;       // borrowed: only compared with the arguments of the failed call
  requirements const* required;
  refusal_facts facts;  // shape and strides point into the arrays below
  Py_ssize_t shape[noted_dimensions];
  Py_ssize_t strides[noted_dimensions];
  char format[16];
};

// Notes the refusal of `source` for the ArgumentError of the call (no allocation).
void note_refusal(PyObject* source, requirements const& required,
                  refusal_facts const& facts) noexcept;

// The sentence for one refusal.
std::string refusal_sentence(requirements const& required, refusal_facts const& facts);

// Appends a line for each of the `n` positional `args`, and for each value of `keyword_items`
// (null, or a list of (name, value) pairs), that an array parameter refused during this call to
// an ArgumentError's message, and forgets this thread's notes.
void append_refusals(std::string& message, PyObject* const* args, std::size_t n,
                     PyObject* keyword_items);

// Whether `source` is an argument of the call whose overloads are being tried again allowing
// conversions.
bool is_converted_argument(PyObject* source) noexcept;

// The dispatch's second pass over a call's overloads, allowing conversions of its arguments:
// `arguments` are the call's (positional, then keyword values), kept for the pass.
class conversion_pass {
 public:
  conversion_pass(PyObject* const* arguments, std::size_t n) noexcept;
  conversion_pass(PyObject* const* arguments, std::size_t n, PyObject* keywords) noexcept;
  ~conversion_pass();
  conversion_pass(conversion_pass const&) = delete;
  conversion_pass& operator=(conversion_pass const&) = delete;

  // Whether this thread's first pass deferred a conversion, and the second pass is thus worth
  // making; the first pass's notes are forgotten then.
  static bool wanted() noexcept;

 private:
  void keep(PyObject* argument) noexcept;
  state::array_conversion_state outer_;  // of an enclosing pass on this thread
};

// Forgets this thread's notes (of a call that found an overload after all, or whose error has
// them now).
void forget_refusals() noexcept;

}  // namespace corvane::python::arrays

#endif
