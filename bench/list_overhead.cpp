// Appending to a list from C++: py::list::append of C++ ints, and of one Python object, next to
// the same loops written with the C API (PyLong_FromLong and PyList_Append). Each function
// builds a new list of n items and returns it; bench/run.py times both in one run.
#include <corvane/python.hpp>

namespace py = corvane::python;

namespace {

py::list append_ints(int n) {
  py::list l;
  for (int i = 0; i < n; ++i) l.append(i);
  return l;
}

py::list append_object(py::object const& item, int n) {
  py::list l;
  for (int i = 0; i < n; ++i) l.append(item);
  return l;
}

// n from the arguments, or -1 with TypeError.
long count_argument(PyObject* const* args, Py_ssize_t n_args, Py_ssize_t expected) {
  if (n_args != expected) {
    PyErr_SetString(PyExc_TypeError, "wrong number of arguments");
    return -1;
  }
  return PyLong_AsLong(args[expected - 1]);
}

PyObject* c_append_ints(PyObject*, PyObject* const* args, Py_ssize_t n_args) {
  long const n = count_argument(args, n_args, 1);
  if (n == -1 && PyErr_Occurred()) return nullptr;
  PyObject* l = PyList_New(0);
  if (l == nullptr) return nullptr;
  for (long i = 0; i < n; ++i) {
    PyObject* item = PyLong_FromLong(i);
    if (item == nullptr || PyList_Append(l, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(l);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return l;
}

PyObject* c_append_object(PyObject*, PyObject* const* args, Py_ssize_t n_args) {
  long const n = count_argument(args, n_args, 2);
  if (n == -1 && PyErr_Occurred()) return nullptr;
  PyObject* l = PyList_New(0);
  if (l == nullptr) return nullptr;
  for (long i = 0; i < n; ++i) {
    if (PyList_Append(l, args[0]) < 0) {
      Py_DECREF(l);
      return nullptr;
    }
  }
  return l;
}

PyMethodDef c_functions[] = {
    {"c_append_ints", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&c_append_ints)),
     METH_FASTCALL, nullptr},
    {"c_append_object",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&c_append_object)), METH_FASTCALL,
     nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(list_overhead) {
  py::def("append_ints", &append_ints);
  py::def("append_object", &append_object);
  if (PyModule_AddFunctions(py::scope().ptr(), c_functions) < 0) py::throw_error_already_set();
}
