// py::tuple, the wrapper of a Python tuple, and py::make_tuple, which builds one from C++
// values.
//
//   py::tuple t = py::make_tuple(1, "two", 3.0);
//   py::tuple keys(d);          // tuple(d): the keys of a dict
#ifndef CORVANE_PYTHON_TUPLE_HPP
#define CORVANE_PYTHON_TUPLE_HPP

#include <corvane/python/wrappers.hpp>

#include <cstddef>

namespace corvane::python {

class tuple : public detail::tuple_base {
  using base = detail::tuple_base;

 public:
  tuple() {}
  // tuple(sequence): a new tuple of the items of any iterable.
  template <class T>
  explicit tuple(T const& sequence) : base(api::detail::as_object(sequence)) {}

  // Adopt a reference to any object: py::borrowed(p) or one of the reference tags (null in
  // py::borrowed or a new reference throws error_already_set).
  explicit tuple(borrowed_t<PyObject> p)
      : base(detail::borrowed_ref(detail::expect_non_null(p.ptr))) {}
  explicit tuple(detail::borrowed_reference p) : base(p) {}
  explicit tuple(detail::new_reference p) : base(p) {}
  explicit tuple(detail::new_non_null_reference p) : base(p) {}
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
