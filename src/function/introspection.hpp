// Introspection of function objects (introspection.cpp): the attributes and methods that
// tools read, and the record of the class a method was bound in.
#ifndef CORVANE_PYTHON_SRC_FUNCTION_INTROSPECTION_HPP
#define CORVANE_PYTHON_SRC_FUNCTION_INTROSPECTION_HPP

#include <corvane/python/function.hpp>

namespace corvane::python::objects {

// An inspect.Signature; ValueError when several overloads share the name.
api::object function_signature(function const& f);
// A tuple with the inspect.Signature of every overload of the name, newest first.
api::object function_overloads(function const& f);
// "name", or "Class.name" for a function bound in a class.
api::object function_qualname(function const& f);
// The name of the module f belongs to: its class's "__module__" for a method, else the
// namespace it was bound in; None when unknown.
api::object function_module(function const& f);
// "<Corvane.Python.function module.qualname>".
api::object function_repr(function const& f);
// What pickle stores: the global name, or getattr(class, name) for a method.
api::object function_reduce(function const& f);

// Records where f was bound last, and under which name: a class, or not a class.
void record_binding(function const& f, PyObject* name_space, PyObject* name);
// Drops the record, when f dies.
void forget_binding(function const& f) noexcept;

}  // namespace corvane::python::objects

#endif
