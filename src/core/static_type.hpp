// The one way the library makes its statically allocated type objects ready, on first use.
#ifndef CORVANE_PYTHON_SRC_CORE_STATIC_TYPE_HPP
#define CORVANE_PYTHON_SRC_CORE_STATIC_TYPE_HPP

#include <corvane/python/config.hpp>

namespace corvane::python::detail {

// The object header of a static type object: one reference, and no type until it is made
// ready (see make_ready).
constexpr PyVarObject unready_type_header() noexcept {
  return PyVarObject{.ob_base = {.ob_refcnt = 1, .ob_type = nullptr}, .ob_size = 0};
}

// The interpreter's own ready flag is the test, not a non-null tp_dict: a failed readying can
// leave tp_dict set, and the next use must still try again.
inline bool is_ready(PyTypeObject const& type) noexcept {
  return (type.tp_flags & Py_TPFLAGS_READY) != 0;
}

// Makes `type` ready unless it is. Its type and its base (null: object) point into the
// interpreter, so they are filled just before readying; the type holds one reference to its
// metatype. False, with the Python error set, when readying fails; the next call tries again.
bool make_ready(PyTypeObject& type, PyTypeObject& metatype, PyTypeObject* base) noexcept;

}  // namespace corvane::python::detail

#endif
