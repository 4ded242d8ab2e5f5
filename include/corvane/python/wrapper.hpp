// Python overrides of C++ virtual functions. A wrapper class derives from the exposed class and
// from wrapper<Base>; each of its virtuals asks get_override whether the Python object that
// owns it redefines the method, and calls that instead of the C++ default:
//
//   struct ShapeWrap : Shape, py::wrapper<Shape> {
//     double area() const override {
//       if (py::override f = this->get_override("area")) return f();
//       return Shape::area();
//     }
//     double default_area() const { return Shape::area(); }
//   };
//   py::class_<ShapeWrap, py::noncopyable>("Shape")
//       .def("area", &Shape::area, &ShapeWrap::default_area);
#ifndef CORVANE_PYTHON_WRAPPER_HPP
#define CORVANE_PYTHON_WRAPPER_HPP

#include <corvane/python/converter.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/registry.hpp>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace corvane::python {

class override;

namespace detail {

class CORVANE_PYTHON_DECL wrapper_base {
 public:
  wrapper_base& operator=(wrapper_base const& other);
  wrapper_base& operator=(wrapper_base&& other);

  // Records the Python instance that holds this object; no reference is taken (the instance
  // owns the object, not the other way round). Called when Python creates the object.
  friend void set_wrapper_owner(wrapper_base& wrapper, PyObject* owner) noexcept {
    wrapper.owner = owner;
  }
  friend PyObject* wrapper_owner(wrapper_base const& wrapper) noexcept { return wrapper.owner; }
  // The instance `instance` is going away while the object may live on (C++ shares it, through
  // a std::shared_ptr of its own): if it was the owner, the object has no Python owner from now
  // on, and its virtuals run their C++ implementations. Called when the holder that `instance`
  // keeps the object in is destroyed, with the interpreter lock held.
  friend void forget_wrapper_owner(wrapper_base& wrapper, PyObject* instance) noexcept {
    if (wrapper.owner == instance) wrapper.owner = nullptr;
  }

 protected:
  wrapper_base() noexcept;
  wrapper_base(wrapper_base const& other) noexcept;
  ~wrapper_base();

  // The owner's attribute `name` when it is not `class_object`'s own function bound to the
  // owner: a method redefined in Python, or anything assigned on the instance. Otherwise, and
  // when there is no owner (C++ made the object, or its instance is gone), an override holding
  // None. Never raises, and leaves no Python error. Needs the interpreter lock.
  override get_override(char const* name, PyTypeObject* class_object) const;

 private:
  PyObject* owner;
};

// Keeps the bound method `method`, which an override is about to release, for the next
// override to use again, when nothing else refers to it; the override's reference then goes
// to the kept one. Needs the interpreter lock.
CORVANE_PYTHON_DECL void keep_spare_method(PyObject* method) noexcept;

void set_wrapper_owner(wrapper_base& wrapper, PyObject* owner) noexcept;
PyObject* wrapper_owner(wrapper_base const& wrapper) noexcept;
void forget_wrapper_owner(wrapper_base& wrapper, PyObject* instance) noexcept;

// What a Python override returned, converted to the C++ result the virtual needs.
class CORVANE_PYTHON_DECL override_result {
 public:
  override_result(api::object result, api::object method)
      : result_(std::move(result)), method_(std::move(method)) {}

  template <class R>
  operator R() const {  // NOLINT: converts to the virtual's result type
    if constexpr (std::is_void<R>::value) {
      return;
    } else {
      extract<R> converted(result_);
      if (!converted.check()) raise_wrong_result(type_id<R>().name());
      return converted();
    }
  }

 private:
  [[noreturn]] void raise_wrong_result(char const* cpp_type) const;

  api::object result_;
  api::object method_;
};

}  // namespace detail

// A Python override, or None; true exactly when there is one. Calling it calls the Python
// method with the arguments converted to Python; its Python error passes to the C++ caller as
// error_already_set.
class CORVANE_PYTHON_DECL override : public api::object {
 public:
  explicit override(handle<> const& method);

  override(override const&) = default;
  override& operator=(override const&) = default;
  ~override() {
    if (Py_TYPE(ptr()) == &PyMethod_Type) detail::keep_spare_method(ptr());
  }

  explicit operator bool() const noexcept { return !is_none(); }

  template <class... Args>
  detail::override_result operator()(Args const&... args) const {
    return detail::override_result(call(args...), *this);
  }

 private:
  // A bound method is called as its function with the instance in front, which is what the
  // method itself would do.
  template <class... Args>
  api::object call(Args const&... args) const {
    PyObject* const held = ptr();
    if (Py_TYPE(held) != &PyMethod_Type) return api::object::operator()(args...);
    // The instance is the method's, which this override holds; the slot in front lets the
    // callee prepend another argument without copying.
    constexpr std::size_t count = sizeof...(Args) + 1;
    PyObject* raw[count + 1] = {nullptr, PyMethod_GET_SELF(held)};
    if constexpr (sizeof...(Args) == 0) {
      return api::object(python::detail::new_ref(PyObject_Vectorcall(
          PyMethod_GET_FUNCTION(held), raw + 1, count | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
    } else {
      api::object const converted[] = {api::object(api::detail::as_object(args))...};
      for (std::size_t i = 0; i < sizeof...(Args); ++i) raw[i + 2] = converted[i].ptr();
      return api::object(python::detail::new_ref(PyObject_Vectorcall(
          PyMethod_GET_FUNCTION(held), raw + 1, count | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
    }
  }
};

// The base of wrapper classes for the exposed class T.
template <class T>
class wrapper : public detail::wrapper_base {
 protected:
  // The override of `name` by the Python object that owns this object, or None.
  override get_override(char const* name) const {
    return wrapper_base::get_override(name, converter::registered<T>::converters.class_object);
  }
};

}  // namespace corvane::python

#endif
