// Standard containers across the boundary next to hand-written C-API loops: a list of floats
// read into a std::vector<double> const& parameter (PyList_GET_ITEM and PyFloat_AsDouble per
// item), and a std::vector<double> result written into a new list (PyList_New and
// PyFloat_FromDouble per item). Each hand-written function converts as careful C-API code
// would and calls the same C++ function. bench/run.py times them in one run.
#include <corvane/python.hpp>
#include <corvane/python/stl/vector.hpp>

#include <cstddef>
#include <vector>

namespace py = corvane::python;

namespace {

double sum(std::vector<double> const& values) {
  double total = 0;
  for (double v : values) total += v;
  return total;
}

std::vector<double> ramp(int n) {
  std::vector<double> values(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i);
  return values;
}

PyObject* c_sum(PyObject*, PyObject* list) {
  if (!PyList_Check(list)) {
    PyErr_SetString(PyExc_TypeError, "c_sum() needs a list");
    return nullptr;
  }
  Py_ssize_t const n = PyList_GET_SIZE(list);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    double const v = PyFloat_AsDouble(PyList_GET_ITEM(list, i));
    if (v == -1.0 && PyErr_Occurred()) return nullptr;
    values.push_back(v);
  }
  return PyFloat_FromDouble(sum(values));
}

PyObject* c_fast_sum(PyObject*, PyObject* list) {
  if (!PyList_Check(list)) {
    PyErr_SetString(PyExc_TypeError, "c_fast_sum() needs a list");
    return nullptr;
  }
  Py_ssize_t const n = PyList_GET_SIZE(list);
  std::vector<double> values(static_cast<std::size_t>(n));
  double* const out = values.data();
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* const item = PyList_GET_ITEM(list, i);
    if (PyFloat_CheckExact(item)) {
      out[i] = PyFloat_AS_DOUBLE(item);
      continue;
    }
    double const v = PyFloat_AsDouble(item);
    if (v == -1.0 && PyErr_Occurred()) return nullptr;
    out[i] = v;
  }
  return PyFloat_FromDouble(sum(values));
}

PyObject* c_ramp(PyObject*, PyObject* count) {
  long const n = PyLong_AsLong(count);
  if (n == -1 && PyErr_Occurred()) return nullptr;
  std::vector<double> const values = ramp(static_cast<int>(n));
  PyObject* const list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* const item = PyFloat_FromDouble(values[i]);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyMethodDef c_functions[] = {{"c_sum", &c_sum, METH_O, nullptr},
                             {"c_fast_sum", &c_fast_sum, METH_O, nullptr},
                             {"c_ramp", &c_ramp, METH_O, nullptr},
                             {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(container_overhead) {
  py::def("sum", &sum);
  py::def("ramp", &ramp);
  if (PyModule_AddFunctions(py::scope().ptr(), c_functions) < 0) py::throw_error_already_set();
}
