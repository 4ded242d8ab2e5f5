// py::long_, the wrapper of a Python int (the name of C++'s `long` is taken).
//
//   py::long_ zero;                    // int(), 0
//   py::long_ n(42);
//   py::long_ parsed("ff", 16);        // int("ff", 16), 255
#ifndef CORVANE_PYTHON_LONG_HPP
#define CORVANE_PYTHON_LONG_HPP

#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/wrappers.hpp>

namespace corvane::python {

class long_ : public detail::typed_wrapper<detail::long_base> {
  using base = detail::typed_wrapper<detail::long_base>;

 public:
  long_() {}
  // int(rhs): a number, or the text of one.
  template <class T>
  explicit long_(T const& rhs) : base(detail::construct_base, api::detail::as_object(rhs)) {}
  // int(rhs, base): text in the given base.
  template <class T, class U>
  long_(T const& rhs, U const& number_base)
      : base(detail::construct_base, api::detail::as_object(rhs),
             api::detail::as_object(number_base)) {}

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;
};

namespace detail {
template <>
struct wrapper_type<long_> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyLong_Type; }
};
}  // namespace detail

}  // namespace corvane::python

#endif
