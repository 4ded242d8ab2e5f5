// An enumeration exposed with enum_, passed and returned through bound functions next to an int
// passed and returned the same way, and a hand-written C-API function doing the enumeration's
// work on the same class. bench/run.py times them in one run: the enumeration's cost over the
// int's is what its conversions add. The C-API floor is the enumeration's work done the fastest
// way: the class checked, the value read, the result one of the members kept at load.
#include <corvane/python.hpp>

namespace py = corvane::python;

namespace {

enum class Mode : unsigned char { off = 0, idle = 1, busy = 2, fast = 3 };

Mode next(Mode m) { return static_cast<Mode>((static_cast<int>(m) + 1) % 4); }
int next_int(int m) { return (m + 1) % 4; }

// The same work by hand: the argument is checked against the class, read as an int and
// converted back by a lookup in the class's "values".
PyObject* mode_class = nullptr;
PyObject* values_name = nullptr;

PyObject* c_next(PyObject*, PyObject* arg) {
  if (!PyObject_TypeCheck(arg, reinterpret_cast<PyTypeObject*>(mode_class))) {
    PyErr_SetString(PyExc_TypeError, "c_next() needs a Mode");
    return nullptr;
  }
  long const m = PyLong_AsLong(arg);
  if (m == -1 && PyErr_Occurred()) return nullptr;
  PyObject* const values = PyObject_GetAttr(mode_class, values_name);
  if (values == nullptr) return nullptr;
  PyObject* const key = PyLong_FromLong(static_cast<long>(next(static_cast<Mode>(m))));
  PyObject* const found = key != nullptr ? PyDict_GetItemWithError(values, key) : nullptr;
  Py_XDECREF(key);
  Py_DECREF(values);
  if (found == nullptr) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_KeyError, "no such Mode");
    return nullptr;
  }
  return Py_NewRef(found);
}

PyObject* members[4] = {};

PyObject* c_fast_next(PyObject*, PyObject* arg) {
  if (!PyObject_TypeCheck(arg, reinterpret_cast<PyTypeObject*>(mode_class))) {
    PyErr_SetString(PyExc_TypeError, "c_fast_next() needs a Mode");
    return nullptr;
  }
  long const m = PyLong_AsLong(arg);
  if (m == -1 && PyErr_Occurred()) return nullptr;
  if (m < 0 || m > 3) {
    PyErr_SetString(PyExc_ValueError, "no such Mode");
    return nullptr;
  }
  return Py_NewRef(members[static_cast<int>(next(static_cast<Mode>(m)))]);
}

PyMethodDef c_methods[] = {{"c_next", c_next, METH_O, nullptr},
                           {"c_fast_next", c_fast_next, METH_O, nullptr},
                           {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(enum_overhead) {
  py::enum_<Mode> mode("Mode");
  mode.value("off", Mode::off).value("idle", Mode::idle).value("busy", Mode::busy);
  mode.value("fast", Mode::fast);
  py::def("next", &next);
  py::def("next_ref", [](Mode const& m) { return next(m); });
  py::def("next_int", &next_int);

  mode_class = Py_NewRef(mode.ptr());
  char const* const names[4] = {"off", "idle", "busy", "fast"};
  for (int i = 0; i < 4; ++i) members[i] = Py_NewRef(py::object(mode.attr(names[i])).ptr());
  values_name = PyUnicode_InternFromString("values");
  py::scope here;
  if (values_name == nullptr || PyModule_AddFunctions(here.ptr(), c_methods) < 0) {
    py::throw_error_already_set();
  }
}
