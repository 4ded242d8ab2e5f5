// The array cases of bench/arrays.py: py::ndarray parameters and results beside the hand-written
// C-API code a skilled author writes for them (METH_O with PyObject_GetBuffer, a memoryview over
// a Py_buffer of static memory handed to numpy.asarray).
#include <corvane/python.hpp>
#include <corvane/python/ndarray.hpp>

#include <cstddef>
#include <cstring>
#include <vector>

namespace py = corvane::python;

namespace {

double sum(py::ndarray<double const, py::ndim<1>> a) {
  double const* data = a.data();
  Py_ssize_t const n = a.shape(0);
  Py_ssize_t const step = a.stride(0);
  double total = 0;
  if (step == 1) {
    for (Py_ssize_t i = 0; i < n; ++i) total += data[i];
  } else {
    for (Py_ssize_t i = 0; i < n; ++i) total += data[i * step];
  }
  return total;
}

// The floor: the buffer asked for with strides and format, checked, summed and released.
PyObject* capi_sum(PyObject*, PyObject* argument) {
  Py_buffer view;
  if (PyObject_GetBuffer(argument, &view, PyBUF_RECORDS_RO) != 0) return nullptr;
  char const* format = view.format;
  if (*format == '@' || *format == '=' || *format == '<') ++format;
  if (view.ndim != 1 || std::strcmp(format, "d") != 0 || view.itemsize != 8) {
    PyBuffer_Release(&view);
    PyErr_SetString(PyExc_TypeError, "a 1-d float64 buffer is expected");
    return nullptr;
  }
  auto const* data = static_cast<double const*>(view.buf);
  Py_ssize_t const n = view.shape[0];
  Py_ssize_t const step = view.strides[0] / 8;
  double total = 0;
  if (step == 1) {
    for (Py_ssize_t i = 0; i < n; ++i) total += data[i];
  } else {
    for (Py_ssize_t i = 0; i < n; ++i) total += data[i * step];
  }
  PyBuffer_Release(&view);
  return PyFloat_FromDouble(total);
}

// Memory that results lend: static, so that the cases time the result alone.
constexpr Py_ssize_t block_size = 1000000;
std::vector<double>& block() {
  static std::vector<double> values(static_cast<std::size_t>(block_size), 1.0);
  return values;
}

py::ndarray<double, py::numpy> view_result(Py_ssize_t n, py::object const& owner) {
  return py::ndarray<double, py::numpy>(block().data(), {n}, owner);
}

// The floor: a memoryview of a Py_buffer over the memory (its extent kept beside it), handed to
// numpy.asarray, looked up once.
Py_ssize_t capi_extents[2];
PyObject* capi_asarray = nullptr;
PyObject* capi_view_result(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) return nullptr;
  Py_ssize_t const n = PyLong_AsSsize_t(args[0]);
  if (n < 0 || n > block_size) return nullptr;
  int const slot = n == block_size ? 0 : 1;
  capi_extents[slot] = n;
  Py_buffer view;
  if (PyBuffer_FillInfo(&view, nullptr, block().data(), n * 8, 0, PyBUF_RECORDS) != 0) {
    return nullptr;
  }
  view.format = const_cast<char*>("d");
  view.itemsize = 8;
  view.ndim = 1;
  view.shape = &capi_extents[slot];
  static Py_ssize_t stride = 8;
  view.strides = &stride;
  PyObject* const memory = PyMemoryView_FromBuffer(&view);
  if (memory == nullptr) return nullptr;
  PyObject* const array = PyObject_CallOneArg(capi_asarray, memory);
  Py_DECREF(memory);
  return array;
}

py::ndarray<double, py::numpy> vector_result(Py_ssize_t n) {
  return py::ndarray<double, py::numpy>(std::vector<double>(static_cast<std::size_t>(n)));
}

PyMethodDef capi_methods[] = {
    {"capi_sum", capi_sum, METH_O, nullptr},
    {"capi_view_result",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&capi_view_result)), METH_FASTCALL,
     nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(array_overhead) {
  py::def("sum", &sum);
  py::def("view_result", &view_result);
  py::def("vector_result", &vector_result);
  py::def("data_address",
          [](py::ndarray<> const& a) { return reinterpret_cast<std::size_t>(a.data()); });
  py::def("block_address", [] { return reinterpret_cast<std::size_t>(block().data()); });
  py::def("set_asarray", [](py::object f) {
    Py_XDECREF(capi_asarray);
    capi_asarray = Py_NewRef(f.ptr());
  });
  py::scope here;
  if (PyModule_AddFunctions(here.ptr(), capi_methods) < 0) py::throw_error_already_set();
}
