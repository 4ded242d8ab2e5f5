// Python overrides of C++ virtuals: the owner of a wrapper and the test of whether the owner's
// attribute is a method redefined in Python. The call of an override is compiled into extension
// modules (wrapper.hpp).
#include <corvane/python/wrapper.hpp>

#include <corvane/python/instance_holder.hpp>

#include "../core/process_state.hpp"
#include "../core/text.hpp"
#include "../function/function_type.hpp"

#include <cstdint>
#include <cstring>

namespace corvane::python {

namespace detail {

wrapper_base::wrapper_base() noexcept : owner(nullptr) {}
// A copy is a new object: no Python instance holds it yet.
wrapper_base::wrapper_base(wrapper_base const&) noexcept : owner(nullptr) {}
wrapper_base::~wrapper_base() = default;
// An object keeps the Python instance that holds it, whatever is assigned to it.
wrapper_base& wrapper_base::operator=(wrapper_base const&) { return *this; }
wrapper_base& wrapper_base::operator=(wrapper_base&&) { return *this; }

namespace {

// A bound method of `function` to `self`, a new reference: the spare one when it is free.
PyObject* bound_method(PyObject* function, PyObject* self) {
  PyObject* const spare = state::spare_bound_method;
  if (spare == nullptr) return PyMethod_New(function, self);
  state::spare_bound_method = nullptr;
  auto* const method = reinterpret_cast<PyMethodObject*>(spare);
  Py_SETREF(method->im_func, Py_NewRef(function));  // None while it was kept
  Py_SETREF(method->im_self, Py_NewRef(self));
  PyObject_GC_Track(spare);
  return spare;  // the spare's reference passes to the caller
}

// Whether `function` is the entry `name` of the class's own dictionary. The lookup along the
// class's method resolution order (the interpreter's cache, by the type's version) starts with
// that dictionary: a different answer there means no, and only the same answer needs the
// dictionary itself, for a name that lives in a base only.
bool is_own_entry(PyObject* function, PyTypeObject* class_object, PyObject* name) {
  if (class_object == nullptr || class_object->tp_dict == nullptr) return false;
  if (_PyType_Lookup(class_object, name) != function) return false;
  return PyDict_GetItemWithError(class_object->tp_dict, name) == function;
}

// The owner's attribute as the interpreter's generic attribute lookup finds it, without the
// lookup's exception for a missing name; null with `decided` false when the owner's class or
// the attribute is not one this path follows (a class with an attribute hook of its own, a
// data descriptor, a name in the instance's dictionary), which the ordinary lookup then answers.
// The class's own function, which would be bound to the owner only to be found no override, is
// not bound: null, with `decided` true.
PyObject* generic_attribute(PyObject* owner, PyObject* name, PyTypeObject* class_object,
                            bool& decided) {
  decided = false;
  PyTypeObject* const type = Py_TYPE(owner);
  if (type->tp_getattro != PyObject_GenericGetAttr) return nullptr;
  PyObject* const found = _PyType_Lookup(type, name);  // borrowed; runs no Python code
  if (found != nullptr && Py_TYPE(found)->tp_descr_set != nullptr) return nullptr;
  // Binding it may run Python code (a descriptor's __get__, the collector on an allocation),
  // which may take it out of the class: it is held until it is bound.
  handle<> const held(null_ok(borrowed(found)));
  // An instance of an exposed class keeps its dictionary in its own field; others say where.
  PyObject** const dict =
      type->tp_dictoffset == offsetof(objects::instance_object, attribute_dict) &&
              !PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)
          ? &reinterpret_cast<objects::instance_object*>(owner)->attribute_dict
          : _PyObject_GetDictPtr(owner);
  if (dict != nullptr && *dict != nullptr) {
    if (PyDict_GetItemWithError(*dict, name) != nullptr || PyErr_Occurred()) return nullptr;
  }
  decided = true;
  if (found == nullptr) return nullptr;  // the lookup would raise AttributeError
  if (Py_TYPE(found) == &objects::function_type()) {
    // A library function binds as a method of the owner: the class's own, or another one.
    if (is_own_entry(found, class_object, name)) return nullptr;
    return bound_method(found, owner);
  }
  // A Python function binds as a method too (the interpreter's function type does just that).
  if (Py_TYPE(found) == &PyFunction_Type) return bound_method(found, owner);
  descrgetfunc const get = Py_TYPE(found)->tp_descr_get;
  if (get == nullptr) return Py_NewRef(found);
  return get(found, owner, reinterpret_cast<PyObject*>(type));
}

}  // namespace

override wrapper_base::get_override(char const* name, PyTypeObject* class_object) const {
  if (owner == nullptr) return override(handle<>());
  PyObject* const interned = state::interned_name(name);
  if (interned == nullptr) {
    PyErr_Clear();
    return override(handle<>());
  }
  // The lookup may run Python code (__getattribute__, __getattr__, a descriptor), which may take
  // the name's slot in the cache for another name and drop other references to the owner: the
  // name and the owner, which the test compares after it, are held across it.
  handle<> const key(borrowed(interned));
  handle<> const self(borrowed(owner));
  bool decided;
  PyObject* method = generic_attribute(self.get(), key.get(), class_object, decided);
  if (!decided) method = PyObject_GetAttr(self.get(), key.get());
  if (method == nullptr) {
    // Not found (or the lookup failed): the C++ default runs, and the caller expects no error.
    PyErr_Clear();
    return override(handle<>());
  }
  handle<> found(method);
  // The class's own function bound to the owner itself is no override.
  if (Py_TYPE(method) == &PyMethod_Type && PyMethod_GET_SELF(method) == self.get() &&
      is_own_entry(PyMethod_GET_FUNCTION(method), class_object, key.get())) {
    return override(handle<>());
  }
  return override(found);
}

void keep_spare_method(PyObject* method) noexcept {
  // Only the override refers to it, and no weak reference: nothing can see it change.
  if (Py_REFCNT(method) != 1 || state::spare_bound_method != nullptr) return;
  auto* const kept = reinterpret_cast<PyMethodObject*>(method);
  if (kept->im_weakreflist != nullptr) return;
  PyObject_GC_UnTrack(method);
  PyObject* const function = kept->im_func;
  PyObject* const self = kept->im_self;
  kept->im_func = Py_NewRef(Py_None);
  kept->im_self = Py_NewRef(Py_None);
  state::spare_bound_method = Py_NewRef(method);  // the override's own reference follows
  // Releasing them may run Python code (and even find an override): the spare is put away.
  Py_DECREF(function);
  Py_DECREF(self);
}

void override_result::raise_wrong_result(char const* cpp_type) const {
  object const name = api::getattr(method_, "__name__", object("<override>"));
  PyErr_Format(PyExc_TypeError,
               "the Python override %s returned an object of type %s, which does not convert to "
               "the C++ result type %s",
               python::detail::str_of(name.ptr()).c_str(), Py_TYPE(result_.ptr())->tp_name,
               cpp_type);
  throw_error_already_set();
}

}  // namespace detail

override::override(handle<> const& method) : api::object(method ? object(method) : object()) {}

}  // namespace corvane::python
