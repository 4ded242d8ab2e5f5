// The items a buffer's format describes, as the library reads raw memory: the one parser of
// the struct module's item syntax, behind both the standard containers' one-copy conversion
// (buffer.cpp) and the element types of typed arrays (src/arrays/dtype.cpp).
#ifndef CORVANE_PYTHON_SRC_BUFFERS_ITEM_FORMAT_HPP
#define CORVANE_PYTHON_SRC_BUFFERS_ITEM_FORMAT_HPP

#include <cstddef>

namespace corvane::python::detail {

// The kind ('b' bool, 'i' and 'u' integers, 'f' floating point, 'c' complex) and size in bytes
// of the single item that `format` describes (null means "B", as for a buffer asked without
// its format), in this machine's byte order; false for anything else: another byte order, a
// repeat count, a struct, a code that no C++ element type reads.
bool item_format(char const* format, char& kind, std::size_t& size) noexcept;

}  // namespace corvane::python::detail

#endif
