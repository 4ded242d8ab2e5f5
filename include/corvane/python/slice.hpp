// py::slice, the wrapper of a Python slice object; None (the default) is an open bound.
//
//   py::slice all;                     // slice(None, None, None), [:]
//   py::slice s(1, 10, 2);             // [1:10:2]
//   py::slice tail(-3, py::object());  // [-3:]
//   py::object middle = sequence[s];
//
// Slicing without a slice object: o.slice(start, stop) (object.hpp).
#ifndef CORVANE_PYTHON_SLICE_HPP
#define CORVANE_PYTHON_SLICE_HPP

#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/wrappers.hpp>

namespace corvane::python {

class slice : public detail::typed_wrapper<detail::slice_base> {
  using base = detail::typed_wrapper<detail::slice_base>;

 public:
  slice() : base(detail::construct_base, nullptr, nullptr, nullptr) {}
  template <class Start, class Stop>
  slice(Start const& start, Stop const& stop)
      : base(detail::construct_base, api::detail::as_object(start).ptr(),
             api::detail::as_object(stop).ptr(), nullptr) {}
  template <class Start, class Stop, class Step>
  slice(Start const& start, Stop const& stop, Step const& step)
      : base(detail::construct_base, api::detail::as_object(start).ptr(),
             api::detail::as_object(stop).ptr(), api::detail::as_object(step).ptr()) {}

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;
};

namespace detail {
template <>
struct wrapper_type<slice> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PySlice_Type; }
};
}  // namespace detail

}  // namespace corvane::python

#endif
