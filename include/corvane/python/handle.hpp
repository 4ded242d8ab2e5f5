// Owning references to Python objects: the reference tags, the null_ok and borrowed markers,
// and handle<T>, a nullable owner of one reference. The never-null api::object lives in
// object_core.hpp.
#ifndef CORVANE_PYTHON_HANDLE_HPP
#define CORVANE_PYTHON_HANDLE_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/errors.hpp>

#include <utility>

namespace corvane::python {

namespace detail {
// Declared, never defined: a PyObject* cast to a pointer to one of these selects how a
// constructor adopts it.
struct borrowed_reference_t;
struct new_reference_t;
struct new_non_null_reference_t;

using borrowed_reference = borrowed_reference_t*;
using new_reference = new_reference_t*;
using new_non_null_reference = new_non_null_reference_t*;

inline borrowed_reference borrowed_ref(PyObject* p) noexcept {
  return reinterpret_cast<borrowed_reference>(p);
}
inline new_reference new_ref(PyObject* p) noexcept { return reinterpret_cast<new_reference>(p); }
inline new_non_null_reference new_non_null_ref(PyObject* p) noexcept {
  return reinterpret_cast<new_non_null_reference>(p);
}

// A reference handed over by a C-API call: null means the call failed with an error set.
inline PyObject* expect_non_null(PyObject* p) {
  if (p == nullptr) throw_error_already_set();
  return p;
}
template <class T>
inline T* expect_non_null(T* p) {
  if (p == nullptr) throw_error_already_set();
  return p;
}
}  // namespace detail

// borrowed(p): p is a reference the caller does not own; the handle takes its own.
template <class T>
struct borrowed_t {
  T* ptr;
};
template <class T>
inline borrowed_t<T> borrowed(T* p) noexcept {
  return borrowed_t<T>{p};
}

// null_ok(p): null is an ordinary outcome (a failed lookup), not a failed call.
template <class P>
struct null_ok_t {
  P value;
};
template <class T>
inline null_ok_t<T*> null_ok(T* p) noexcept {
  return null_ok_t<T*>{p};
}
template <class T>
inline null_ok_t<borrowed_t<T>> null_ok(borrowed_t<T> p) noexcept {
  return null_ok_t<borrowed_t<T>>{p};
}

template <class T = PyObject>
class handle {
 public:
  using element_type = T;

  handle() noexcept : ptr_(nullptr) {}

  // Adopts a new reference; null is the failure of the call that produced it.
  explicit handle(T* p) : ptr_(detail::expect_non_null(p)) {}

  explicit handle(null_ok_t<T*> p) noexcept : ptr_(p.value) {}

  explicit handle(null_ok_t<borrowed_t<T>> p) noexcept : ptr_(p.value.ptr) {
    Py_XINCREF(as_object());
  }

  explicit handle(borrowed_t<T> p) : ptr_(detail::expect_non_null(p.ptr)) {
    Py_INCREF(as_object());
  }

  explicit handle(detail::borrowed_reference p) noexcept : ptr_(reinterpret_cast<T*>(p)) {
    Py_INCREF(as_object());
  }

  handle(handle const& other) noexcept : ptr_(other.ptr_) { Py_XINCREF(as_object()); }

  handle(handle&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }

  // A handle to a derived struct (one that starts with the object header) converts upwards.
  template <class U, class = std::enable_if_t<std::is_same<T, PyObject>::value &&
                                              !std::is_same<U, PyObject>::value>>
  handle(handle<U> const& other) noexcept : ptr_(reinterpret_cast<T*>(other.get())) {
    Py_XINCREF(as_object());
  }

  ~handle() { Py_XDECREF(as_object()); }

  handle& operator=(handle const& other) noexcept {
    // Take the new reference first: assigning a handle its own last reference must not free it.
    Py_XINCREF(reinterpret_cast<PyObject*>(other.ptr_));
    Py_XDECREF(as_object());
    ptr_ = other.ptr_;
    return *this;
  }

  handle& operator=(handle&& other) noexcept {
    if (this != &other) {
      T* old = ptr_;
      ptr_ = other.ptr_;
      other.ptr_ = nullptr;
      Py_XDECREF(reinterpret_cast<PyObject*>(old));
    }
    return *this;
  }

  T* get() const noexcept { return ptr_; }

  T* release() noexcept {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }

  void reset() noexcept {
    T* p = ptr_;
    ptr_ = nullptr;
    Py_XDECREF(reinterpret_cast<PyObject*>(p));
  }

  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }

  bool operator!() const noexcept { return ptr_ == nullptr; }

 private:
  struct bool_helper {
    int member;
  };
  using bool_type = int bool_helper::*;

 public:
  // Usable in conditions but not in arithmetic.
  operator bool_type() const noexcept { return ptr_ ? &bool_helper::member : nullptr; }

 private:
  PyObject* as_object() const noexcept { return reinterpret_cast<PyObject*>(ptr_); }

  T* ptr_;
};

template <class T, class U>
inline bool operator==(handle<T> const& a, handle<U> const& b) noexcept {
  return reinterpret_cast<PyObject*>(a.get()) == reinterpret_cast<PyObject*>(b.get());
}
template <class T, class U>
inline bool operator!=(handle<T> const& a, handle<U> const& b) noexcept {
  return !(a == b);
}

extern template class CORVANE_PYTHON_DECL handle<PyObject>;

}  // namespace corvane::python

#endif
