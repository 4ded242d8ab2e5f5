// Small helpers of the library's own sources for Python text: str() and repr() of an object
// as UTF-8 C++ strings, and the dotted name of a class. A failing conversion throws
// error_already_set.
#ifndef CORVANE_PYTHON_SRC_CORE_TEXT_HPP
#define CORVANE_PYTHON_SRC_CORE_TEXT_HPP

#include <corvane/python/object.hpp>

#include <string>

namespace corvane::python::detail {

inline std::string utf8_of(api::object const& text) {
  Py_ssize_t size = 0;
  char const* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) throw_error_already_set();
  return std::string(data, static_cast<std::size_t>(size));
}

inline std::string str_of(PyObject* o) { return utf8_of(api::object(new_ref(PyObject_Str(o)))); }
inline std::string repr_of(PyObject* o) { return utf8_of(api::object(new_ref(PyObject_Repr(o)))); }

// "module.Qualified.Name", or the qualified name alone when the module is not known: of a class
// to be made, from its module and qualified name, or of a class made.
inline std::string dotted_name(api::object const& module, api::object const& qualname) {
  std::string const module_text = str_of(module.ptr());
  std::string const name = str_of(qualname.ptr());
  return module_text.empty() ? name : module_text + "." + name;
}
inline std::string dotted_name(api::object const& cls) {
  return dotted_name(api::getattr(cls, "__module__", api::object("")),
                     api::getattr(cls, "__qualname__"));
}

}  // namespace corvane::python::detail

#endif
