// Conversions of std::function.
//
// A std::function<R(A...)> parameter (by value or const reference) is built from any Python
// callable, and is empty for None. Calling it may happen on any C++ thread, with or without the
// interpreter lock: each call takes the lock (PyGILState_Ensure), converts the arguments as
// py::object(value) does, calls the callable, converts its result as a parameter of type R is
// converted (a result that does not convert raises TypeError naming both types) and releases
// the lock. A Python exception reaches the C++ caller as error_already_set with the error
// pending, as from any call into Python; on a thread that had no Python thread state (one C++
// started), the error cannot outlive the call, so it goes to sys.unraisablehook before
// error_already_set is thrown. The function keeps a reference to the callable; its copies take
// and its destruction releases one, each with the lock held, so that copies may be made and
// dropped on any thread.
//
// A std::function result becomes a Python callable: the very Python object it was made from,
// when it came from Python with the same signature; None when empty; otherwise a function
// object made with make_function, which keeps a copy of it and converts its arguments and
// result as a bound function does.
#ifndef CORVANE_PYTHON_STL_FUNCTIONAL_HPP
#define CORVANE_PYTHON_STL_FUNCTIONAL_HPP

#include <corvane/python/def.hpp>
#include <corvane/python/detail/value_from_python.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/gil.hpp>
#include <corvane/python/handle.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/type_id.hpp>

#include <functional>
#include <type_traits>

namespace corvane::python::converter {

namespace detail {

// The interpreter lock for a call from C++ on any thread.
class callback_lock {
 public:
  callback_lock() noexcept
      : new_thread_state_(PyGILState_GetThisThreadState() == nullptr),
        state_(PyGILState_Ensure()) {}
  ~callback_lock() { PyGILState_Release(state_); }
  callback_lock(callback_lock const&) = delete;
  callback_lock& operator=(callback_lock const&) = delete;

  // The thread had no Python thread state: the one made for this call ends with the lock,
  // and a pending error with it.
  bool thread_state_ends() const noexcept { return new_thread_state_; }

 private:
  bool new_thread_state_;
  PyGILState_STATE state_;
};

[[noreturn]] inline void raise_wrong_callable_result(PyObject* callable, PyObject* result,
                                                     char const* cpp_type) {
  handle<> const name(null_ok(PyObject_GetAttrString(callable, "__qualname__")));
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    raise_type_error(
        "a Python callable of type %s returned an object of type %s, which does not convert to the "
        "C++ result type %s",
        Py_TYPE(callable)->tp_name, Py_TYPE(result)->tp_name, cpp_type);
  }
  raise_type_error(
      "the Python callable %U returned an object of type %s, which does not convert to the C++ "
      "result type %s",
      name.get(), Py_TYPE(result)->tp_name, cpp_type);
}

// The target of a std::function made from a Python callable: one reference to it.
template <class Signature>
class python_callable;

template <class R, class... A>
class python_callable<R(A...)> {
  static_assert(!std::is_reference<R>::value && !refers_into_python<std::remove_cv_t<R>>::value,
                "the result of a Python callable is converted to a C++ value, and the Python "
                "result is released before the std::function returns: its result type cannot be a "
                "reference, a pointer or a std::string_view, nor a container, pair, tuple, "
                "optional or variant of them");

 public:
  // With the lock held.
  explicit python_callable(PyObject* callable) noexcept : callable_(Py_NewRef(callable)) {}

  python_callable(python_callable const& other) noexcept : callable_(other.callable_) {
    if (callable_ != nullptr && Py_IsInitialized()) {
      callback_lock const lock;
      Py_INCREF(callable_);
    }
  }
  python_callable(python_callable&& other) noexcept : callable_(other.callable_) {
    other.callable_ = nullptr;
  }
  python_callable& operator=(python_callable const&) = delete;  // std::function never assigns it

  // After the interpreter has ended, the reference is left: there is nobody to release it to.
  ~python_callable() {
    if (callable_ != nullptr && Py_IsInitialized()) {
      callback_lock const lock;
      Py_DECREF(callable_);
    }
  }

  R operator()(A... args) const {
    callback_lock const lock;
    try {
      api::object const result = api::object(python::detail::borrowed_ref(callable_))(args...);
      if constexpr (!std::is_void<R>::value) {
        arg_from_python<R> converted(result.ptr());
        if (!converted.convertible()) {
          raise_wrong_callable_result(callable_, result.ptr(), type_id<R>().name());
        }
        return converted();
      }
    } catch (error_already_set const&) {
      if (lock.thread_state_ends()) PyErr_WriteUnraisable(callable_);
      throw;
    }
  }

  // The callable (borrowed).
  PyObject* callable() const noexcept { return callable_; }

 private:
  PyObject* callable_;
};

}  // namespace detail

template <class R, class... A>
struct value_from_python<std::function<R(A...)>> : builds_new_value {
  explicit value_from_python(PyObject* source) noexcept : source_(source) {}

  bool convertible() const noexcept { return source_ == Py_None || PyCallable_Check(source_); }

  std::function<R(A...)> operator()() const {
    if (source_ == Py_None) return std::function<R(A...)>();
    return std::function<R(A...)>(detail::python_callable<R(A...)>(source_));
  }

  static PyTypeObject const* get_pytype() noexcept { return nullptr; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    detail::raise_type_error(
        "a Python %s does not convert to C++ type %s: it needs a callable or None",
        Py_TYPE(source)->tp_name, type_id<std::function<R(A...)>>().name());
  }

 private:
  PyObject* source_;
};

template <class R, class... A>
struct to_python_value<std::function<R(A...)>> {
  static PyObject* convert(std::function<R(A...)> const& f) {
    if (!f) return Py_NewRef(Py_None);
    if (auto const* from_python = f.template target<detail::python_callable<R(A...)>>()) {
      return Py_NewRef(from_python->callable());
    }
    try {
      return Py_NewRef(make_function(f).ptr());
    } catch (error_already_set const&) {
      return nullptr;
    }
  }
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
};

}  // namespace corvane::python::converter

namespace corvane::python {

// A std::function made from a Python callable takes the lock for each copy and destruction of
// its reference, on any thread.
template <class R, class... A>
struct safe_without_gil<std::function<R(A...)>> : std::true_type {};

}  // namespace corvane::python

#endif
