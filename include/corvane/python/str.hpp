// py::str, the wrapper of a Python text string: built from UTF-8 text or from any object
// (Python's str(o)), with the methods of Python's str taking C++ values or objects, which are
// converted as object(value) converts them.
//
//   py::str s("Hello, world");
//   py::list words = s.split(", ");
//   bool greeting = s.startswith("Hello");
//   py::str shout = s.upper();
#ifndef CORVANE_PYTHON_STR_HPP
#define CORVANE_PYTHON_STR_HPP

#include <corvane/python/list.hpp>
#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/wrappers.hpp>

#include <cstddef>
#include <string>
#include <type_traits>

// A method of str_base, with the same name taking C++ values too.
#define CORVANE_PYTHON_STR_METHOD(result, name)         \
  using base::name;                                     \
  template <class... A>                                 \
  result name(A const&... args) const {                 \
    return base::name(api::detail::as_object(args)...); \
  }

namespace corvane::python {

class str : public detail::typed_wrapper<detail::str_base> {
  using base = detail::typed_wrapper<detail::str_base>;

  template <class T>
  using is_text = std::integral_constant<bool, std::is_convertible<T, char const*>::value ||
                                                   std::is_same<T, std::string>::value>;

 public:
  str() {}                                                 // ""
  str(char const* s) : base(detail::construct_base, s) {}  // NOLINT: text reads as a str; UTF-8
  str(std::string const& s)
      : base(detail::construct_base, s.data(), s.size()) {}  // NOLINT: as above
  str(char const* begin, char const* end) : base(detail::construct_base, begin, end) {}
  str(char const* s, std::size_t length) : base(detail::construct_base, s, length) {}
  // str(o): Python's text of any object.
  template <class T, class = std::enable_if_t<!is_text<T>::value>>
  explicit str(T const& other) : base(detail::construct_base, api::detail::as_object(other)) {}

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;

  CORVANE_PYTHON_STR_METHOD(str, capitalize)
  CORVANE_PYTHON_STR_METHOD(str, center)
  CORVANE_PYTHON_STR_METHOD(long, count)
  CORVANE_PYTHON_STR_METHOD(object, encode)
  CORVANE_PYTHON_STR_METHOD(bool, endswith)
  CORVANE_PYTHON_STR_METHOD(str, expandtabs)
  CORVANE_PYTHON_STR_METHOD(long, find)
  CORVANE_PYTHON_STR_METHOD(long, index)
  CORVANE_PYTHON_STR_METHOD(str, join)
  CORVANE_PYTHON_STR_METHOD(str, ljust)
  CORVANE_PYTHON_STR_METHOD(str, replace)
  CORVANE_PYTHON_STR_METHOD(long, rfind)
  CORVANE_PYTHON_STR_METHOD(long, rindex)
  CORVANE_PYTHON_STR_METHOD(str, rjust)
  CORVANE_PYTHON_STR_METHOD(list, split)
  CORVANE_PYTHON_STR_METHOD(list, splitlines)
  CORVANE_PYTHON_STR_METHOD(bool, startswith)
  CORVANE_PYTHON_STR_METHOD(str, translate)
  // The methods without arguments need no conversion: base's own.
};

namespace detail {
template <>
struct wrapper_type<str> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyUnicode_Type; }
};
}  // namespace detail

}  // namespace corvane::python

#undef CORVANE_PYTHON_STR_METHOD

#endif
