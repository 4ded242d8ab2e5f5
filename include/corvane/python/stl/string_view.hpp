// std::string_view parameters: a view of the UTF-8 text of a str (which the str keeps, so
// nothing is copied) or of the bytes of a bytes object, valid while the argument lives: for a
// call, until the function returns. Do not keep it beyond that. A str without a UTF-8 form (a
// lone surrogate) raises UnicodeEncodeError, as std::string parameters do. A std::string_view
// result is a new str, without this header too.
#ifndef CORVANE_PYTHON_STL_STRING_VIEW_HPP
#define CORVANE_PYTHON_STL_STRING_VIEW_HPP

#include <corvane/python/detail/value_from_python.hpp>
#include <corvane/python/type_id.hpp>

#include <cstddef>
#include <string_view>

namespace corvane::python::converter {

template <>
struct value_from_python<std::string_view> : builds_new_value {
  explicit value_from_python(PyObject* source) noexcept : source_(source) {}

  bool convertible() const noexcept { return PyUnicode_Check(source_) || PyBytes_Check(source_); }

  std::string_view operator()() const {
    if (PyBytes_Check(source_)) {
      return std::string_view(PyBytes_AS_STRING(source_),
                              static_cast<std::size_t>(PyBytes_GET_SIZE(source_)));
    }
    Py_ssize_t size = 0;
    char const* const data = PyUnicode_AsUTF8AndSize(source_, &size);
    if (data == nullptr) throw_error_already_set();
    return std::string_view(data, static_cast<std::size_t>(size));
  }

  static PyTypeObject const* get_pytype() noexcept { return &PyUnicode_Type; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    detail::raise_type_error(
        "a Python %s does not convert to C++ type std::string_view: it needs a str or bytes",
        Py_TYPE(source)->tp_name);
  }

 private:
  PyObject* source_;
};

}  // namespace corvane::python::converter

#endif
