// The run-time half of typed arrays, which the library implements and every array-taking
// header (ndarray.hpp, eigen.hpp) builds on: element types (dtype), the requirements a
// parameter puts on an array, and the record of an acquired array with the library calls that
// make, convert and release one. ndarray.hpp holds the templates users write.
//
// An array_record describes memory that some Python object owns: a PEP 3118 buffer held for as
// long as the record lives, a DLPack tensor (deleted exactly once when the record goes), a copy
// that NumPy made for a conversion, or C++ memory with a Python owner. Records are counted
// atomically, so that copies of an ndarray may be made and destroyed while the interpreter lock
// is let go; the last reference is dropped through release(), which takes the lock itself.
#ifndef CORVANE_PYTHON_ARRAY_CORE_HPP
#define CORVANE_PYTHON_ARRAY_CORE_HPP

#include <corvane/python/config.hpp>

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvane::python {

// The kind of an element; with its width in bits it makes a dtype.
enum class dtype_kind : std::uint8_t {
  boolean,
  signed_integer,
  unsigned_integer,
  floating,
  complex_floating
};

// An element type as NumPy names it (bool, int8 ... uint64, float32, float64, complex64,
// complex128). The default dtype is no type at all: "any dtype" in requirements.
class dtype {
 public:
  constexpr dtype() noexcept : kind_(dtype_kind::boolean), bits_(0) {}
  constexpr dtype(dtype_kind kind, unsigned bits) noexcept
      : kind_(kind), bits_(static_cast<std::uint16_t>(bits)) {}

  // The dtype of a C++ element type; a compile error for types arrays do not hold.
  template <class T>
  static constexpr dtype of() noexcept;

  constexpr dtype_kind kind() const noexcept { return kind_; }
  constexpr unsigned bits() const noexcept { return bits_; }
  constexpr std::size_t itemsize() const noexcept { return bits_ / 8u; }
  constexpr bool is_valid() const noexcept { return bits_ != 0; }

  // NumPy's name: "float64", "bool", "complex128"; "any" for the default dtype.
  CORVANE_PYTHON_DECL char const* name() const noexcept;

  friend constexpr bool operator==(dtype a, dtype b) noexcept {
    return a.kind_ == b.kind_ && a.bits_ == b.bits_;
  }
  friend constexpr bool operator!=(dtype a, dtype b) noexcept { return !(a == b); }

 private:
  dtype_kind kind_;
  std::uint16_t bits_;
};

namespace arrays {

template <class T, class = void>
struct element_dtype {
  static constexpr bool exists = false;
};
template <>
struct element_dtype<bool> {
  static constexpr bool exists = true;
  static constexpr dtype value{dtype_kind::boolean, 8};
};
template <class T>
struct element_dtype<T,
                     std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                      !std::is_same<T, char>::value>> {
  static constexpr bool exists = true;
  static constexpr dtype value{
      std::is_signed<T>::value ? dtype_kind::signed_integer : dtype_kind::unsigned_integer,
      8 * sizeof(T)};
};
template <class T>
struct element_dtype<
    T, std::enable_if_t<std::is_floating_point<T>::value && !std::is_same<T, long double>::value>> {
  static constexpr bool exists = true;
  static constexpr dtype value{dtype_kind::floating, 8 * sizeof(T)};
};
template <class T>
struct element_dtype<std::complex<T>, std::enable_if_t<std::is_floating_point<T>::value &&
                                                       !std::is_same<T, long double>::value>> {
  static constexpr bool exists = true;
  static constexpr dtype value{dtype_kind::complex_floating, 16 * sizeof(T)};
};

}  // namespace arrays

template <class T>
constexpr dtype dtype::of() noexcept {
  using bare = std::remove_cv_t<T>;
  static_assert(arrays::element_dtype<bare>::exists,
                "arrays hold bool, the fixed-width integers, float, double and "
                "std::complex<float|double>");
  return arrays::element_dtype<bare>::value;
}

namespace arrays {

// The memory order a parameter requires: any (none), C, Fortran, or either of them.
enum class order : std::uint8_t { any, c, f, contiguous };

// What a result becomes in Python: a memoryview (no framework, needs no NumPy), a NumPy array,
// or the library's array object, which has the buffer protocol and __dlpack__.
enum class framework : std::uint8_t { none, numpy, dlpack };

// What a parameter accepts, as one constant record per parameter type.
struct requirements {
  dtype type;                 // the element type, or the default dtype for any
  bool writable;              // the memory must be writable (a non-const element type)
  order layout;               // contiguity required
  int ndim;                   // the number of dimensions, or -1 for any
  std::int64_t const* shape;  // null, or ndim extents, each -1 for any
  // For ndim 1 (a vector): -1 (the default), or the axis of a two-dimensional array that is
  // accepted too when its other extent is 1 (0: a column, shape (n, 1); 1: a row, (1, n)).
  int vector_axis = -1;
};

// An acquired array. Made only by the library, which keeps more behind these fields.
struct array_record {
  void* data;
  Py_ssize_t const* shape;    // ndim extents
  Py_ssize_t const* strides;  // ndim strides in bytes
  int ndim;
  dtype type;
  bool readonly;
  std::atomic<std::intptr_t> references;
  PyObject* source;  // owned: the object whose memory this is (a conversion's copy, an owner)
};

// Whether an argument that does not fit may be converted by a copy.
enum class conversion : std::uint8_t {
  none,     // never: refused (noconvert)
  allowed,  // at once
  // For the parameters of bound functions: refused in the call's first pass over its overloads,
  // so that an overload the argument fits without a copy is found first wherever it is in the
  // chain; the dispatch tries the overloads again allowing conversions (of this call's own
  // arguments only) when no overload accepted the arguments as they are.
  deferred,
};

// The mode of a bound function's parameter: deferred, or none for one marked noconvert().
inline conversion parameter_mode(bool convert) noexcept {
  return convert ? conversion::deferred : conversion::none;
}

// Acquires `source` as an array that meets `required`: from its buffer, or from its __dlpack__
// tensor, with no copy when it fits; otherwise, when conversion is allowed and the dtype or
// order is all that differs, from the one copy NumPy makes (when NumPy can be imported), for a
// parameter that does not write. A new record with one reference, or null with no Python error
// when the object does not fit: the reason is then noted for the ArgumentError of the call.
CORVANE_PYTHON_DECL array_record* acquire(PyObject* source, requirements const& required,
                                          conversion mode);

// For a converter that checks an acquired record further than requirements tell (the strides
// an Eigen map or reference takes): whether it may mend a record that does not fit by a copy of
// its own, now. False when `mode` forbids the copy (none), or defers it to the dispatch's second
// pass (deferred, in the first pass), or when the parameter takes no copy (`copies` false: it
// views or writes the memory); the refusal of `source` is then noted against `shown`, the
// requirements its ArgumentError names. The caller keeps `record` and releases it.
CORVANE_PYTHON_DECL bool may_copy(PyObject* source, array_record const& record,
                                  requirements const& shown, conversion mode, bool copies) noexcept;

// Throws error_already_set with the TypeError for an object that acquire() refuses, saying why
// ("required ndarray[float64, ndim=1]; given int32, shape (3,), C order, writable: the dtype
// differs, and conversion is off (noconvert)").
[[noreturn]] CORVANE_PYTHON_DECL void raise_refused(PyObject* source, requirements const& required,
                                                    conversion mode);

// Drops the last reference of a record: releases the buffer, deletes the DLPack tensor,
// releases the source. Takes the interpreter lock for that when the thread does not hold it.
CORVANE_PYTHON_DECL void release(array_record* record) noexcept;

// The same for a thread known to hold the interpreter lock (a converter, after the call).
CORVANE_PYTHON_DECL void release_holding_lock(array_record* record) noexcept;

inline void add_reference(array_record* record) noexcept {
  record->references.fetch_add(1, std::memory_order_relaxed);
}
inline void drop_reference(array_record* record) noexcept {
  if (record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) release(record);
}
// A sole reference (no other copy exists, so none can be made meanwhile) goes without the
// atomic subtraction: the common end of a parameter's record.
inline void drop_reference_holding_lock(array_record* record) noexcept {
  if (record->references.load(std::memory_order_acquire) == 1 ||
      record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    release_holding_lock(record);
  }
}

// A record for C++ memory that `owner` (borrowed; the record takes a reference) keeps alive:
// `strides` in bytes, or null for C order. Needs the interpreter lock.
CORVANE_PYTHON_DECL array_record* wrap_memory(void* data, dtype type, int ndim,
                                              Py_ssize_t const* shape, Py_ssize_t const* strides,
                                              bool readonly, PyObject* owner);

// A record for part of another record's memory (a slice, a reshape, a transpose): it holds a
// reference to `base`, whose buffer or tensor thus stays held. Needs the interpreter lock.
CORVANE_PYTHON_DECL array_record* wrap_view(array_record* base, void* data, dtype type, int ndim,
                                            Py_ssize_t const* shape, Py_ssize_t const* strides,
                                            bool readonly);

// A new array of `type` and `shape` in C or Fortran order, zeroed or not. With
// framework::numpy it is a NumPy array (ImportError naming numpy when NumPy cannot be
// imported); otherwise memory of the library's array object, which needs no NumPy. Throws
// error_already_set on failure.
CORVANE_PYTHON_DECL array_record* new_array(dtype type, int ndim, Py_ssize_t const* shape,
                                            order layout, bool zeroed, framework target);

// The Python object for a result: a new reference, or null with the Python error set. A
// record whose source already is such an object with this very memory gives the source.
CORVANE_PYTHON_DECL PyObject* to_python(array_record* record, framework target);

// NumPy's broadcasting of `n` operands: the shape of the result (`ndim` set, extents in
// `shape`, room for max_broadcast_dimensions) and, for each operand, the byte strides by which
// it is read along the result's dimensions (`strides`, n rows of `ndim`; 0 where an operand is
// repeated). Throws error_already_set with NumPy's ValueError for shapes that do not broadcast.
constexpr int max_broadcast_dimensions = 32;
CORVANE_PYTHON_DECL void broadcast(array_record const* const* operands, std::size_t n, int& ndim,
                                   Py_ssize_t* shape, Py_ssize_t* strides);

// "ndarray[float64, ndim=1, C]": the name of a parameter or result type in signatures, kept
// by the library for the life of the process.
CORVANE_PYTHON_DECL char const* type_text(requirements const& required, framework target);

}  // namespace arrays
}  // namespace corvane::python

#endif
