// The Python classes of C++ exceptions registered with register_exception: made in the current
// scope and recorded by C++ type, so that every module in the process raises the same class
// for the same C++ exception.
#include <corvane/python/exception.hpp>
#include <corvane/python/scope.hpp>

#include "process_state.hpp"
#include "text.hpp"

#include <string>

namespace corvane::python::detail {

namespace {

object adopt(PyObject* p) { return object(new_ref(p)); }

}  // namespace

PyObject* new_exception_class(type_info type, char const* name, PyObject* bases, char const* doc) {
  scope const current;
  if (current.is_none()) {
    PyErr_Format(PyExc_RuntimeError,
                 "Corvane.Python - register_exception(\"%s\") needs a current scope: call it "
                 "in a module's init function or under a scope",
                 name);
    throw_error_already_set();
  }
  // In a class, the new class is nested in it: its module is the class's, its qualified name
  // goes through the class.
  bool const in_class = PyType_Check(current.ptr());
  object const module_name = api::getattr(current, in_class ? "__module__" : "__name__");
  std::string const dotted = str_of(module_name.ptr()) + "." + name;
  object const cls = adopt(PyErr_NewExceptionWithDoc(dotted.c_str(), doc, bases, nullptr));
  if (in_class) {
    std::string const qualname = str_of(api::getattr(current, "__qualname__").ptr()) + "." + name;
    api::setattr(cls, "__qualname__", object(qualname));
  }
  api::setattr(current, name, cls);

  auto& classes = state::exception_classes();
  auto const found = classes.find(type);
  if (found != classes.end()) {
    Py_SETREF(found->second, Py_NewRef(cls.ptr()));
  } else {
    classes.emplace(type, Py_NewRef(cls.ptr()));
  }
  return cls.ptr();  // the table keeps it
}

PyObject* exception_class(type_info type) {
  auto const& classes = state::exception_classes();
  auto const found = classes.find(type);
  if (found == classes.end()) {
    PyErr_Format(PyExc_RuntimeError,
                 "Corvane.Python - no Python exception class is registered for the C++ type %s",
                 type.name());
    throw_error_already_set();
  }
  return found->second;
}

}  // namespace corvane::python::detail
