// Module initialisation: creates the module, gives it the ArgumentError attribute, makes it the
// current scope for the init function and reports a C++ exception from it as a failed import.
#include <corvane/python/function.hpp>
#include <corvane/python/module.hpp>

namespace corvane::python::detail {

PyObject* init_module(PyModuleDef& definition, void (*init)()) {
  PyObject* module = PyModule_Create2(&definition, PYTHON_API_VERSION);
  if (module == nullptr) return nullptr;

  bool failed;
  {
    api::object module_object(borrowed_ref(module));
    scope module_scope(module_object);
    // First, so that the module's own definitions may take the name.
    failed =
        handle_exception([&] { api::setattr(module_object, "ArgumentError", argument_error()); }) ||
        handle_exception(init);
  }
  if (failed) {
    // The import fails with the translated exception; nobody else holds the module.
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace corvane::python::detail
