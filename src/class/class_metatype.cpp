// The metatype "Corvane.Python.class" of every exposed class: a subtype of `type` whose
// assignments go through the class attribute setter (static_property.cpp) and whose classes
// are called through class_call.cpp. The instance base type is in instance.cpp, holders in
// instance_holder.cpp.
#include <corvane/python/class_types.hpp>

#include "../core/static_type.hpp"
#include "type_objects.hpp"

namespace corvane::python::objects {

namespace {

// Only heap types are collectable: the statically allocated instance base type has this
// metatype too, and has no garbage-collection header.
int class_metatype_is_gc(PyObject* class_object) {
  return reinterpret_cast<PyTypeObject*>(class_object)->tp_flags & Py_TPFLAGS_HEAPTYPE;
}

// Classes are made by type's own creation; each then gets its vectorcall entry, exposed
// classes and their Python subclasses alike (it is not inherited).
PyObject* class_metatype_new(PyTypeObject* metatype, PyObject* args, PyObject* kwargs) {
  PyObject* const cls = PyType_Type.tp_new(metatype, args, kwargs);
  if (cls != nullptr) install_class_call(reinterpret_cast<PyTypeObject*>(cls));
  return cls;
}

}  // namespace

handle<PyTypeObject> class_metatype() {
  if (!detail::is_ready(class_metatype_object)) {
    // A class object is a full heap type object, of the size this interpreter gives one.
    class_metatype_object.tp_basicsize = PyType_Type.tp_basicsize;
    if (!detail::make_ready(class_metatype_object, PyType_Type, &PyType_Type)) {
      return handle<PyTypeObject>();
    }
  }
  return handle<PyTypeObject>(borrowed(&class_metatype_object));
}

// Type objects and tables name only the fields they fill; the others are zero on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// Everything left null or zero is inherited from `type`: deallocation, calls and
// garbage-collection support.
PyTypeObject class_metatype_object = {
    .ob_base = detail::unready_type_header(),
    .tp_name = "Corvane.Python.class",
    .tp_basicsize = 0,  // PyType_Type.tp_basicsize, filled when made ready
    .tp_itemsize = 0,
    .tp_setattro = class_attribute_setter,
    .tp_flags = Py_TPFLAGS_BASETYPE,
    .tp_base = nullptr,  // PyType_Type, filled when made ready
    .tp_new = class_metatype_new,
    .tp_is_gc = class_metatype_is_gc,
};
#pragma GCC diagnostic pop

}  // namespace corvane::python::objects
