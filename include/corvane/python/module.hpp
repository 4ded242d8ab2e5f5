// Module initialisation: the entry macro CORVANE_PYTHON_MODULE(name) defines the module's
// PyInit_ function, which runs the body with the new module as the current scope and turns a
// C++ exception from it into a failed import.
#ifndef CORVANE_PYTHON_MODULE_HPP
#define CORVANE_PYTHON_MODULE_HPP

#include <corvane/python/scope.hpp>

namespace corvane::python::detail {

// Creates the module, runs `init` with it as the current scope and returns the module (a new
// reference), or null with a Python error set.
CORVANE_PYTHON_DECL PyObject* init_module(PyModuleDef& definition, void (*init)());

}  // namespace corvane::python::detail

#define CORVANE_PYTHON_MODULE(name)                                                                \
  static void corvane_python_init_module_##name();                                                 \
  PyMODINIT_FUNC PyInit_##name() {                                                                 \
    static PyModuleDef definition = {                                                              \
        PyModuleDef_HEAD_INIT, #name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};   \
    return ::corvane::python::detail::init_module(definition, &corvane_python_init_module_##name); \
  }                                                                                                \
  static void corvane_python_init_module_##name()

#endif
