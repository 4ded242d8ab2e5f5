// Static properties: "Corvane.Python.StaticProperty", a property whose getter, setter and
// deleter take no instance, read and written alike through a class and its instances; and
// the class attribute setter that keeps assignments on a class from replacing one.
#include <corvane/python/class_types.hpp>

#include "../core/static_type.hpp"
#include "type_objects.hpp"

#include <structmember.h>

#include <algorithm>

namespace corvane::python::objects {

namespace {

// The record of the interpreter's own property, which this type extends: the inherited
// deallocation, traversal, members and methods (fget, __set_name__, getter(), ...) read these
// fields where the running CPython 3.11 keeps them.
struct static_property_object {
  PyObject_HEAD PyObject* fget;  // each of the four: owned, or null
  PyObject* fset;
  PyObject* fdel;
  PyObject* doc;
  PyObject* name;  // set by the inherited __set_name__, released by the inherited deallocation
  int getter_doc_flag;
};

static_assert(offsetof(static_property_object, fget) == 16);
static_assert(offsetof(static_property_object, fset) == 24);
static_assert(offsetof(static_property_object, fdel) == 32);
static_assert(offsetof(static_property_object, doc) == 40);
static_assert(offsetof(static_property_object, name) == 48);
static_assert(offsetof(static_property_object, getter_doc_flag) == 56);

static_property_object* as_static_property(PyObject* self) noexcept {
  return reinterpret_cast<static_property_object*>(self);
}

int static_property_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  static char const* keywords[] = {"fget", "fset", "fdel", "doc", nullptr};
  PyObject* fget = Py_None;
  PyObject* fset = Py_None;
  PyObject* fdel = Py_None;
  PyObject* doc = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOOO:property", const_cast<char**>(keywords),
                                   &fget, &fset, &fdel, &doc)) {
    return -1;
  }
  auto function = [](PyObject* f) { return f == Py_None ? nullptr : Py_NewRef(f); };
  static_property_object* const property = as_static_property(self);
  // Initialising an existing static property again replaces what it held.
  Py_XSETREF(property->fget, function(fget));
  Py_XSETREF(property->fset, function(fset));
  Py_XSETREF(property->fdel, function(fdel));
  Py_XSETREF(property->doc, Py_NewRef(doc));
  property->getter_doc_flag = 0;
  return 0;
}

// The function is held for the length of the call: the call may re-initialise the property.
PyObject* call_held(PyObject* function, PyObject* argument) {
  handle<> held(borrowed(function));
  return argument == nullptr ? PyObject_CallNoArgs(function)
                             : PyObject_CallOneArg(function, argument);
}

// The instance and the owner are ignored: the same value through the class and any instance.
PyObject* static_property_descr_get(PyObject* self, PyObject* /*instance*/, PyObject* /*owner*/) {
  PyObject* const fget = as_static_property(self)->fget;
  if (fget == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "unreadable attribute");
    return nullptr;
  }
  return call_held(fget, nullptr);
}

// The target, a class or an instance, is ignored; a null value is a deletion.
int static_property_descr_set(PyObject* self, PyObject* /*target*/, PyObject* value) {
  static_property_object* const property = as_static_property(self);
  PyObject* const function = value != nullptr ? property->fset : property->fdel;
  if (function == nullptr) {
    PyErr_SetString(PyExc_AttributeError,
                    value != nullptr ? "can't set attribute" : "can't delete attribute");
    return -1;
  }
  PyObject* const result = call_held(function, value);
  if (result == nullptr) return -1;
  Py_DECREF(result);
  return 0;
}

// Type objects and tables name only the fields they fill; the others are zero on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// The interpreter's property shadows its "__doc__" member in every subclass with the
// subclass's own docstring (None here), so the member is given again.
PyMemberDef static_property_members[] = {
    {"__doc__", T_OBJECT, offsetof(static_property_object, doc), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Everything left null or zero is inherited from `property`: allocation, tp_new, deallocation,
// traversal, members and methods.
PyTypeObject static_property_type = {
    .ob_base = detail::unready_type_header(),  // type, when made ready
    .tp_name = "Corvane.Python.StaticProperty",
    .tp_basicsize = sizeof(static_property_object),  // or property's, if larger
    .tp_itemsize = 0,
    .tp_flags = Py_TPFLAGS_BASETYPE,
    .tp_members = static_property_members,
    .tp_base = nullptr,  // property, when made ready
    .tp_descr_get = static_property_descr_get,
    .tp_descr_set = static_property_descr_set,
    .tp_init = static_property_init,
};
#pragma GCC diagnostic pop

}  // namespace

PyObject* static_data() {
  if (!detail::is_ready(static_property_type)) {
    // Inherited property methods must stay inside the object.
    static_property_type.tp_basicsize =
        std::max<Py_ssize_t>(sizeof(static_property_object), PyProperty_Type.tp_basicsize);
    if (!detail::make_ready(static_property_type, PyType_Type, &PyProperty_Type)) return nullptr;
  }
  return reinterpret_cast<PyObject*>(&static_property_type);
}

int class_attribute_setter(PyObject* class_object, PyObject* name, PyObject* value) {
  if (PyUnicode_Check(name)) {
    // Along the method resolution order, calling no descriptor; borrowed.
    PyObject* const found = _PyType_Lookup(reinterpret_cast<PyTypeObject*>(class_object), name);
    // The real type decides: an object that only claims the class through __class__ has no
    // setter to call.
    if (found != nullptr && PyObject_TypeCheck(found, &static_property_type)) {
      handle<> held(borrowed(found));
      return Py_TYPE(found)->tp_descr_set(found, class_object, value);
    }
  }
  return PyType_Type.tp_setattro(class_object, name, value);
}

}  // namespace corvane::python::objects
