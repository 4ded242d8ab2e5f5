// Python's print from C++: py::print(values...) converts each value as py::object(value) does and
// calls the interpreter's built-in print with them, so that the text goes where Python code's
// print sends it (sys.stdout, as it is at the call). Keywords of print are given as arg(...)
// values among the others:
//
//   py::print("total", 3, py::arg("sep") = ": ");           // total: 3
//   py::print("no newline", py::arg("end") = "");
#ifndef CORVANE_PYTHON_PRINT_HPP
#define CORVANE_PYTHON_PRINT_HPP

#include <corvane/python/def.hpp>
#include <corvane/python/dict.hpp>
#include <corvane/python/list.hpp>
#include <corvane/python/object.hpp>

#include <type_traits>

namespace corvane::python {

namespace detail {

// Calls the built-in print with the items of `values` and the keyword arguments `keywords`.
CORVANE_PYTHON_DECL void print_values(list const& values, dict const& keywords);
// Puts arg(name) = value into `keywords`; raises the error of a value that did not convert, and
// std::invalid_argument for an arg without a value.
CORVANE_PYTHON_DECL void add_print_keyword(dict& keywords, keyword const& named);

template <class T>
void add_print_item(list& values, dict& keywords, T const& item) {
  if constexpr (std::is_same<T, arg>::value) {
    add_print_keyword(keywords, item.keyword());
  } else {
    values.append(item);
  }
}

}  // namespace detail

template <class... Values>
void print(Values const&... items) {
  list values;
  dict keywords;
  (detail::add_print_item(values, keywords, items), ...);
  detail::print_values(values, keywords);
}

}  // namespace corvane::python

#endif
