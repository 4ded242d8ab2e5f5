// Keeping one Python object alive as long as another: the patient lives at least until the
// nurse dies, through a weak reference to the nurse whose callback lets the patient go. Call
// policies that tie a result to an argument (call_policies.hpp) use it.
#ifndef CORVANE_PYTHON_LIFE_SUPPORT_HPP
#define CORVANE_PYTHON_LIFE_SUPPORT_HPP

#include <corvane/python/config.hpp>

namespace corvane::python::objects {

// Non-null on success: the new weak reference to `nurse`, owned by the mechanism, or `nurse`
// itself when it is None or the patient (nothing to do); the caller releases nothing. Null
// with the Python error set on failure (a nurse without weak references: TypeError).
CORVANE_PYTHON_DECL PyObject* make_nurse_and_patient(PyObject* nurse, PyObject* patient);

}  // namespace corvane::python::objects

#endif
