// The class api::object: a never-null owner of one reference to any Python value. Its
// members that need the object protocol (attribute and item proxies, calls) are defined in
// object.hpp, which is what users include.
#ifndef CORVANE_PYTHON_DETAIL_OBJECT_CORE_HPP
#define CORVANE_PYTHON_DETAIL_OBJECT_CORE_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/handle.hpp>

#include <type_traits>

namespace corvane::python {

namespace detail {
// The items of an object as the positional arguments of a call (*o), and its mapping as the
// keyword arguments (**o); object.hpp defines them.
class args_proxy;
class kwds_proxy;
}  // namespace detail

namespace converter {
// How a C++ value of type T becomes a new Python reference (null with an error set on
// failure). Built-in types are specialised in builtin_to_python.hpp.
template <class T, class Enable = void>
struct to_python_value;
}  // namespace converter

namespace api {

class object;

namespace detail {
// Base of the attribute and item proxies, so that templates can tell them from plain values.
struct proxy_tag {};
}  // namespace detail

template <class T>
struct is_object_like
    : std::integral_constant<bool, std::is_base_of<object, T>::value ||
                                       std::is_base_of<detail::proxy_tag, T>::value> {};

template <class T>
struct is_convertible_value
    : std::integral_constant<
          bool, !is_object_like<T>::value &&
                    !std::is_same<T, python::detail::borrowed_reference_t*>::value &&
                    !std::is_same<T, python::detail::new_reference_t*>::value &&
                    !std::is_same<T, python::detail::new_non_null_reference_t*>::value &&
                    !std::is_same<T, PyObject*>::value> {};

// A pointer to an object of a class, whose owner its type does not name (C strings and
// PyObject* have rules of their own).
template <class T>
struct is_unowned_pointer
    : std::integral_constant<bool, std::is_pointer<T>::value &&
                                       std::is_class<std::remove_pointer_t<T>>::value &&
                                       !std::is_same<T, PyObject*>::value> {};

template <class Policies>
class proxy;
struct attribute_policies;
struct object_attribute_policies;
struct item_policies;
struct slice_policies;

using attribute_proxy = proxy<attribute_policies>;
using object_attribute_proxy = proxy<object_attribute_policies>;
using item_proxy = proxy<item_policies>;
using slice_proxy = proxy<slice_policies>;

class object {
 public:
  object() noexcept : ptr_(Py_None) { Py_INCREF(ptr_); }

  explicit object(handle<> const& h) : ptr_(python::detail::expect_non_null(h.get())) {
    Py_INCREF(ptr_);
  }

  explicit object(python::detail::borrowed_reference p) noexcept
      : ptr_(reinterpret_cast<PyObject*>(p)) {
    Py_INCREF(ptr_);
  }

  explicit object(python::detail::new_reference p)
      : ptr_(python::detail::expect_non_null(reinterpret_cast<PyObject*>(p))) {}

  explicit object(python::detail::new_non_null_reference p) noexcept
      : ptr_(reinterpret_cast<PyObject*>(p)) {}

  explicit object(borrowed_t<PyObject> p) : ptr_(python::detail::expect_non_null(p.ptr)) {
    Py_INCREF(ptr_);
  }

  // Converts a C++ value with its to-Python conversion, the one a result of its type gets: a
  // copy of an object of an exposed class, an instance sharing what a std::shared_ptr points
  // to (or the instance it came from).
  template <class T, class D = std::decay_t<T>,
            class = std::enable_if_t<is_convertible_value<D>::value>>
  explicit object(T const& value)
      : ptr_(python::detail::expect_non_null(converter::to_python_value<D>::convert(value))) {
    static_assert(!is_unowned_pointer<D>::value,
                  "a pointer does not say who owns the object it points to: make the object of "
                  "*p (a copy), of a std::unique_ptr (Python takes it over) or of a "
                  "std::shared_ptr (shared); a bound function returns a pointer with a call "
                  "policy");
  }

  // A value that can only be moved (a std::unique_ptr, whose object a new instance takes over).
  template <class T, class = std::enable_if_t<!std::is_reference<T>::value &&
                                              is_convertible_value<T>::value &&
                                              !std::is_copy_constructible<T>::value>>
  explicit object(T&& value)
      : ptr_(python::detail::expect_non_null(
            converter::to_python_value<std::remove_cv_t<T>>::convert(std::move(value)))) {}

  template <class Policies>
  object(proxy<Policies> const& p);  // NOLINT: a proxy reads as the value it names

  // Both copy and move take a reference of their own; the source keeps its object.
  object(object const& other) noexcept : ptr_(other.ptr_) { Py_INCREF(ptr_); }
  object(object&& other) noexcept : ptr_(other.ptr_) { Py_INCREF(ptr_); }

  object& operator=(object const& other) noexcept {
    assign(other.ptr_);
    return *this;
  }
  object& operator=(object&& other) noexcept {
    assign(other.ptr_);
    return *this;
  }

  ~object() { Py_DECREF(ptr_); }

  PyObject* ptr() const noexcept { return ptr_; }
  bool is_none() const noexcept { return ptr_ == Py_None; }

  // Python truth; a failing __bool__ throws error_already_set.
  explicit operator bool() const;
  bool operator!() const { return !static_cast<bool>(*this); }

  attribute_proxy attr(char const* name) const;
  object_attribute_proxy attr(object const& name) const;

  template <class Key>
  item_proxy operator[](Key const& key) const;

  // o.slice(start, stop) names o[start:stop]; None (or a null handle<>) is an open end.
  template <class Start, class Stop>
  slice_proxy slice(Start const& start, Stop const& stop) const;

  template <class... Args>
  object operator()(Args const&... args) const;
  // o(*args), o(*args, **kwds): a call with unpacked arguments.
  object operator()(python::detail::args_proxy const& args) const;
  object operator()(python::detail::args_proxy const& args,
                    python::detail::kwds_proxy const& kwds) const;

  // *o: o's items as positional arguments; **o: o's mapping as keyword arguments.
  python::detail::args_proxy operator*() const;

 private:
  void assign(PyObject* p) noexcept {
    Py_INCREF(p);
    PyObject* old = ptr_;
    ptr_ = p;
    Py_DECREF(old);
  }

  PyObject* ptr_;
};

}  // namespace api

using api::object;

}  // namespace corvane::python

#endif
