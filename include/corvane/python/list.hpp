// py::list, the wrapper of a Python list: the methods of list_base (wrappers.hpp) taking C++
// values, which are converted as object(value) converts them.
//
//   py::list l;                 // []
//   l.append(3);
//   py::list copy(iterable);    // list(iterable)
//   l.insert(0, "first");
//   py::object last = l.pop();
#ifndef CORVANE_PYTHON_LIST_HPP
#define CORVANE_PYTHON_LIST_HPP

#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/wrappers.hpp>

#include <type_traits>

namespace corvane::python {

class list : public detail::typed_wrapper<detail::list_base> {
  using base = detail::typed_wrapper<detail::list_base>;

 public:
  list() {}
  // list(sequence): a new list of the items of any iterable.
  template <class T>
  explicit list(T const& sequence)
      : base(detail::construct_base, api::detail::as_object(sequence)) {}

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;

  // The hot path is inline: an exact list appends with the concrete call right here; anything
  // else goes to list_base::append (a subclass's own append).
  void append(object const& x) const {
    if (Py_IS_TYPE(ptr(), &PyList_Type)) {
      if (PyList_Append(ptr(), x.ptr()) == -1) throw_error_already_set();
    } else {
      base::append(x);
    }
  }
  template <class T>
  void append(T const& x) const {
    using value_type = std::decay_t<T>;
    if constexpr (api::is_convertible_value<value_type>::value) {
      // Held in a handle that nothing takes the address of on the exact-list path, so that the
      // item stays in a register there: the loop is the C-API loop.
      handle<> const item(converter::to_python_value<value_type>::convert(x));
      if (Py_IS_TYPE(ptr(), &PyList_Type)) {
        if (PyList_Append(ptr(), item.get()) == -1) throw_error_already_set();
      } else {
        base::append(object(item));
      }
    } else {
      append(api::detail::as_object(x));
    }
  }

  using base::count;
  template <class T>
  long long count(T const& value) const {
    return base::count(api::detail::as_object(value));
  }

  using base::extend;
  template <class T>
  void extend(T const& sequence) const {
    base::extend(api::detail::as_object(sequence));
  }

  using base::index;
  template <class T>
  long index(T const& value) const {
    return base::index(api::detail::as_object(value));
  }

  using base::insert;
  template <class T>
  void insert(long long index, T const& item) const {
    base::insert(index, api::detail::as_object(item));
  }
  template <class T>
  void insert(api::object const& index, T const& item) const {
    base::insert(index, api::detail::as_object(item));
  }

  using base::pop;

  using base::remove;
  template <class T>
  void remove(T const& value) const {
    base::remove(api::detail::as_object(value));
  }

  using base::reverse;
  using base::sort;
};

namespace detail {
template <>
struct wrapper_type<list> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyList_Type; }
};
}  // namespace detail

}  // namespace corvane::python

#endif
