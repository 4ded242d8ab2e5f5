// Conversion to Python that compiled code delegates to the library: the owner of a C++ object
// converted by value for a Python call, and the char, char const* and PyObject* results and
// arguments. The registrations' to-Python functions are called through registry.cpp.
#include <corvane/python/to_python.hpp>

namespace corvane::python::converter {

PyObject* do_return_to_python(char c) { return PyUnicode_FromStringAndSize(&c, 1); }

PyObject* do_return_to_python(char const* s) {
  if (s == nullptr) return Py_NewRef(Py_None);
  return PyUnicode_FromString(s);
}

PyObject* do_return_to_python(PyObject* p) { return p != nullptr ? p : Py_NewRef(Py_None); }

PyObject* do_arg_to_python(PyObject* p) { return Py_NewRef(p != nullptr ? p : Py_None); }

namespace detail {

arg_to_python_base::arg_to_python_base(void const volatile* source, registration const& converters)
    : handle<>(converters.to_python(source)) {}

arg_to_python_base::arg_to_python_base(arg_to_python_base const& other) = default;

// Like every owner of an argument, a move shares the object instead of emptying the source.
arg_to_python_base::arg_to_python_base(arg_to_python_base&& other)
    : handle<>(static_cast<handle<> const&>(other)) {}

arg_to_python_base& arg_to_python_base::operator=(arg_to_python_base const& other) = default;

arg_to_python_base& arg_to_python_base::operator=(arg_to_python_base&& other) {
  handle<>::operator=(static_cast<handle<> const&>(other));
  return *this;
}

arg_to_python_base::~arg_to_python_base() = default;

}  // namespace detail
}  // namespace corvane::python::converter
