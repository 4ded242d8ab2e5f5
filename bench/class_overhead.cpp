// A small class exposed with class_ next to a hand-written C-API type doing the same: an
// object holding a P, made by tp_new/tp_init, with a METH_NOARGS method and T_DOUBLE members,
// and module functions that take one and make one. bench/run.py times them in one run.
#include <corvane/python.hpp>

#include <structmember.h>

#include <cmath>
#include <cstddef>
#include <new>

namespace py = corvane::python;

namespace {

struct P {
  double x, y;
  double norm() const { return std::sqrt(x * x + y * y); }
};

// --- the hand-written type -----------------------------------------------------------------

struct c_point {
  PyObject_HEAD P value;
};

int c_point_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) {
    PyErr_SetString(PyExc_TypeError, "CPoint() takes no keyword arguments");
    return -1;
  }
  if (PyTuple_GET_SIZE(args) != 2) {
    PyErr_SetString(PyExc_TypeError, "CPoint() takes 2 arguments");
    return -1;
  }
  double const x = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 0));
  if (x == -1.0 && PyErr_Occurred()) return -1;
  double const y = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 1));
  if (y == -1.0 && PyErr_Occurred()) return -1;
  reinterpret_cast<c_point*>(self)->value = P{x, y};
  return 0;
}

PyObject* c_point_norm(PyObject* self, PyObject*) {
  return PyFloat_FromDouble(reinterpret_cast<c_point*>(self)->value.norm());
}

PyMethodDef c_point_methods[] = {{"norm", c_point_norm, METH_NOARGS, nullptr},
                                 {nullptr, nullptr, 0, nullptr}};

PyMemberDef c_point_members[] = {
    {"x", T_DOUBLE, offsetof(c_point, value) + offsetof(P, x), 0, nullptr},
    {"y", T_DOUBLE, offsetof(c_point, value) + offsetof(P, y), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyTypeObject c_point_type = [] {
  PyTypeObject type{};
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
  type.tp_name = "class_overhead.CPoint";
  type.tp_basicsize = sizeof(c_point);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_new = PyType_GenericNew;
  type.tp_init = c_point_init;
  type.tp_methods = c_point_methods;
  type.tp_members = c_point_members;
  return type;
}();

PyObject* c_length(PyObject*, PyObject* point) {
  if (!PyObject_TypeCheck(point, &c_point_type)) {
    PyErr_SetString(PyExc_TypeError, "length() needs a CPoint");
    return nullptr;
  }
  return PyFloat_FromDouble(reinterpret_cast<c_point*>(point)->value.norm());
}

PyObject* c_make(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (n != 2) {
    PyErr_SetString(PyExc_TypeError, "make() takes 2 arguments");
    return nullptr;
  }
  double const x = PyFloat_AsDouble(args[0]);
  if (x == -1.0 && PyErr_Occurred()) return nullptr;
  double const y = PyFloat_AsDouble(args[1]);
  if (y == -1.0 && PyErr_Occurred()) return nullptr;
  PyObject* point = c_point_type.tp_alloc(&c_point_type, 0);
  if (point != nullptr) reinterpret_cast<c_point*>(point)->value = P{x, y};
  return point;
}

PyMethodDef c_functions[] = {
    {"c_length", c_length, METH_O, nullptr},
    {"c_make", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&c_make)), METH_FASTCALL,
     nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(class_overhead) {
  py::class_<P>("P", py::init<double, double>())
      .def("norm", &P::norm)
      .def_readwrite("x", &P::x)
      .def_readwrite("y", &P::y);
  py::def("length", [](P const& p) { return p.norm(); });
  py::def("make", [](double x, double y) { return P{x, y}; });

  py::scope here;
  if (PyType_Ready(&c_point_type) < 0) py::throw_error_already_set();
  here.attr("CPoint") =
      py::object(py::detail::borrowed_ref(reinterpret_cast<PyObject*>(&c_point_type)));
  if (PyModule_AddFunctions(here.ptr(), c_functions) < 0) py::throw_error_already_set();
}
