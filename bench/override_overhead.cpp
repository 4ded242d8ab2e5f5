// A C++ virtual overridden in Python, called from C++ through a wrapper class, next to the same
// call made with the C API: the method called by an interned name kept at load
// (PyObject_CallMethodNoArgs), the floor, and by a C string (PyObject_CallMethod, which makes
// the name on every call) as well; the result read as a long. bench/run.py times them in one
// run.
#include <corvane/python.hpp>

namespace py = corvane::python;

namespace {

struct Source {
  virtual ~Source() = default;
  virtual long value() const = 0;
};

struct SourceWrap : Source, py::wrapper<Source> {
  long value() const override {
    if (py::override f = get_override("value")) return f();
    py::detail::pure_virtual_called();
  }
};

long sum_values(Source const& source, int calls) {
  long total = 0;
  for (int i = 0; i < calls; ++i) total += source.value();
  return total;
}

PyObject* value_name = nullptr;

PyObject* c_fast_sum_values(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (n != 2) {
    PyErr_SetString(PyExc_TypeError, "c_fast_sum_values() takes 2 arguments");
    return nullptr;
  }
  long const calls = PyLong_AsLong(args[1]);
  if (calls == -1 && PyErr_Occurred()) return nullptr;
  long total = 0;
  for (long i = 0; i < calls; ++i) {
    PyObject* result = PyObject_CallMethodNoArgs(args[0], value_name);
    if (result == nullptr) return nullptr;
    long const value = PyLong_AsLong(result);
    Py_DECREF(result);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    total += value;
  }
  return PyLong_FromLong(total);
}

PyObject* c_sum_values(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (n != 2) {
    PyErr_SetString(PyExc_TypeError, "c_sum_values() takes 2 arguments");
    return nullptr;
  }
  long const calls = PyLong_AsLong(args[1]);
  if (calls == -1 && PyErr_Occurred()) return nullptr;
  long total = 0;
  for (long i = 0; i < calls; ++i) {
    PyObject* result = PyObject_CallMethod(args[0], "value", nullptr);
    if (result == nullptr) return nullptr;
    long const value = PyLong_AsLong(result);
    Py_DECREF(result);
    if (value == -1 && PyErr_Occurred()) return nullptr;
    total += value;
  }
  return PyLong_FromLong(total);
}

PyMethodDef c_functions[] = {
    {"c_sum_values", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&c_sum_values)),
     METH_FASTCALL, nullptr},
    {"c_fast_sum_values",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&c_fast_sum_values)), METH_FASTCALL,
     nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(override_overhead) {
  py::class_<SourceWrap, py::noncopyable>("Source").def("value", py::pure_virtual(&Source::value));
  py::def("sum_values", &sum_values);
  value_name = PyUnicode_InternFromString("value");
  if (value_name == nullptr || PyModule_AddFunctions(py::scope().ptr(), c_functions) < 0) {
    py::throw_error_already_set();
  }
}
