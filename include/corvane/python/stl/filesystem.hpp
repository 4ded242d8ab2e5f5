// Conversions of std::filesystem::path. A parameter taken by value or const reference is built
// from a str, bytes or any os.PathLike (pathlib.Path among them), as os.fspath reads it; a str
// is encoded as os.fsencode does (the file system encoding, undecodable bytes kept through
// surrogate escapes). A result is a new pathlib.Path of the path decoded as os.fsdecode does,
// so that any path, text or not, converts back to the same bytes. For POSIX systems, whose
// paths are bytes.
#ifndef CORVANE_PYTHON_STL_FILESYSTEM_HPP
#define CORVANE_PYTHON_STL_FILESYSTEM_HPP

#include <corvane/python/detail/value_from_python.hpp>
#include <corvane/python/gil.hpp>
#include <corvane/python/handle.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <type_traits>

namespace corvane::python::converter {

static_assert(std::is_same<std::filesystem::path::value_type, char>::value,
              "paths convert as the bytes of POSIX file systems");

namespace detail {

// pathlib.Path, imported on first use and kept for the rest of the process: borrowed, or null
// with the error set.
inline PyObject* pathlib_path() {
  static PyObject* path_class = nullptr;
  if (path_class == nullptr) {
    PyObject* const module = PyImport_ImportModule("pathlib");
    if (module == nullptr) return nullptr;
    PyObject* const found = PyObject_GetAttrString(module, "Path");
    Py_DECREF(module);
    if (found == nullptr) return nullptr;
    // The import may have let another thread through here meanwhile.
    if (path_class == nullptr) {
      path_class = found;
    } else {
      Py_DECREF(found);
    }
  }
  return path_class;
}

inline std::string bytes_text(PyObject* bytes) {
  return std::string(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
}

}  // namespace detail

template <>
struct value_from_python<std::filesystem::path> : builds_new_value {
  // Stage 1 asks the argument for its file system form (str or bytes), kept for stage 2.
  explicit value_from_python(PyObject* source) noexcept : fspath_(null_ok(PyOS_FSPath(source))) {
    if (!fspath_) PyErr_Clear();
  }

  bool convertible() const noexcept { return static_cast<bool>(fspath_); }

  std::filesystem::path operator()() const {
    PyObject* const form = fspath_.get();
    if (PyBytes_Check(form)) return std::filesystem::path(detail::bytes_text(form));
    handle<> const encoded(PyUnicode_EncodeFSDefault(form));
    return std::filesystem::path(detail::bytes_text(encoded.get()));
  }

  static PyTypeObject const* get_pytype() noexcept { return &PyUnicode_Type; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    detail::raise_type_error(
        "a Python %s does not convert to C++ type std::filesystem::path: it needs a str, bytes or "
        "os.PathLike",
        Py_TYPE(source)->tp_name);
  }

 private:
  handle<> fspath_;  // null when the argument is no path
};

template <>
struct to_python_value<std::filesystem::path> {
  static PyObject* convert(std::filesystem::path const& path) {
    PyObject* const path_class = detail::pathlib_path();
    if (path_class == nullptr) return nullptr;
    std::string const& native = path.native();
    PyObject* const text =
        PyUnicode_DecodeFSDefaultAndSize(native.data(), static_cast<Py_ssize_t>(native.size()));
    if (text == nullptr) return nullptr;
    PyObject* const result = PyObject_CallOneArg(path_class, text);
    Py_DECREF(text);
    return result;
  }
  static PyTypeObject const* get_pytype() {
    PyObject* const path_class = detail::pathlib_path();
    if (path_class == nullptr) PyErr_Clear();
    return reinterpret_cast<PyTypeObject const*>(path_class);
  }
};

}  // namespace corvane::python::converter

namespace corvane::python {

template <>
struct safe_without_gil<std::filesystem::path> : std::true_type {};

}  // namespace corvane::python

#endif
