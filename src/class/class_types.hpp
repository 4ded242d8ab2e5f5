// Library-internal links between the class type objects: the metatype's attribute setter
// lives with the static properties it serves, and the holder search tests against the
// metatype without making it ready.
#ifndef CORVANE_PYTHON_SRC_CLASS_CLASS_TYPES_HPP
#define CORVANE_PYTHON_SRC_CLASS_CLASS_TYPES_HPP

#include <corvane/python/config.hpp>

namespace corvane::python::objects {

// "Corvane.Python.class", defined in class_metatype.cpp.
extern PyTypeObject class_metatype_object;

// The metatype's tp_setattro, defined in static_property.cpp: an assignment to or deletion of
// a static property found along the class's method resolution order goes to that property;
// everything else is the interpreter's ordinary class attribute assignment.
int class_attribute_setter(PyObject* class_object, PyObject* name, PyObject* value);

// Whether one of the library's static type objects has been made ready. The test is the
// interpreter's own ready flag, not a non-null tp_dict: a failed PyType_Ready can leave
// tp_dict set, and the next use must still try again.
inline bool is_ready(PyTypeObject const& type) noexcept {
  return (type.tp_flags & Py_TPFLAGS_READY) != 0;
}

}  // namespace corvane::python::objects

#endif
