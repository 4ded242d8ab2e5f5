// api::object with its whole protocol: attribute and item proxies, calling with C++
// arguments, truth testing and printing. The free protocol functions are in
// object_protocol.hpp; to-Python conversion of C++ arguments in builtin_to_python.hpp.
#ifndef CORVANE_PYTHON_OBJECT_HPP
#define CORVANE_PYTHON_OBJECT_HPP

#include <corvane/python/detail/builtin_to_python.hpp>
#include <corvane/python/object_core.hpp>
#include <corvane/python/object_protocol.hpp>

#include <cstddef>
#include <iosfwd>

namespace corvane::python::api {

namespace detail {
// The argument as an object: objects and proxies as they are, C++ values converted.
inline object const& as_object(object const& o) noexcept { return o; }
template <class T>
inline object as_object(T const& value) {
  return object(value);
}
}  // namespace detail

struct attribute_policies {
  using key_type = char const*;
  static object get(object const& t, char const* k) { return getattr(t, k); }
  static void set(object const& t, char const* k, object const& v) { setattr(t, k, v); }
  static void del(object const& t, char const* k) { delattr(t, k); }
};

struct object_attribute_policies {
  using key_type = object;
  static object get(object const& t, object const& k) { return getattr(t, k); }
  static void set(object const& t, object const& k, object const& v) { setattr(t, k, v); }
  static void del(object const& t, object const& k) { delattr(t, k); }
};

struct item_policies {
  using key_type = object;
  static object get(object const& t, object const& k) { return getitem(t, k); }
  static void set(object const& t, object const& k, object const& v) { setitem(t, k, v); }
  static void del(object const& t, object const& k) { delitem(t, k); }
};

// Names target.key (an attribute or an item): reading converts to the value, assigning
// stores into the target.
template <class Policies>
class proxy : public detail::proxy_tag {
 public:
  using key_type = typename Policies::key_type;

  proxy(object const& target, key_type const& key) : target_(target), key_(key) {}

  object get() const { return Policies::get(target_, key_); }

  proxy const& operator=(proxy const& other) const {
    Policies::set(target_, key_, other.get());
    return *this;
  }
  template <class T>
  proxy const& operator=(T const& value) const {
    Policies::set(target_, key_, detail::as_object(value));
    return *this;
  }

  void del() const { Policies::del(target_, key_); }

  explicit operator bool() const { return static_cast<bool>(get()); }

  attribute_proxy attr(char const* name) const { return get().attr(name); }
  template <class Key>
  item_proxy operator[](Key const& key) const;
  template <class... Args>
  object operator()(Args const&... args) const {
    return get()(args...);
  }

 private:
  object target_;
  key_type key_;
};

template <class Policies>
inline object::object(proxy<Policies> const& p) : object(p.get()) {}

inline object::operator bool() const {
  int truth = PyObject_IsTrue(ptr_);
  if (truth < 0) throw_error_already_set();
  return truth != 0;
}

inline attribute_proxy object::attr(char const* name) const { return attribute_proxy(*this, name); }

inline object_attribute_proxy object::attr(object const& name) const {
  return object_attribute_proxy(*this, name);
}

template <class Key>
inline item_proxy object::operator[](Key const& key) const {
  return item_proxy(*this, detail::as_object(key));
}

template <class Policies>
template <class Key>
inline item_proxy proxy<Policies>::operator[](Key const& key) const {
  return get()[key];
}

template <class... Args>
inline object object::operator()(Args const&... args) const {
  if constexpr (sizeof...(Args) == 0) {
    return object(python::detail::new_ref(PyObject_CallNoArgs(ptr_)));
  } else {
    object converted[] = {object(detail::as_object(args))...};
    // One spare slot in front lets the callee prepend `self` without copying.
    PyObject* raw[sizeof...(Args) + 1] = {nullptr};
    for (std::size_t i = 0; i < sizeof...(Args); ++i) raw[i + 1] = converted[i].ptr();
    return object(python::detail::new_ref(PyObject_Vectorcall(
        ptr_, raw + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
  }
}

// str(o) for C++ output streams.
CORVANE_PYTHON_DECL std::ostream& operator<<(std::ostream& os, object const& o);

}  // namespace corvane::python::api

namespace corvane::python {

// A tuple of the values, each converted as object(value) converts it.
template <class... Args>
object make_tuple(Args const&... args) {
  object const items[sizeof...(Args) + 1] = {object(api::detail::as_object(args))..., object()};
  object tuple(detail::new_ref(PyTuple_New(sizeof...(Args))));
  for (std::size_t i = 0; i < sizeof...(Args); ++i) {
    PyTuple_SET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(items[i].ptr()));
  }
  return tuple;
}

}  // namespace corvane::python

#endif
