// Conversions of std::variant, and of std::monostate (None both ways). A parameter taken by
// value or const reference holds the first alternative, in the order of the template
// arguments, that the argument converts to as a parameter of that type; a result is its held
// alternative, converted as a result of that alternative's type.
#ifndef CORVANE_PYTHON_STL_VARIANT_HPP
#define CORVANE_PYTHON_STL_VARIANT_HPP

#include <corvane/python/detail/container_conversions.hpp>
#include <corvane/python/gil.hpp>

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::python::converter {

template <>
struct value_from_python<std::monostate> : builds_new_value {
  explicit value_from_python(PyObject* source) noexcept : none_(source == Py_None) {}
  bool convertible() const noexcept { return none_; }
  std::monostate operator()() const noexcept { return {}; }
  static PyTypeObject const* get_pytype() noexcept { return Py_TYPE(Py_None); }
  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    detail::raise_type_error(
        "a Python %s does not convert to C++ type std::monostate: only None does",
        detail::type_name_of(source));
  }

 private:
  bool none_;
};

template <>
struct to_python_value<std::monostate> {
  static PyObject* convert(std::monostate) noexcept { return Py_NewRef(Py_None); }
  static PyTypeObject const* get_pytype() noexcept { return Py_TYPE(Py_None); }
};

template <class... A>
struct value_from_python<std::variant<A...>> : builds_new_value {
  static_assert(sizeof...(A) > 0);

  // Stage 1 of each alternative in turn, until one accepts: that one stays for stage 2.
  explicit value_from_python(PyObject* source) { choose<0>(source); }

  bool convertible() const noexcept { return chosen_.index() != 0; }

  std::variant<A...> operator()() { return build<0>(); }

  // The Python type all alternatives expect, if they expect the same; else none.
  static PyTypeObject const* get_pytype() {
    PyTypeObject const* const types[] = {arg_from_python<A>::get_pytype()...};
    for (PyTypeObject const* type : types) {
      if (type != types[0]) return nullptr;
    }
    return types[0];
  }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    detail::raise_type_error("a Python %s converts to none of the alternatives of C++ type %s",
                             detail::type_name_of(source), type_id<std::variant<A...>>().name());
  }

 private:
  template <std::size_t I>
  void choose(PyObject* source) {
    if constexpr (I < sizeof...(A)) {
      if (chosen_.template emplace<I + 1>(source).convertible()) return;
      choose<I + 1>(source);
    } else {
      chosen_.template emplace<0>();
    }
  }

  // Alternative I if it was chosen, else a later one (the last when none before it was).
  template <std::size_t I>
  std::variant<A...> build() {
    if constexpr (I + 1 < sizeof...(A)) {
      if (chosen_.index() != I + 1) return build<I + 1>();
    }
    return std::variant<A...>(std::in_place_index<I>, std::get<I + 1>(chosen_)());
  }

  // Index 0: no alternative accepts; index I + 1: alternative I, with its stage 1 done.
  std::variant<std::monostate, arg_from_python<A>...> chosen_;
};

template <class... A>
struct refers_into_python<std::variant<A...>>
    : std::integral_constant<bool, (refers_into_python<A>::value || ...)> {};

template <class... A>
struct to_python_value<std::variant<A...>> {
  static PyObject* convert(std::variant<A...> const& value) {
    if (value.valueless_by_exception()) {
      PyErr_SetString(PyExc_ValueError,
                      "a std::variant that lost its value to an exception has nothing to convert");
      return nullptr;
    }
    return std::visit(
        [](auto const& held) -> PyObject* {
          return detail::element_to_python<std::decay_t<decltype(held)>>(held);
        },
        value);
  }
  // The Python type all alternatives produce, if they produce the same; else none.
  static PyTypeObject const* get_pytype() {
    PyTypeObject const* const types[] = {python::detail::result_converter<A>::get_pytype()...};
    for (PyTypeObject const* type : types) {
      if (type != types[0]) return nullptr;
    }
    return types[0];
  }
};

}  // namespace corvane::python::converter

namespace corvane::python {

// Taken by value without the interpreter lock when the elements may be (see gil.hpp).
template <class... A>
struct safe_without_gil<std::variant<A...>>
    : std::integral_constant<bool, (safe_without_gil<A>::value && ...)> {};

}  // namespace corvane::python

#endif
