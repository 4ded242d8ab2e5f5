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
#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/wrappers.hpp>

namespace corvane::python {

class dict : public detail::typed_wrapper<detail::dict_base> {
  using base = detail::typed_wrapper<detail::dict_base>;

 public:
  dict() {}
  // dict(data): a new dict from a mapping or an iterable of pairs.
  template <class T>
  explicit dict(T const& data) : base(detail::construct_base, api::detail::as_object(data)) {}

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;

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
