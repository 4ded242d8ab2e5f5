// Parameters that stand for instances of exposed classes, with their conversions:
//   init_self<T>              the instance an __init__ of T's class builds (only an instance of
//                             that class, or of a subclass, is accepted)
//   back_reference<T&>        an existing T together with the Python object that holds it
//   std::shared_ptr<T>        the held T, shared: the shared pointer keeps the Python object
//                             alive, and converting it back to Python gives that object again
// Included at the end of arg_from_python.hpp, whose conversions these extend.
#ifndef CORVANE_PYTHON_DETAIL_CLASS_PARAMETERS_HPP
#define CORVANE_PYTHON_DETAIL_CLASS_PARAMETERS_HPP

#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/registry.hpp>

#include <memory>
#include <type_traits>

namespace corvane::python::detail {

template <class T>
struct init_self {
  PyObject* instance;
};

template <class T>
struct back_reference;

template <class T>
struct back_reference<T&> {
  PyObject* source() const noexcept { return source_; }
  T& get() const noexcept { return object_; }

  PyObject* source_;
  T& object_;
};

template <class T>
struct named_parameter<init_self<T>> {
  using type = T;
};
template <class T>
struct named_parameter<back_reference<T&>> {
  using type = T&;
};

}  // namespace corvane::python::detail

namespace corvane::python::converter {

namespace detail {

template <class T>
PyTypeObject const* class_pytype() {
  return registered<T>::converters.class_object;
}

template <class T>
struct is_shared_ptr_parameter : std::false_type {};
template <class T>
struct is_shared_ptr_parameter<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct is_shared_ptr_parameter<std::shared_ptr<T> const&> : std::true_type {};

}  // namespace detail

template <class T>
struct arg_from_python<python::detail::init_self<T>> {
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() { return detail::class_pytype<T>(); }

  explicit arg_from_python(PyObject* source) noexcept : source_(source) {}

  // Writing a holder into an object of another layout would overwrite foreign memory.
  bool convertible() const noexcept {
    PyTypeObject* const cls = registered<T>::converters.class_object;
    return cls != nullptr && PyObject_TypeCheck(source_, cls);
  }
  python::detail::init_self<T> operator()() const noexcept { return {source_}; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    PyErr_Format(PyExc_TypeError, "__init__ needs an instance of %s, not %.200s",
                 registered<T>::converters.type.name(), Py_TYPE(source)->tp_name);
    throw_error_already_set();
  }

 private:
  PyObject* source_;
};

template <class T>
struct arg_from_python<python::detail::back_reference<T&>> {
  static constexpr bool is_lvalue = true;
  static PyTypeObject const* get_pytype() { return detail::class_pytype<std::remove_cv_t<T>>(); }

  explicit arg_from_python(PyObject* source)
      : source_(source),
        object_(get_lvalue_from_python(source, registered<std::remove_cv_t<T>>::converters)) {
    if (object_ == nullptr) detail::forget_declined_check();
  }

  bool convertible() const noexcept { return object_ != nullptr; }
  python::detail::back_reference<T&> operator()() const noexcept {
    return {source_, *static_cast<T*>(object_)};
  }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    throw_no_reference_from_python(source, registered<std::remove_cv_t<T>>::converters);
  }

 private:
  PyObject* source_;
  void* object_;
};

// std::shared_ptr<T> (or a const reference to one). None is an empty pointer. An object that
// holds a T gives a pointer that keeps the object alive; anything else goes to the converters
// registered for std::shared_ptr<T>.
template <class P>
struct arg_from_python<P, std::enable_if_t<detail::is_shared_ptr_parameter<P>::value>> {
  using pointer = std::remove_cv_t<std::remove_reference_t<P>>;
  using element = typename pointer::element_type;
  using value_type = std::remove_cv_t<element>;
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() { return detail::class_pytype<value_type>(); }

  explicit arg_from_python(PyObject* source)
      : source_(source),
        object_(source == Py_None
                    ? nullptr
                    : get_lvalue_from_python(source, registered<value_type>::converters)),
        others_(rvalue_from_python_stage1_data{nullptr, nullptr}) {
    if (source == Py_None || object_ != nullptr) return;
    detail::forget_declined_check();
    static_cast<rvalue_from_python_stage1_data&>(others_) =
        rvalue_from_python_stage1(source, registered<pointer>::converters);
    if (others_.accepted == nullptr) detail::forget_declined_check();
  }

  bool convertible() const noexcept {
    return source_ == Py_None || object_ != nullptr || others_.accepted != nullptr;
  }

  pointer operator()() {
    if (source_ == Py_None) return pointer();
    if (object_ != nullptr) {
      // The control block owns a reference to the Python object, not the T: the object's
      // holder keeps the T for as long as the object lives.
      std::shared_ptr<void> keeper(nullptr,
                                   shared_ptr_deleter(handle<>(python::borrowed(source_))));
      return pointer(keeper, static_cast<element*>(object_));
    }
    return others_.value(source_, registered<pointer>::converters);
  }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    rvalue_from_python_stage1_data nothing{nullptr, nullptr};
    rvalue_from_python_stage2(source, nothing, registered<pointer>::converters);
    throw_error_already_set();
  }

 private:
  PyObject* source_;
  void* object_;
  rvalue_from_python_data<pointer> others_;
};

}  // namespace corvane::python::converter

#endif
