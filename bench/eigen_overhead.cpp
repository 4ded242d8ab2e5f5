// Eigen parameters beside hand-written C-API equivalents (bench/eigen.py times them): an
// Eigen::Ref<Eigen::MatrixXd const> of a Fortran-order float64 array, which views the memory,
// beside a METH_O function that asks PyObject_GetBuffer for a Fortran-contiguous float64 buffer;
// and an Eigen::MatrixXd by value, one copy of the elements, beside a C-API copy of the buffer
// into a matrix. Each function reads two corner elements, so that a view costs the same
// whatever the size of the matrix.
#include <corvane/python.hpp>
#include <corvane/python/eigen.hpp>

#include <cstdint>
#include <cstring>

namespace py = corvane::python;

namespace {

double corners(Eigen::Ref<Eigen::MatrixXd const> m) {
  return m(0, 0) + m(m.rows() - 1, m.cols() - 1);
}

double copied_corners(Eigen::MatrixXd const& m) { return m(0, 0) + m(m.rows() - 1, m.cols() - 1); }

std::uintptr_t ref_address(Eigen::Ref<Eigen::MatrixXd const> m) {
  return reinterpret_cast<std::uintptr_t>(m.data());
}

// The floor: a Fortran-contiguous buffer of doubles with two dimensions, or a TypeError.
bool fortran_matrix(PyObject* argument, Py_buffer& view) {
  if (PyObject_GetBuffer(argument, &view, PyBUF_F_CONTIGUOUS | PyBUF_FORMAT) != 0) return false;
  char const* format = view.format;
  if (*format == '@' || *format == '=' || *format == '<') ++format;
  if (view.ndim != 2 || std::strcmp(format, "d") != 0 || view.itemsize != 8) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_TypeError, "a 2-d Fortran-order float64 buffer is expected");
    return false;
  }
  return true;
}

PyObject* capi_corners(PyObject*, PyObject* argument) {
  Py_buffer view;
  if (!fortran_matrix(argument, view)) return nullptr;
  Eigen::Map<Eigen::MatrixXd const> const m(static_cast<double const*>(view.buf), view.shape[0],
                                            view.shape[1]);
  double const value = m(0, 0) + m(m.rows() - 1, m.cols() - 1);
  PyBuffer_Release(&view);
  return PyFloat_FromDouble(value);
}

PyObject* capi_copied_corners(PyObject*, PyObject* argument) {
  Py_buffer view;
  if (!fortran_matrix(argument, view)) return nullptr;
  Eigen::MatrixXd m(view.shape[0], view.shape[1]);
  std::memcpy(m.data(), view.buf, static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  return PyFloat_FromDouble(m(0, 0) + m(m.rows() - 1, m.cols() - 1));
}

PyMethodDef capi_methods[] = {
    {"capi_corners", capi_corners, METH_O, nullptr},
    {"capi_copied_corners", capi_copied_corners, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

CORVANE_PYTHON_MODULE(eigen_overhead) {
  py::def("corners", &corners);
  py::def("copied_corners", &copied_corners);
  py::def("ref_address", &ref_address);
  py::scope here;
  if (PyModule_AddFunctions(here.ptr(), capi_methods) < 0) py::throw_error_already_set();
}
