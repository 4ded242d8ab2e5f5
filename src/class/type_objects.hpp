// Library-internal links between the class type objects: the metatype's attribute setter lives
// with the static properties it serves, the holder search tests objects against the
// instance base type without making it ready, and enumerations are made and bound as exposed
// classes are.
#ifndef CORVANE_PYTHON_SRC_CLASS_TYPE_OBJECTS_HPP
#define CORVANE_PYTHON_SRC_CLASS_TYPE_OBJECTS_HPP

#include <corvane/python/object.hpp>

#include "../core/static_type.hpp"

namespace corvane::python::objects {

// "Corvane.Python.class", defined in class_metatype.cpp.
extern PyTypeObject class_metatype_object;

// "Corvane.Python.instance", defined in instance.cpp.
extern PyTypeObject instance_type_object;

// "Corvane.Python.enum", defined in enum.cpp.
extern PyTypeObject enum_type_object;

// The module that a class or an enumeration defined in `scope` belongs to: a module's
// "__name__", or the "__module__" of a class in whose scope it is defined; empty when neither
// tells. Throws error_already_set. Defined in class_base.cpp.
api::object module_name_of(api::object const& scope);

// Whether a new class must be bound in the current scope, or only when there is one.
enum class class_scope { optional, required };

// Calls `metatype` with the name, `bases` and `namespace_`, to which it first adds "__module__"
// (when the current scope tells it), "__qualname__" (the name, after the current scope's own
// when that is a class) and "__doc__" (when given), and binds the new class in the current
// scope: with no scope, a class that requires one fails there. The class is for the C++ type
// `type`, which must have no class yet. Throws error_already_set. Defined in class_base.cpp.
api::object make_class(PyObject* metatype, char const* name, api::object const& bases,
                       api::object const& namespace_, char const* doc, class_scope binding,
                       type_info type);

// Whether `object` is an instance of an exposed class that holds no C++ object: one whose
// __init__ never ran, or failed. Defined in instance_holder.cpp.
bool holds_nothing(PyObject* object) noexcept;

// Whether `object` is an instance of an exposed class (or of a Python subclass of one): laid
// out as an instance, with holders. Objects of classes made by `type` itself (ints, strs, most
// arguments) are answered at once: every class derived from the instance base type has the
// class metatype or a subtype. A class made by calling the metatype with other bases is not
// derived from it. While the base type is not ready, no object can be of such a class.
inline bool is_instance(PyObject* object) noexcept {
  PyTypeObject* const cls = Py_TYPE(object);
  return Py_TYPE(cls) != &PyType_Type && detail::is_ready(instance_type_object) &&
         PyType_IsSubtype(cls, &instance_type_object);
}

// Defined in instance.cpp, with the one below.

// Keeps `patient` alive as long as the instance `instance` lives, where the collector sees it:
// a cycle through the two is collected.
void keep_alive_with(PyObject* instance, PyObject* patient);

// The metatype's tp_setattro, defined in static_property.cpp: an assignment to or deletion of
// a static property found along the class's method resolution order goes to that property;
// everything else is the interpreter's ordinary class attribute assignment.
int class_attribute_setter(PyObject* class_object, PyObject* name, PyObject* value);

}  // namespace corvane::python::objects

#endif
