// Small helpers of the library's own sources for Python text: str() and repr() of an object
// as UTF-8 C++ strings. A failing conversion throws error_already_set.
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

}  // namespace corvane::python::detail

#endif
