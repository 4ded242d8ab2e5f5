// py::dict, the wrapper of a Python dict: the methods of dict_base (wrappers.hpp) taking C++
// values, which are converted as object(value) converts them; items through object's [].
//
//   py::dict d;                 // {}
//   d["k"] = 1;
//   py::object v = d.get("k", 0);
//   py::dict copy(mapping);     // dict(mapping)
#ifndef CORVANE_PYTHON_DICT_HPP
#define CORVANE_PYTHON_DICT_HPP

#include <corvane/python/list.hpp>
#include <corvane/python/tuple.hpp>
#include <corvane/python/wrappers.hpp>

namespace corvane::python {

class dict : public detail::dict_base {
  using base = detail::dict_base;

 public:
  dict() {}
  // dict(data): a new dict from a mapping or an iterable of pairs.
  template <class T>
  explicit dict(T const& data) : base(api::detail::as_object(data)) {}

  // Adopt a reference to any object: py::borrowed(p) or one of the reference tags (null in
  // py::borrowed or a new reference throws error_already_set); methods work on it as they do on a
  // dict subclass.
  explicit dict(borrowed_t<PyObject> p)
      : base(detail::borrowed_ref(detail::expect_non_null(p.ptr))) {}
  explicit dict(detail::borrowed_reference p) : base(p) {}
  explicit dict(detail::new_reference p) : base(p) {}
  explicit dict(detail::new_non_null_reference p) : base(p) {}

  using base::get;
  template <class K>
  object get(K const& key) const {
    return base::get(api::detail::as_object(key));
  }
  template <class K, class D>
  object get(K const& key, D const& default_) const {
    return base::get(api::detail::as_object(key), api::detail::as_object(default_));
  }

  using base::has_key;
  template <class K>
  bool has_key(K const& key) const {
    return base::has_key(api::detail::as_object(key));
  }

  using base::setdefault;
  template <class K>
  object setdefault(K const& key) const {
    return base::setdefault(api::detail::as_object(key));
  }
  template <class K, class D>
  object setdefault(K const& key, D const& default_) const {
    return base::setdefault(api::detail::as_object(key), api::detail::as_object(default_));
  }

  using base::update;
  template <class T>
  void update(T const& other) const {
    base::update(api::detail::as_object(other));
  }
};

namespace detail {
template <>
struct wrapper_type<dict> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyDict_Type; }
};
}  // namespace detail

}  // namespace corvane::python

#endif
