// The static type object "Corvane.Python.function", defined with its slots in
// function_object.cpp; binding compares attributes against it.
#ifndef CORVANE_PYTHON_SRC_FUNCTION_FUNCTION_TYPE_HPP
#define CORVANE_PYTHON_SRC_FUNCTION_FUNCTION_TYPE_HPP

#include <corvane/python/function.hpp>

namespace corvane::python::objects {

PyTypeObject& function_type();

// The positional arguments of a vectorcall as a new tuple, and its keyword arguments (the
// values after them, named by `kwnames`) as a new dictionary; null with the Python error set.
PyObject* tuple_of_arguments(PyObject* const* args, std::size_t count);
PyObject* keyword_dict(PyObject* const* values, PyObject* kwnames, std::size_t n_keyword);

// The vectorcall entry of function objects: the overload dispatch for an argument array and
// the names of its keyword arguments. Never throws; a C++ exception is translated.
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf,
                              PyObject* kwnames);
// The same for a function with an overload that has noconvert() marks: it calls every caller
// through vectorcall_marked.
PyObject* function_vectorcall_marked(PyObject* self, PyObject* const* args, std::size_t nargsf,
                                     PyObject* kwnames);

// Gives `f` the vectorcall entry that honours noconvert() marks when an overload of its chain
// has some, and f has the ordinary entry (none, or the entry of a data member's accessor, stays).
void honour_marks(function& f) noexcept;

// f's name, or "<unnamed Corvane.Python function>" for a function never bound; borrowed, and
// null with the Python error set when the placeholder cannot be made.
PyObject* name_or_placeholder(function const& f);

// Refuses to make `name` of the class `cls` a static method, or to bind an overload under it
// when it is one, because `f`'s chain has an overload that takes the instance; nothing
// happens when it has none. Defined in namespace_binding.cpp.
void refuse_instance_overloads(api::object const& cls, char const* name, function const& f);

}  // namespace corvane::python::objects

#endif
