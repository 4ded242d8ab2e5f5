// py::print (print.hpp): the call of the interpreter's built-in print, looked up in the builtins
// of the running code at each call, as a Python call of print would find it.
#include <corvane/python/print.hpp>

#include <stdexcept>

namespace corvane::python::detail {

void print_values(list const& values, dict const& keywords) {
  PyObject* const builtins = PyEval_GetBuiltins();
  PyObject* const found = builtins != nullptr ? PyDict_GetItemString(builtins, "print") : nullptr;
  if (found == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "the built-in print is not there to call");
    throw_error_already_set();
  }
  // Held for the call: printing may run code that changes the builtins.
  api::object const print(borrowed_ref(found));
  handle<> const arguments(expect_non_null(PyList_AsTuple(values.ptr())));
  PyObject* const named = PyDict_GET_SIZE(keywords.ptr()) != 0 ? keywords.ptr() : nullptr;
  handle<> const result(expect_non_null(PyObject_Call(print.ptr(), arguments.get(), named)));
}

void add_print_keyword(dict& keywords, keyword const& named) {
  if (named.default_error) {
    PyObject* const error = named.default_error.get();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    throw_error_already_set();
  }
  if (!named.default_value) {
    throw std::invalid_argument("a keyword of py::print needs a value: py::arg(\"sep\") = \" \"");
  }
  if (PyDict_SetItemString(keywords.ptr(), named.name, named.default_value.get()) != 0) {
    throw_error_already_set();
  }
}

}  // namespace corvane::python::detail
