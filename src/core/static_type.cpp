// Readying of the library's static type objects.
#include "static_type.hpp"

namespace corvane::python::detail {

bool make_ready(PyTypeObject& type, PyTypeObject& metatype, PyTypeObject* base) noexcept {
  if (is_ready(type)) return true;
  PyObject* const self = reinterpret_cast<PyObject*>(&type);
  // The reference is taken once, on the first attempt.
  if (Py_TYPE(self) != &metatype)
    Py_SET_TYPE(self,
                reinterpret_cast<PyTypeObject*>(Py_NewRef(reinterpret_cast<PyObject*>(&metatype))));
  type.tp_base = base;
  return PyType_Ready(&type) == 0;
}

}  // namespace corvane::python::detail
