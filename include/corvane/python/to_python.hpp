// Conversion of C++ values to new Python references through the registry, and the exported
// conversions of char, char const* and PyObject* results and arguments. Built-in numbers and
// strings are converted in compiled code (detail/builtin_to_python.hpp).
#ifndef CORVANE_PYTHON_TO_PYTHON_HPP
#define CORVANE_PYTHON_TO_PYTHON_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/handle.hpp>
#include <corvane/python/registry.hpp>

namespace corvane::python::converter {

// A one-character str (the byte is decoded as UTF-8), or null with the decoding error.
CORVANE_PYTHON_DECL PyObject* do_return_to_python(char c);
// A str of the UTF-8 text, None for null, or null with the decoding error.
CORVANE_PYTHON_DECL PyObject* do_return_to_python(char const* s);
// A returned PyObject* is a new reference handed over: `p` itself, or a new reference to None.
CORVANE_PYTHON_DECL PyObject* do_return_to_python(PyObject* p);
// A PyObject* argument stays the caller's: a new reference to `p`, or to None.
CORVANE_PYTHON_DECL PyObject* do_arg_to_python(PyObject* p);

namespace detail {

// Owns the Python form of a C++ object passed by value to a Python call. Copies, moves and
// assignments share the object; a move leaves its source holding it too.
class CORVANE_PYTHON_DECL arg_to_python_base : public handle<> {
 public:
  // Throws error_already_set when the type has no to-Python function (TypeError) or the
  // conversion fails; a null source is None.
  arg_to_python_base(void const volatile* source, registration const& converters);
  arg_to_python_base(arg_to_python_base const& other);
  arg_to_python_base(arg_to_python_base&& other);
  arg_to_python_base& operator=(arg_to_python_base const& other);
  arg_to_python_base& operator=(arg_to_python_base&& other);
  ~arg_to_python_base();
};

}  // namespace detail
}  // namespace corvane::python::converter

#endif
