// The code of the tests is compiled for the interpreter it runs in: Py_DEBUG (and with it the
// reference-tracing fields of every object) is on exactly when the interpreter is a debug
// build. A mismatch lays objects out differently on the two sides.
#include "python_test.hpp"

namespace {

using corvane_test::PythonTest;

class BuildConfiguration : public PythonTest {};

TEST_F(BuildConfiguration, PyDebugAgreesWithTheInterpreter) {
  bool const interpreter_debug = PySys_GetObject("gettotalrefcount") != nullptr;
#ifdef Py_DEBUG
  bool const compiled_debug = true;
#else
  bool const compiled_debug = false;
#endif
  EXPECT_EQ(compiled_debug, interpreter_debug);
#if defined(Py_DEBUG) != defined(Py_REF_DEBUG)
  ADD_FAILURE() << "Py_DEBUG without Py_REF_DEBUG, or the other way round";
#endif
}

TEST_F(BuildConfiguration, ObjectLayoutAgreesWithTheInterpreter) {
  // object.__basicsize__ is the interpreter's own sizeof(PyObject).
  corvane::python::object base(
      corvane::python::detail::borrowed_ref(reinterpret_cast<PyObject*>(&PyBaseObject_Type)));
  corvane::python::object size = base.attr("__basicsize__");
  EXPECT_EQ(PyLong_AsSsize_t(size.ptr()), static_cast<Py_ssize_t>(sizeof(PyObject)));
}

}  // namespace
