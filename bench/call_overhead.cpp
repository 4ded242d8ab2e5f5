// Call overhead of bound functions next to hand-written C-API equivalents with the same
// protocols: a type with only tp_call (receiving the argument tuple) and a METH_FASTCALL
// function. bench/run.py times them in one run.
#include <corvane/python.hpp>

namespace py = corvane::python;

namespace {

py::object first_of_two(py::object a, py::object) { return a; }

// The hand-written equivalents: check the count, return the first argument.
PyObject* tp_call_first(PyObject*, PyObject* args, PyObject* kwargs) {
  if (kwargs != nullptr || PyTuple_GET_SIZE(args) != 2) {
    PyErr_SetString(PyExc_TypeError, "expected two arguments");
    return nullptr;
  }
  return Py_NewRef(PyTuple_GET_ITEM(args, 0));
}

PyTypeObject tp_call_type;  // filled in at module initialisation

PyObject* fastcall_first(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (n != 2) {
    PyErr_SetString(PyExc_TypeError, "expected two arguments");
    return nullptr;
  }
  return Py_NewRef(args[0]);
}

PyMethodDef fastcall_methods[] = {
    {"capi_fastcall", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall_first)),
     METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(call_overhead) {
  py::def("objects", &first_of_two);

  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&tp_call_type), 1);
  tp_call_type.tp_name = "call_overhead.TpCall";
  tp_call_type.tp_basicsize = sizeof(PyObject);
  tp_call_type.tp_new = PyType_GenericNew;
  tp_call_type.tp_call = tp_call_first;
  tp_call_type.tp_flags = Py_TPFLAGS_DEFAULT;
  if (PyType_Ready(&tp_call_type) < 0) py::throw_error_already_set();
  py::scope here;
  here.attr("capi_tp_call") =
      py::object(py::detail::new_ref(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&tp_call_type))));
  if (PyModule_AddFunctions(here.ptr(), fastcall_methods) < 0) py::throw_error_already_set();
}
