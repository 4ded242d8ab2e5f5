// py::tuple, the wrapper of a Python tuple, and py::make_tuple, which builds one from C++
// values.
//
//   py::tuple t = py::make_tuple(1, "two", 3.0);
//   py::tuple keys(d);          // tuple(d): the keys of a dict
#ifndef CORVANE_PYTHON_TUPLE_HPP
#define CORVANE_PYTHON_TUPLE_HPP

#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/wrappers.hpp>

#include <cstddef>

namespace corvane::python {

class tuple : public detail::typed_wrapper<detail::tuple_base> {
  using base = detail::typed_wrapper<detail::tuple_base>;

 public:
  tuple() {}
  // tuple(sequence): a new tuple of the items of any iterable.
  template <class T>
  explicit tuple(T const& sequence)
      : base(detail::construct_base, api::detail::as_object(sequence)) {}

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;
};

namespace detail {
template <>
struct wrapper_type<tuple> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyTuple_Type; }
};
}  // namespace detail

// A tuple of the values, each converted as object(value) converts it.
template <class... Args>
tuple make_tuple(Args const&... args) {
  // All converted first: a failing conversion leaves no half-filled tuple behind.
  object const items[sizeof...(Args) + 1] = {object(api::detail::as_object(args))..., object()};
  tuple result(detail::new_ref(PyTuple_New(sizeof...(Args))));
  for (std::size_t i = 0; i < sizeof...(Args); ++i) {
    PyTuple_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i), Py_NewRef(items[i].ptr()));
  }
  return result;
}

}  // namespace corvane::python

#endif
