// Module initialisation: the entry macro CORVANE_PYTHON_MODULE(name) defines the module's
// PyInit_ function, which runs the body with the new module as the current scope and turns a
// C++ exception from it into a failed import. CORVANE_PYTHON_EMBEDDED_MODULE(name) does the
// same for a module defined in a program that embeds the interpreter, and makes it importable
// there: the program's own code can then `import name`.
#ifndef CORVANE_PYTHON_MODULE_HPP
#define CORVANE_PYTHON_MODULE_HPP

#include <corvane/python/scope.hpp>

namespace corvane::python::detail {

// Creates the module, runs `init` with it as the current scope and returns the module (a new
// reference), or null with a Python error set.
CORVANE_PYTHON_DECL PyObject* init_module(PyModuleDef& definition, void (*init)());

// Adds a module to the interpreter's table of built-in modules when the program starts (as a
// static object is initialised, before main() can start the interpreter). Only modules added
// before the interpreter starts are found; adding fails only when memory is exhausted, and
// importing the module then fails with ModuleNotFoundError.
struct embedded_module {
  embedded_module(char const* name, PyObject* (*init)()) noexcept {
    static_cast<void>(PyImport_AppendInittab(name, init));
  }
};

}  // namespace corvane::python::detail

#define CORVANE_PYTHON_MODULE(name)                                                                \
  static void corvane_python_init_module_##name();                                                 \
  PyMODINIT_FUNC PyInit_##name() {                                                                 \
    static PyModuleDef definition = {                                                              \
        PyModuleDef_HEAD_INIT, #name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};   \
    return ::corvane::python::detail::init_module(definition, &corvane_python_init_module_##name); \
  }                                                                                                \
  static void corvane_python_init_module_##name()

// In a program that embeds the interpreter (at namespace scope, like CORVANE_PYTHON_MODULE):
//
//   CORVANE_PYTHON_EMBEDDED_MODULE(host) { py::def("version", &version); }
//   int main() {
//     Py_InitializeEx(0);
//     py::exec("import host\nprint(host.version())");
//     ...
//   }
#define CORVANE_PYTHON_EMBEDDED_MODULE(name)                                              \
  PyMODINIT_FUNC PyInit_##name();                                                         \
  static ::corvane::python::detail::embedded_module const corvane_python_embedded_##name( \
      #name, &PyInit_##name);                                                             \
  CORVANE_PYTHON_MODULE(name)

#endif
