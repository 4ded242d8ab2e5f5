// The Python types behind every exposed class: the metatype "Corvane.Python.class", the
// instance base "Corvane.Python.instance" and the static-property descriptor
// "Corvane.Python.StaticProperty". The instance layout and holders are in instance_holder.hpp.
#ifndef CORVANE_PYTHON_CLASS_TYPES_HPP
#define CORVANE_PYTHON_CLASS_TYPES_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/handle.hpp>
#include <corvane/python/instance_holder.hpp>

namespace corvane::python::objects {

// The metatype of every exposed class, made ready on first use; a new reference, or a null
// handle with the Python error set when it cannot be made ready.
CORVANE_PYTHON_DECL handle<PyTypeObject> class_metatype();

// The base of every exposed class, made ready (after the metatype) on first use; a new
// reference, or a null handle with the Python error set.
CORVANE_PYTHON_DECL handle<PyTypeObject> class_type();

// The static-property type, made ready on first use; borrowed, or null with the Python error
// set. Calling it with (fget, fset, fdel, doc), all optional, makes a static property.
CORVANE_PYTHON_DECL PyObject* static_data();

// Makes the class attribute "__init__" of `class_object` a built-in function that refuses to
// construct instances from Python. Throws error_already_set when the attribute cannot be set.
CORVANE_PYTHON_DECL void install_no_init(PyObject* class_object);

}  // namespace corvane::python::objects

#endif
