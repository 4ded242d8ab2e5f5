// Element types: NumPy's names for them, and how buffers (PEP 3118 formats) and DLPack (its
// data types) spell them; the struct module's item syntax itself is read by
// src/buffers/item_format.hpp. The records and their acquisition are in records.cpp.
#include "array_internal.hpp"

#include "../buffers/item_format.hpp"

namespace corvane::python {

// Widths not tested for fall to the last name of their kind, so the answer relies on the dtype
// holding a supported width. A boolean of any width but 8 is named "any".
char const* dtype::name() const noexcept {
  switch (kind_) {
    case dtype_kind::boolean:
      return bits_ == 8 ? "bool" : "any";
    case dtype_kind::signed_integer:
      return bits_ == 8 ? "int8" : bits_ == 16 ? "int16" : bits_ == 32 ? "int32" : "int64";
    case dtype_kind::unsigned_integer:
      return bits_ == 8 ? "uint8" : bits_ == 16 ? "uint16" : bits_ == 32 ? "uint32" : "uint64";
    case dtype_kind::floating:
      return bits_ == 16 ? "float16" : bits_ == 32 ? "float32" : "float64";
    case dtype_kind::complex_floating:
      return bits_ == 64 ? "complex64" : "complex128";
  }
  return "any";
}

namespace arrays {

namespace {

// Turns a size in bytes into a dtype in bits: 4 gives 32. Sizes outside the list give the default
// dtype, which callers read as unsupported. Floating and complex callers narrow the sizes further
// before calling.
dtype sized(dtype_kind kind, Py_ssize_t itemsize) noexcept {
  if (itemsize != 1 && itemsize != 2 && itemsize != 4 && itemsize != 8 && itemsize != 16) {
    return dtype();
  }
  return dtype(kind, static_cast<unsigned>(8 * itemsize));
}

}  // namespace

// The letters in the switch are the kinds that item_format reports, not struct codes: 'b' here is
// a boolean, while struct's "b" is a signed byte. Kind 'f' with size 8 gives float64; a 16-byte
// float, such as long double on many platforms, is refused.
dtype dtype_of_format(char const* format, Py_ssize_t itemsize) noexcept {
  char kind = 0;
  std::size_t size = 0;
  // The size read from the format must match the exporter's itemsize; otherwise elements would be
  // stepped over or read at the wrong width.
  if (!python::detail::item_format(format, kind, size) ||
      size != static_cast<std::size_t>(itemsize)) {
    return dtype();
  }
  switch (kind) {
    case 'b':
      return size == 1 ? dtype(dtype_kind::boolean, 8) : dtype();
    case 'i':
      return sized(dtype_kind::signed_integer, itemsize);
    case 'u':
      return sized(dtype_kind::unsigned_integer, itemsize);
    case 'f':
      return size == 2 || size == 4 || size == 8 ? sized(dtype_kind::floating, itemsize) : dtype();
    case 'c':
      return size == 8 || size == 16 ? sized(dtype_kind::complex_floating, itemsize) : dtype();
    default:
      return dtype();
  }
}

char const* format_of(dtype type) noexcept {
  switch (type.kind()) {
    case dtype_kind::boolean:
      return "?";
    case dtype_kind::signed_integer:
      // "q" is used for 64 bits because it is 8 bytes on every platform, while native "l" is 4 on
      // Windows.
      return type.bits() == 8 ? "b" : type.bits() == 16 ? "h" : type.bits() == 32 ? "i" : "q";
    case dtype_kind::unsigned_integer:
      return type.bits() == 8 ? "B" : type.bits() == 16 ? "H" : type.bits() == 32 ? "I" : "Q";
    case dtype_kind::floating:
      return type.bits() == 16 ? "e" : type.bits() == 32 ? "f" : "d";
    case dtype_kind::complex_floating:
      // The "Z" prefix is PEP 3118's spelling of complex, and the letter after it gives one
      // component: complex64 is two 4-byte floats, hence "Zf".
      return type.bits() == 64 ? "Zf" : "Zd";
  }
  return "B";
}

// Vector elements and widths that are not whole bytes, such as 4 bits, are refused first, so the
// division is exact. Codes not listed, bfloat among them, end in the default and are not mistaken
// for a float of the same width.
dtype dtype_of_dlpack(DLDataType type) noexcept {
  if (type.lanes != 1 || type.bits % 8 != 0) return dtype();
  Py_ssize_t const itemsize = type.bits / 8;
  switch (type.code) {
    case kDLInt:
      return sized(dtype_kind::signed_integer, itemsize);
    case kDLUInt:
      return sized(dtype_kind::unsigned_integer, itemsize);
    case kDLFloat:
      return itemsize == 2 || itemsize == 4 || itemsize == 8 ? sized(dtype_kind::floating, itemsize)
                                                             : dtype();
    case kDLComplex:
      return itemsize == 8 || itemsize == 16 ? sized(dtype_kind::complex_floating, itemsize)
                                             : dtype();
    case 6:  // kDLBool of later DLPack versions
      return itemsize == 1 ? dtype(dtype_kind::boolean, 8) : dtype();
    default:
      return dtype();
  }
}

// Walks from the last dimension outwards, growing the expected stride by each extent: shape (2, 3)
// of 8-byte items must have strides (24, 8). No dimensions at all counts as contiguous.
bool is_c_order(int ndim, Py_ssize_t const* shape, Py_ssize_t const* strides,
                Py_ssize_t itemsize) noexcept {
  Py_ssize_t expected = itemsize;
  for (int i = ndim - 1; i >= 0; --i) {
    if (shape[i] == 0) return true;
    // An extent of 1 is never stepped along, so its stride may hold any value.
    if (shape[i] != 1 && strides[i] != expected) return false;
    expected *= shape[i];
  }
  return true;
}

// The same walk from the first dimension: shape (2, 3) of 8-byte items must have strides (8, 16).
bool is_f_order(int ndim, Py_ssize_t const* shape, Py_ssize_t const* strides,
                Py_ssize_t itemsize) noexcept {
  Py_ssize_t expected = itemsize;
  for (int i = 0; i < ndim; ++i) {
    // With an extent of 0 there are no elements to address, so the strides after it are not looked
    // at.
    if (shape[i] == 0) return true;
    if (shape[i] != 1 && strides[i] != expected) return false;
    expected *= shape[i];
  }
  return true;
}

}  // namespace arrays
}  // namespace corvane::python
