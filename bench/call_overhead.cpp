// Call overhead of bound functions next to hand-written C-API equivalents with the same
// protocols: a METH_FASTCALL function (METH_FASTCALL | METH_KEYWORDS for keywords), which is
// the floor a bound function is measured against, and a type with only tp_call (receiving the
// argument tuple and keywords), the older reference. Each equivalent converts its arguments as
// careful C-API code would and calls the same C++ function; for calls that fit no overload, it
// raises a TypeError with a formatted message. bench/run.py times them in one run.
#include <corvane/python.hpp>

#include <climits>
#include <cstddef>
#include <string>

namespace py = corvane::python;

namespace {

py::object first_of_two(py::object a, py::object) { return a; }
int add(int a, int b) { return a + b; }
double mul(double a, double b) { return a * b; }
std::size_t len(std::string const& s) { return s.size(); }
void noop() {}

// --- Hand-written conversions ------------------------------------------------------------

bool as_int(PyObject* o, int& out) {
  if (!PyLong_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "expected an int");
    return false;
  }
  long v = PyLong_AsLong(o);
  if (v == -1 && PyErr_Occurred()) return false;
  if (v < INT_MIN || v > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "out of range");
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

bool as_double(PyObject* o, double& out) {
  out = PyFloat_AsDouble(o);
  return !(out == -1.0 && PyErr_Occurred());
}

bool as_string(PyObject* o, std::string& out) {
  Py_ssize_t size = 0;
  char const* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

bool arity(Py_ssize_t n, Py_ssize_t expected) {
  if (n == expected) return true;
  PyErr_SetString(PyExc_TypeError, "wrong number of arguments");
  return false;
}

// The bodies shared by both protocols, given the argument array.
PyObject* first_body(PyObject* const* args) { return Py_NewRef(args[0]); }
PyObject* add_body(PyObject* const* args) {
  int a, b;
  if (!as_int(args[0], a) || !as_int(args[1], b)) return nullptr;
  return PyLong_FromLong(add(a, b));
}
PyObject* mul_body(PyObject* const* args) {
  double a, b;
  if (!as_double(args[0], a) || !as_double(args[1], b)) return nullptr;
  return PyFloat_FromDouble(mul(a, b));
}
PyObject* len_body(PyObject* const* args) {
  std::string s;
  if (!as_string(args[0], s)) return nullptr;
  return PyLong_FromSize_t(len(s));
}
PyObject* noop_body(PyObject* const*) {
  noop();
  Py_RETURN_NONE;
}
PyObject* mul1_body(PyObject* const* args) {
  double a;
  if (!as_double(args[0], a)) return nullptr;
  return PyFloat_FromDouble(mul(a, 2.0));
}

template <PyObject* (*Body)(PyObject* const*), Py_ssize_t N>
PyObject* tp_call(PyObject*, PyObject* args, PyObject* kwargs) {
  if (kwargs != nullptr || !arity(PyTuple_GET_SIZE(args), N)) return nullptr;
  return Body(&PyTuple_GET_ITEM(args, 0));
}

template <PyObject* (*Body)(PyObject* const*), Py_ssize_t N>
PyObject* fastcall(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (!arity(n, N)) return nullptr;
  return Body(args);
}

// add(a, b) by keyword: the names are interned once, as the interpreter interns the names
// of keyword arguments at call sites, and every keyword must be used.
PyObject* add_keywords(PyObject*, PyObject* args, PyObject* kwargs) {
  static PyObject* const names[2] = {PyUnicode_InternFromString("a"),
                                     PyUnicode_InternFromString("b")};
  Py_ssize_t const n_args = PyTuple_GET_SIZE(args);
  Py_ssize_t const n_kwargs = kwargs != nullptr ? PyDict_GET_SIZE(kwargs) : 0;
  if (!arity(n_args + n_kwargs, 2)) return nullptr;
  PyObject* values[2];
  Py_ssize_t used = 0;
  for (Py_ssize_t i = 0; i < 2; ++i) {
    if (i < n_args) {
      values[i] = PyTuple_GET_ITEM(args, i);
      continue;
    }
    values[i] = PyDict_GetItemWithError(kwargs, names[i]);
    if (values[i] == nullptr) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "missing argument");
      return nullptr;
    }
    ++used;
  }
  if (used != n_kwargs) {
    PyErr_SetString(PyExc_TypeError, "unexpected keyword argument");
    return nullptr;
  }
  return add_body(values);
}

// The same with the vectorcall convention: the keyword names arrive as a tuple beside the
// values, matched by identity first (the interpreter interns the names at call sites) and by
// comparison only when that fails.
PyObject* add_fastcall_keywords(PyObject*, PyObject* const* args, Py_ssize_t n_args,
                                PyObject* kwnames) {
  static PyObject* const names[2] = {PyUnicode_InternFromString("a"),
                                     PyUnicode_InternFromString("b")};
  Py_ssize_t const n_kwargs = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  if (!arity(n_args + n_kwargs, 2)) return nullptr;
  PyObject* values[2] = {n_args > 0 ? args[0] : nullptr, n_args > 1 ? args[1] : nullptr};
  for (Py_ssize_t k = 0; k < n_kwargs; ++k) {
    PyObject* const name = PyTuple_GET_ITEM(kwnames, k);
    Py_ssize_t i = name == names[0] ? 0 : name == names[1] ? 1 : -1;
    for (Py_ssize_t j = 0; i < 0 && j < 2; ++j) {
      if (PyUnicode_Check(name) && PyUnicode_Compare(name, names[j]) == 0) i = j;
    }
    if (i < 0 || values[i] != nullptr) {
      PyErr_SetString(PyExc_TypeError, "unexpected or repeated keyword argument");
      return nullptr;
    }
    values[i] = args[n_args + k];
  }
  return add_body(values);
}

// The C-API way of refusing an argument: a TypeError with a formatted message.
PyObject* refuse(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (!arity(n, 2)) return nullptr;
  int a, b;
  if (!PyLong_Check(args[0])) {
    PyErr_Format(PyExc_TypeError, "add() argument 1 must be int, not %.200s",
                 Py_TYPE(args[0])->tp_name);
    return nullptr;
  }
  if (!as_int(args[0], a) || !as_int(args[1], b)) return nullptr;
  return PyLong_FromLong(add(a, b));
}

// One tp_call type per function: the callable object is an instance of it.
template <ternaryfunc Call>
py::object tp_call_object(char const* name) {
  static PyTypeObject type;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
  type.tp_name = name;
  type.tp_basicsize = sizeof(PyObject);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_new = PyType_GenericNew;
  type.tp_call = Call;
  if (PyType_Ready(&type) < 0) py::throw_error_already_set();
  return py::object(py::detail::new_ref(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&type))));
}

template <PyObject* (*Body)(PyObject* const*), Py_ssize_t N>
py::object tp_call_object(char const* name) {
  return tp_call_object<&tp_call<Body, N>>(name);
}

template <PyObject* (*Body)(PyObject* const*), Py_ssize_t N>
constexpr PyCFunction fastcall_function() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall<Body, N>));
}

PyMethodDef fastcall_methods[] = {
    {"capi_fastcall_objects", fastcall_function<first_body, 2>(), METH_FASTCALL, nullptr},
    {"capi_fastcall_add", fastcall_function<add_body, 2>(), METH_FASTCALL, nullptr},
    {"capi_fastcall_mul", fastcall_function<mul_body, 2>(), METH_FASTCALL, nullptr},
    {"capi_fastcall_len", fastcall_function<len_body, 1>(), METH_FASTCALL, nullptr},
    {"capi_fastcall_noop", fastcall_function<noop_body, 0>(), METH_FASTCALL, nullptr},
    {"capi_fastcall_mul1", fastcall_function<mul1_body, 1>(), METH_FASTCALL, nullptr},
    {"capi_fastcall_add_kw",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&add_fastcall_keywords)),
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"capi_refuse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&refuse)),
     METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(call_overhead) {
  py::def("objects", &first_of_two);
  py::def("add", &add);
  py::def("mul", &mul);
  py::def("len", &len);
  py::def("noop", &noop);
  py::def("add_kw", &add, py::arg("a"), py::arg("b"));

  // Two overloads, the newest first: a double argument is refused by the int one first.
  py::def("mul1", [](double x) { return mul(x, 2.0); });
  py::def("overloaded", [](double x) { return mul(x, 2.0); });
  py::def("overloaded", [](int x) { return add(x, 2); });

  py::scope here;
  here.attr("capi_tp_call_objects") = tp_call_object<first_body, 2>("call_overhead.Objects");
  here.attr("capi_tp_call_add") = tp_call_object<add_body, 2>("call_overhead.Add");
  here.attr("capi_tp_call_mul") = tp_call_object<mul_body, 2>("call_overhead.Mul");
  here.attr("capi_tp_call_len") = tp_call_object<len_body, 1>("call_overhead.Len");
  here.attr("capi_tp_call_noop") = tp_call_object<noop_body, 0>("call_overhead.Noop");
  here.attr("capi_tp_call_add_kw") = tp_call_object<&add_keywords>("call_overhead.AddKw");
  if (PyModule_AddFunctions(here.ptr(), fastcall_methods) < 0) py::throw_error_already_set();
}
