// Life support: "Corvane.Python.life_support", the callback of a weak reference to a nurse that
// owns a reference to its patient and drops it when the nurse dies; instances of exposed
// classes keep their patients themselves (instance.cpp).
#include <corvane/python/life_support.hpp>

#include "../class/type_objects.hpp"
#include "../core/static_type.hpp"

namespace corvane::python::objects {

namespace {

struct life_support {
  PyObject_HEAD PyObject* patient;  // owned, or null once released
};

static_assert(sizeof(life_support) == 24, "a life-support object is 24 bytes");

void life_support_dealloc(PyObject* self) {
  Py_CLEAR(reinterpret_cast<life_support*>(self)->patient);  // the nurse never died
  Py_TYPE(self)->tp_free(self);
}

// Called by the interpreter with the weak reference when the nurse is about to be freed.
PyObject* life_support_call(PyObject* self, PyObject* args, PyObject* /*kwargs*/) {
  Py_CLEAR(reinterpret_cast<life_support*>(self)->patient);
  // The weak reference's own reference, which the mechanism kept: the weak reference, and this
  // object with it, normally go now.
  PyObject* const weak_reference = PyTuple_GET_ITEM(args, 0);
  Py_XDECREF(weak_reference);
  return Py_NewRef(Py_None);
}

PyTypeObject life_support_type = {
    .ob_base = detail::unready_type_header(),  // type, when made ready
    .tp_name = "Corvane.Python.life_support",
    .tp_basicsize = sizeof(life_support),
    .tp_itemsize = 0,
    .tp_dealloc = life_support_dealloc,
    .tp_call = life_support_call,
    .tp_flags = 0,
};

}  // namespace

PyObject* make_nurse_and_patient(PyObject* nurse, PyObject* patient) {
  if (nurse == Py_None || nurse == patient) return nurse;
  // An instance of an exposed class keeps its patients itself, where the collector sees them:
  // a cycle between the two (an internal reference stored in its owner, say) is collected,
  // where one through a weak reference's callback would never be.
  if (is_instance(nurse)) {
    if (patient != nullptr) keep_alive_with(nurse, patient);
    return nurse;
  }
  if (!detail::make_ready(life_support_type, PyType_Type, nullptr)) return nullptr;

  life_support* const support = PyObject_New(life_support, &life_support_type);
  if (support == nullptr) return nullptr;
  support->patient = nullptr;
  PyObject* const weak_reference = PyWeakref_NewRef(nurse, reinterpret_cast<PyObject*>(support));
  // The weak reference owns the life-support object now (or it is gone with a failure).
  Py_DECREF(reinterpret_cast<PyObject*>(support));
  if (weak_reference == nullptr) return nullptr;
  support->patient = Py_XNewRef(patient);
  return weak_reference;
}

}  // namespace corvane::python::objects
