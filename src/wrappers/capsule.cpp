// Capsules made by py::capsule: the deleter is kept as the capsule's context and called by its
// destructor. The wrapper itself is in capsule.hpp.
#include <corvane/python/capsule.hpp>
#include <corvane/python/errors.hpp>

namespace corvane::python::detail {

namespace {

using deleter_function = void (*)(void*);

// Runs while the capsule is being freed, possibly with an error pending (a result that failed to
// convert drops its owner): that error is kept for its caller, and one the deleter leaves is
// reported as unraisable without naming the dying capsule.
void capsule_destructor(PyObject* capsule) {
  PyObject *kind, *value, *traceback;
  PyErr_Fetch(&kind, &value, &traceback);
  void* const context = PyCapsule_GetContext(capsule);
  void* const pointer = PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule));
  if (context != nullptr && pointer != nullptr) {
    reinterpret_cast<deleter_function>(context)(pointer);
  }
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(kind, value, traceback);
}

}  // namespace

PyObject* new_capsule(void* pointer, void (*deleter)(void*), char const* name) {
  PyObject* const made =
      PyCapsule_New(pointer, name, deleter != nullptr ? capsule_destructor : nullptr);
  if (made == nullptr) throw_error_already_set();
  if (deleter != nullptr && PyCapsule_SetContext(made, reinterpret_cast<void*>(deleter)) != 0) {
    Py_DECREF(made);  // no context: the destructor frees nothing, so the caller still owns it
    throw_error_already_set();
  }
  return made;
}

void* capsule_pointer(PyObject* capsule) {
  void* const pointer = PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule));
  if (pointer == nullptr) throw_error_already_set();
  return pointer;
}

}  // namespace corvane::python::detail
