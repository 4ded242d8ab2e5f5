// A reference held by a function-local static of the library for the rest of the process.
// It is released at exit only while the interpreter still runs: after finalisation the
// object's memory and its type belong to a dead interpreter and must not be touched.
#ifndef CORVANE_PYTHON_SRC_CORE_STATIC_OBJECT_HPP
#define CORVANE_PYTHON_SRC_CORE_STATIC_OBJECT_HPP

#include <corvane/python/errors.hpp>

namespace corvane {
namespace python {
namespace detail {

class static_object {
 public:
  // Adopts a new reference; null (a failed creation) throws error_already_set.
  explicit static_object(PyObject* new_reference) : ptr_(new_reference) {
    if (ptr_ == nullptr) throw_error_already_set();
  }
  static_object(static_object const&) = delete;
  static_object& operator=(static_object const&) = delete;
  ~static_object() {
    if (Py_IsInitialized()) Py_DECREF(ptr_);
  }
  PyObject* get() const noexcept { return ptr_; }

 private:
  PyObject* ptr_;
};

}  // namespace detail
}  // namespace python
}  // namespace corvane

#endif
