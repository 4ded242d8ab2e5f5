// api::object with its whole protocol: attribute, item and slice proxies, calling with C++
// arguments or unpacked ones (o(*args, **kwds)), truth testing, len() and printing. The free
// protocol functions are in object_protocol.hpp; to-Python conversion of C++ arguments in
// builtin_to_python.hpp. The typed wrappers (dict, list, tuple, str, ...) have headers of their
// own.
#ifndef CORVANE_PYTHON_OBJECT_HPP
#define CORVANE_PYTHON_OBJECT_HPP

#include <corvane/python/detail/builtin_to_python.hpp>
#include <corvane/python/object_core.hpp>
#include <corvane/python/object_protocol.hpp>

#include <cstddef>
#include <iosfwd>
#include <utility>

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

// The bounds of a slice; a null one is an open end.
struct slice_policies {
  using key_type = std::pair<handle<>, handle<>>;
  static object get(object const& t, key_type const& k) { return getslice(t, k.first, k.second); }
  static void set(object const& t, key_type const& k, object const& v) {
    setslice(t, k.first, k.second, v);
  }
  static void del(object const& t, key_type const& k) { delslice(t, k.first, k.second); }
};

namespace detail {
// A slice bound: a handle<> as it is (null for an open end), anything else as an object.
inline handle<> slice_bound(handle<> const& bound) noexcept { return bound; }
template <class T>
inline handle<> slice_bound(T const& bound) {
  return handle<>(python::borrowed(as_object(bound).ptr()));
}
}  // namespace detail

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
  template <class Start, class Stop>
  slice_proxy slice(Start const& start, Stop const& stop) const {
    return get().slice(start, stop);
  }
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

template <class Start, class Stop>
inline slice_proxy object::slice(Start const& start, Stop const& stop) const {
  return slice_proxy(*this,
                     slice_proxy::key_type(detail::slice_bound(start), detail::slice_bound(stop)));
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

namespace corvane::python::detail {

// *o: the object whose items are the positional arguments of a call. It is kept as it is, so
// that **o (the kwds_proxy made from it) still has the mapping itself.
class args_proxy {
 public:
  explicit args_proxy(api::object const& items) : items_(items) {}
  api::object const& get() const noexcept { return items_; }
  kwds_proxy operator*() const;

 private:
  api::object items_;
};

// **o: the mapping whose items are the keyword arguments of a call.
class kwds_proxy {
 public:
  explicit kwds_proxy(api::object const& mapping) : mapping_(mapping) {}
  api::object const& get() const noexcept { return mapping_; }

 private:
  api::object mapping_;
};

inline kwds_proxy args_proxy::operator*() const { return kwds_proxy(items_); }

// The positional arguments as Python's f(*items) makes them: a tuple as it is, any other
// iterable as a new tuple. The C-API call takes nothing but a tuple.
inline api::object unpacked_positional(args_proxy const& args) {
  PyObject* const items = args.get().ptr();
  if (PyTuple_Check(items)) return args.get();
  return api::object(new_ref(PySequence_Tuple(items)));
}

// The keyword arguments as Python's f(**mapping) makes them: a dict as it is, any other mapping
// copied into a new dict. The C-API call takes nothing but a dict.
inline api::object unpacked_keywords(kwds_proxy const& kwds) {
  PyObject* const mapping = kwds.get().ptr();
  if (PyDict_Check(mapping)) return kwds.get();
  api::object copy(new_ref(PyDict_New()));
  if (PyDict_Merge(copy.ptr(), mapping, 1) < 0) throw_error_already_set();
  return copy;
}

}  // namespace corvane::python::detail

namespace corvane::python::api {

inline python::detail::args_proxy object::operator*() const {
  return python::detail::args_proxy(*this);
}

inline object object::operator()(python::detail::args_proxy const& args) const {
  object const positional = python::detail::unpacked_positional(args);
  return object(python::detail::new_ref(PyObject_Call(ptr_, positional.ptr(), nullptr)));
}

inline object object::operator()(python::detail::args_proxy const& args,
                                 python::detail::kwds_proxy const& kwds) const {
  object const positional = python::detail::unpacked_positional(args);
  object const keywords = python::detail::unpacked_keywords(kwds);
  return object(python::detail::new_ref(PyObject_Call(ptr_, positional.ptr(), keywords.ptr())));
}

}  // namespace corvane::python::api

namespace corvane::python {

// len(o); a failing __len__ throws error_already_set.
inline Py_ssize_t len(object const& o) {
  Py_ssize_t const size = PyObject_Length(o.ptr());
  if (size < 0) throw_error_already_set();
  return size;
}

}  // namespace corvane::python

#endif
