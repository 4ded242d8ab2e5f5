// The instance base type "Corvane.Python.instance": allocation with the inline-storage
// marker, deallocation that destroys the holders first, "__dict__" and "__weakref__", and the
// "__init__" of classes that cannot be constructed from Python. Holder placement is in
// instance_holder.cpp, the metatype in class_metatype.cpp.
#include <corvane/python/class_types.hpp>

#include "../core/process_state.hpp"
#include "../core/static_type.hpp"
#include "type_objects.hpp"

#include <structmember.h>

#include <cstdint>

#include <utility>
#include <vector>

namespace corvane::python::objects {

namespace {

// Releases what `self` keeps alive; releasing one may run Python code that adds more.
void release_patients(PyObject* self) {
  auto& patients = state::life_support_patients();
  for (auto found = patients.find(self); found != patients.end(); found = patients.find(self)) {
    std::vector<PyObject*> released = std::move(found->second);
    patients.erase(found);
    // Counted down before the first release, which may run code that looks at the counts.
    auto& wards = state::life_support_wards();
    for (PyObject* patient : released) {
      auto const ward = wards.find(patient);
      if (ward != wards.end() && --ward->second == 0) wards.erase(ward);
    }
    for (PyObject* patient : released) Py_DECREF(patient);
  }
}

instance_object* as_instance(PyObject* self) noexcept {
  return reinterpret_cast<instance_object*>(self);
}

PyObject* instance_new(PyTypeObject* type, PyObject* /*args*/, PyObject* /*kwargs*/) {
  return allocate_instance(type, class_call_facts_of(type).instance_size);
}

// Destroys the C++ objects that `self` holds. The chain is detached before the first
// destructor, so nothing can find a holder half destroyed.
void destroy_holders(PyObject* self) noexcept {
  instance_holder* holder = first_holder_of(self);
  set_first_holder(self, nullptr);
  while (holder != nullptr) {
    instance_holder* const next = holder->next();
    void* const complete_object = dynamic_cast<void*>(holder);
    holder->~instance_holder();
    instance_holder::deallocate(self, complete_object);
    holder = next;
  }
}

// Destroys what `self` holds and then releases what it keeps alive, which its C++ objects may
// use to their end. Both may run Python code (a destructor calling back, a patient's own
// deallocation), which must neither see nor clear an error pending here: a call that failed
// releases its arguments on the way out with its error set. So the error is put aside for
// them; one that they leave behind has nobody to go to and is reported as unraisable.
void destroy_and_release(PyObject* self) noexcept {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  bool const pending = PyErr_Occurred() != nullptr;
  if (pending) PyErr_Fetch(&type, &value, &traceback);
  destroy_holders(self);
  if (has_kept_patients(self)) release_patients(self);
  if (PyErr_Occurred()) PyErr_WriteUnraisable(reinterpret_cast<PyObject*>(Py_TYPE(self)));
  if (pending) PyErr_Restore(type, value, traceback);
}

void instance_dealloc(PyObject* self) {
  instance_object* inst = as_instance(self);
  // The C++ objects go first, before any weak-reference callback can run.
  destroy_and_release(self);
  if (inst->weak_list != nullptr) PyObject_ClearWeakRefs(self);
  Py_CLEAR(inst->attribute_dict);
  Py_TYPE(self)->tp_free(self);
}

// Exposed classes and their Python subclasses are heap types, whose instances the collector
// tracks. The interpreter's traversal and clearing of such instances leave the attribute
// dictionary to the base that placed it, which is this type; so cycles through it are
// collected.
int instance_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(as_instance(self)->attribute_dict);
  // The objects the instance keeps alive (life support): so that cycles through them are
  // collected too.
  if (has_kept_patients(self)) {
    auto& patients = state::life_support_patients();
    auto const found = patients.find(self);
    if (found != patients.end()) {
      for (PyObject* patient : found->second) Py_VISIT(patient);
    }
  }
  return 0;
}

// The collector clears every object of a garbage cycle, in an order of its own. A custodian's
// C++ object may use its wards until its destructor ends, so its wards are never released
// ahead of it: an instance that keeps others has its C++ objects destroyed first, and then
// releases them. Unless it is itself some instance's ward: that custodian's C++ objects may
// use it in turn, so it keeps its C++ objects and wards until that custodian releases it (the
// custodian is in the same garbage, and dies with or after it). Instances that keep each other
// in a ring of custody have no order that is right for all, and are not collected.
int instance_clear(PyObject* self) {
  Py_CLEAR(as_instance(self)->attribute_dict);
  if (has_kept_patients(self) && state::life_support_patients().count(self) != 0 &&
      state::life_support_wards().count(self) == 0) {
    destroy_and_release(self);
  }
  return 0;
}

PyObject* instance_get_dict(PyObject* self, void* /*closure*/) {
  instance_object* inst = as_instance(self);
  if (inst->attribute_dict == nullptr) {
    inst->attribute_dict = PyDict_New();
    if (inst->attribute_dict == nullptr) return nullptr;
  }
  return Py_NewRef(inst->attribute_dict);
}

// Deleting "__dict__" drops the dictionary; the next read starts an empty one. Only a
// dictionary can replace it: the interpreter reads the attribute dictionary as a dict.
int instance_set_dict(PyObject* self, PyObject* value, void* /*closure*/) {
  if (value != nullptr && !PyDict_Check(value)) {
    PyErr_Format(PyExc_TypeError, "__dict__ must be set to a dictionary, not a '%.200s'",
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  Py_XSETREF(as_instance(self)->attribute_dict, Py_XNewRef(value));
  return 0;
}

// object.__sizeof__ would read the storage marker as an item count and report a size below
// the basic size, or a negative one. An instance is its basic size plus the inline storage
// its class asks for.
PyObject* instance_sizeof(PyObject* self, PyObject* /*unused*/) {
  PyTypeObject* const type = Py_TYPE(self);
  return PyLong_FromSsize_t(type->tp_basicsize + class_call_facts_of(type).instance_size);
}

PyObject* no_init(PyObject* /*self*/, PyObject* /*args*/) {
  PyErr_SetString(PyExc_RuntimeError, "This class cannot be instantiated from Python");
  return nullptr;
}

// Type objects and tables name only the fields they fill; the others are zero on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
PyMethodDef no_init_method = {
    .ml_name = "__init__",
    .ml_meth = no_init,
    .ml_flags = METH_VARARGS,
    .ml_doc = "Raises an exception\nThis class cannot be instantiated from Python\n",
};

PyMethodDef instance_methods[] = {
    {"__sizeof__", instance_sizeof, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef instance_members[] = {
    {"__weakref__", T_OBJECT, offsetof(instance_object, weak_list), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyGetSetDef instance_getset[] = {
    {"__dict__", instance_get_dict, instance_set_dict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Everything left null or zero is inherited from `object`, tp_init and tp_free among them.
PyTypeObject instance_type_object = {
    .ob_base = detail::unready_type_header(),  // the metatype, when made ready
    .tp_name = "Corvane.Python.instance",
    .tp_basicsize = offsetof(instance_object, inline_storage),
    .tp_itemsize = 1,  // the item count is the number of bytes of inline storage
    .tp_dealloc = instance_dealloc,
    .tp_flags = Py_TPFLAGS_BASETYPE,
    .tp_traverse = instance_traverse,
    .tp_clear = instance_clear,
    .tp_weaklistoffset = offsetof(instance_object, weak_list),
    .tp_methods = instance_methods,
    .tp_members = instance_members,
    .tp_getset = instance_getset,
    .tp_base = nullptr,  // object, when made ready
    .tp_dictoffset = offsetof(instance_object, attribute_dict),
    .tp_alloc = PyType_GenericAlloc,
    .tp_new = instance_new,
};
#pragma GCC diagnostic pop

PyObject* allocate_instance(PyTypeObject* type, Py_ssize_t size) noexcept {
  PyObject* const self = type->tp_alloc(type, size);
  if (self == nullptr) return nullptr;
  // The allocation succeeded, so 48 + size fits.
  Py_SET_SIZE(self, -static_cast<Py_ssize_t>(instance_storage_offset + size));
  return self;
}

handle<PyTypeObject> class_type() {
  if (!detail::is_ready(instance_type_object)) {
    handle<PyTypeObject> metatype = class_metatype();
    if (!metatype) return handle<PyTypeObject>();
    if (!detail::make_ready(instance_type_object, *metatype, &PyBaseObject_Type)) {
      return handle<PyTypeObject>();
    }
  }
  return handle<PyTypeObject>(borrowed(&instance_type_object));
}

void keep_alive_with(PyObject* instance, PyObject* patient) {
  std::vector<PyObject*>& kept = state::life_support_patients()[instance];
  kept.reserve(kept.size() + 1);  // what can fail comes before the reference is taken
  ++state::life_support_wards()[patient];
  kept.push_back(Py_NewRef(patient));
  instance_holder*& head = as_instance(instance)->first_holder;
  head = reinterpret_cast<instance_holder*>(reinterpret_cast<std::uintptr_t>(head) |
                                            kept_patients_mark);
}

void install_no_init(PyObject* class_object) {
  handle<> function(PyCMethod_New(&no_init_method, nullptr, nullptr, nullptr));
  if (PyObject_SetAttrString(class_object, "__init__", function.get()) < 0) {
    throw_error_already_set();
  }
}

}  // namespace corvane::python::objects
