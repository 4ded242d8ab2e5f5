// Defaults that cannot be converted to Python: arg("x") = value keeps the conversion error, and
// the binding raises it again, naming the parameter and the function, once the name is known.
#include <corvane/python/def.hpp>

#include "../core/text.hpp"

#include <string>

namespace corvane::python::detail {

handle<> take_pending_error() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return handle<>();
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return handle<>(value);
}

void check_default_values(keyword const* first, keyword const* last, api::object const& owner,
                          char const* name) {
  for (keyword const* k = first; k != last; ++k) {
    if (!k->default_error) continue;
    PyObject* const cause = k->default_error.get();
    std::string function = "a function";
    if (name != nullptr) {
      function = "'";
      if (!owner.is_none()) {
        function += str_of(api::getattr(owner, "__qualname__").ptr()) + ".";
      }
      function += std::string(name) + "'";
    }
    std::string const message = "Corvane.Python - the default value of parameter '" +
                                std::string(k->name != nullptr ? k->name : "?") + "' of " +
                                function + " cannot be converted to Python: " + str_of(cause);
    PyErr_SetString(reinterpret_cast<PyObject*>(Py_TYPE(cause)), message.c_str());
    // The conversion's own error becomes the cause of the binding's.
    handle<> const raised = take_pending_error();
    PyException_SetCause(raised.get(), Py_NewRef(cause));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.get())), raised.get());
    throw_error_already_set();
  }
}

}  // namespace corvane::python::detail
