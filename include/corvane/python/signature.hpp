// What a caller tells about the C++ signature it wraps, for docstrings and error messages, and
// the descriptor of a named parameter. The compile-time layer builds these once per signature
// (detail/callable_signature.hpp); users name parameters with arg (def.hpp).
#ifndef CORVANE_PYTHON_SIGNATURE_HPP
#define CORVANE_PYTHON_SIGNATURE_HPP

#include <corvane/python/handle.hpp>

#include <climits>

namespace corvane::python {

// One entry of a signature: the C++ type's readable name (null ends an array), the Python
// type its converters expect or produce (the getter may be null, or return null), and whether
// the parameter refers to an existing C++ object that the function may change.
struct signature_entry {
  char const* basename;
  PyTypeObject const* (*pytype_f)();
  bool lvalue;
};

// elements[0] is the result, elements[1..n] the parameters; return_entry describes the result
// as converted to Python.
struct signature_info {
  signature_entry const* elements;
  signature_entry const* return_entry;
};

namespace objects {
// The greatest arity a caller can report: that of a raw function, which takes any number of
// arguments and lists none.
constexpr unsigned raw_arity = UINT_MAX;
}  // namespace objects

namespace detail {
// A named parameter; default_value is null when it has no default. default_error holds the
// exception raised by converting a default that has no Python form: the binding reports it
// once it knows the function's name. noconvert asks the parameter's converter to accept only
// the objects it takes as they are, without converting others (arg::noconvert, def.hpp).
struct keyword {
  keyword(char const* name = nullptr) : name(name) {}  // NOLINT: a name is a keyword
  char const* name;
  handle<> default_value;
  handle<> default_error;
  bool noconvert = false;
};
}  // namespace detail

}  // namespace corvane::python

#endif
