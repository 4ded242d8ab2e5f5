// Bindings for test_thread_stress.py: overloads with keywords whose parameter converts
// implicitly through a converter that runs Python code in its check, so that other threads
// run in the middle of a conversion, and a call that converts two such parameters.
#include <corvane/python.hpp>

#include <string>

namespace py = corvane::python;

namespace stress {

// The callable given to set_check decides whether an object converts to a ticket; without
// one nothing does.
PyObject* check = nullptr;

struct ticket {
  long value;
};

// What the bound functions take: made from a ticket, implicitly.
struct pass {
  pass(ticket const& t) : value(t.value) {}  // NOLINT: the implicit conversion under test
  long value;
};

struct ticket_from_checked {
  static bool convertible(PyObject* object) {
    if (check == nullptr) return false;
    PyObject* verdict = PyObject_CallOneArg(check, object);
    int truth = verdict != nullptr ? PyObject_IsTrue(verdict) : -1;
    Py_XDECREF(verdict);
    if (truth < 0) PyErr_Clear();  // a check that raises declines
    return truth > 0;
  }
  static ticket construct(PyObject* object) { return ticket{PyLong_AsLong(object)}; }
};

}  // namespace stress

CORVANE_PYTHON_MODULE(thread_stress) {
  using py::arg;
  py::rvalue_from_python<stress::ticket, stress::ticket_from_checked>();
  py::implicitly_convertible<stress::ticket, stress::pass>();
  py::def("set_check", [](py::object check) {
    Py_XSETREF(stress::check, check.is_none() ? nullptr : Py_NewRef(check.ptr()));
  });

  // The newest overload is tried first: a str is admitted by name, anything else only through
  // the checked conversion.
  py::def(
      "admit", [](stress::pass p, long extra) { return p.value + extra; }, arg("who"),
      arg("extra") = 0L);
  py::def(
      "admit",
      [](std::string const& name, long extra) { return name + ":" + std::to_string(extra); },
      arg("who"), arg("extra") = 0L);
  py::def("pair", [](stress::pass a, stress::pass b) { return a.value * 1000 + b.value; });
}
