// Conversions of std::pair and std::tuple. A parameter taken by value or const reference is a
// new pair or tuple built from a tuple, a list or any other sequence of exactly as many items,
// each converted as a parameter of its element type; a result is a new Python tuple of the
// elements, each converted as a result of its type.
#ifndef CORVANE_PYTHON_STL_TUPLE_HPP
#define CORVANE_PYTHON_STL_TUPLE_HPP

#include <corvane/python/detail/container_conversions.hpp>
#include <corvane/python/gil.hpp>

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane::python::converter {

namespace detail {

template <class Tuple, class... E>
class tuple_from_python : public builds_new_value {
  static_assert(!(std::is_reference<E>::value || ...),
                "a std::pair or std::tuple of references is not built from Python: its elements "
                "would refer to values that end with the conversion");
  static constexpr Py_ssize_t size = static_cast<Py_ssize_t>(sizeof...(E));
  static constexpr bool refers = (refers_into_python<E>::value || ...);
  using indices = std::index_sequence_for<E...>;

 public:
  explicit tuple_from_python(PyObject* source) : convertible_(stage1(source, indices())) {}

  bool convertible() const noexcept { return convertible_; }

  // A list argument may have changed since stage 1 (an earlier argument's conversion may run
  // Python code): it must still have as many items, and keep them while they convert.
  Tuple operator()() {
    if constexpr (refers) items_.keep();
    if (items_.size() != size) raise_unconvertible_items(items_, indices());
    return build(indices());
  }

  static PyTypeObject const* get_pytype() noexcept { return &PyTuple_Type; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    python_items items;
    if (!iterates_elements(source) || !items.read(source, true)) {
      raise_type_error(
          "a Python %s does not convert to C++ type %s: it needs a tuple or another sequence that "
          "is not a str or bytes",
          type_name_of(source), type_id<Tuple>().name());
    }
    raise_unconvertible_items(items, indices());
  }

 private:
  // Item i converts to E (a list may have shrunk while earlier items converted).
  template <class T>
  static bool item_converts(python_items const& items, Py_ssize_t i) {
    return i < items.size() && element_converts<T>(items[i], items.hold());
  }

  template <std::size_t... I>
  bool stage1(PyObject* source, std::index_sequence<I...>) {
    return iterates_elements(source) && items_.read(source, true) && items_.size() == size &&
           (item_fits<I>() && ...);
  }

  template <std::size_t I>
  bool item_fits() const {
    auto const i = static_cast<Py_ssize_t>(I);
    return i < items_.size() && std::get<I>(conversions_).converts(items_[i], items_.hold());
  }

  // Item I converted; a list argument that changes size meanwhile raises RuntimeError.
  template <std::size_t I>
  std::tuple_element_t<I, std::tuple<E...>> item_value() const {
    auto const i = static_cast<Py_ssize_t>(I);
    std::optional<std::tuple_element_t<I, std::tuple<E...>>> value;
    auto const put = [&value](auto&& v) { value.emplace(std::forward<decltype(v)>(v)); };
    if (std::get<I>(conversions_).convert(items_[i], items_.hold(), put) == element_put::nothing) {
      raise_unconvertible_items(items_, indices());
    }
    items_.raise_if_resized(size);
    return std::move(*value);
  }

  template <std::size_t... I>
  Tuple build(std::index_sequence<I...>) const {
    return Tuple{item_value<I>()...};  // in order, braced
  }

  template <std::size_t... I>
  [[noreturn]] static void raise_unconvertible_items(python_items const& items,
                                                     std::index_sequence<I...>) {
    Py_ssize_t const n = items.size();
    if (n != size) {
      raise_type_error("%zd items do not convert to C++ type %s: it needs %zd", n,
                       type_id<Tuple>().name(), size);
    }
    Py_ssize_t bad = -1;
    char const* element_name = "";
    // The first item that does not convert, with the name of its C++ type.
    (void)((item_converts<E>(items, static_cast<Py_ssize_t>(I)) ||
            (bad = static_cast<Py_ssize_t>(I), element_name = type_id<E>().name(), false)) &&
           ...);
    raise_type_error("item %zd, a Python %s, does not convert to C++ type %s (element %zd of %s)",
                     bad, bad >= 0 && bad < items.size() ? type_name_of(items[bad]) : "object",
                     element_name, bad, type_id<Tuple>().name());
  }

  // Initialised in this order: stage 1, which sets convertible_, reads the others.
  python_items items_;
  std::tuple<element_conversion<E>...> conversions_;
  bool convertible_;
};

// A new Python tuple of the elements, or null with the error set.
template <class Tuple, class... E>
struct tuple_to_python {
  static PyObject* convert(Tuple const& value) {
    return convert(value, std::index_sequence_for<E...>());
  }
  static PyTypeObject const* get_pytype() noexcept { return &PyTuple_Type; }

 private:
  template <std::size_t... I>
  static PyObject* convert(Tuple const& value, std::index_sequence<I...>) {
    try {
      handle<> tuple(PyTuple_New(static_cast<Py_ssize_t>(sizeof...(E))));
      bool const converted =
          ((store(tuple.get(), I, element_to_python<E>(std::get<I>(value)))) && ... && true);
      return converted ? tuple.release() : nullptr;
    } catch (error_already_set const&) {
      return nullptr;
    }
  }

  static bool store(PyObject* tuple, std::size_t i, PyObject* item) noexcept {
    if (item == nullptr) return false;
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), item);
    return true;
  }
};

}  // namespace detail

template <class A, class B>
struct value_from_python<std::pair<A, B>> : detail::tuple_from_python<std::pair<A, B>, A, B> {
  using detail::tuple_from_python<std::pair<A, B>, A, B>::tuple_from_python;
};
template <class... E>
struct value_from_python<std::tuple<E...>> : detail::tuple_from_python<std::tuple<E...>, E...> {
  using detail::tuple_from_python<std::tuple<E...>, E...>::tuple_from_python;
};

template <class A, class B>
struct refers_into_python<std::pair<A, B>>
    : std::integral_constant<bool, refers_into_python<A>::value || refers_into_python<B>::value> {};
template <class... E>
struct refers_into_python<std::tuple<E...>>
    : std::integral_constant<bool, (refers_into_python<E>::value || ...)> {};

template <class A, class B>
struct to_python_value<std::pair<A, B>> : detail::tuple_to_python<std::pair<A, B>, A, B> {};
template <class... E>
struct to_python_value<std::tuple<E...>> : detail::tuple_to_python<std::tuple<E...>, E...> {};

}  // namespace corvane::python::converter

namespace corvane::python {

// Taken by value without the interpreter lock when the elements may be (see gil.hpp).
template <class A, class B>
struct safe_without_gil<std::pair<A, B>>
    : std::integral_constant<bool, safe_without_gil<A>::value && safe_without_gil<B>::value> {};
template <class... E>
struct safe_without_gil<std::tuple<E...>>
    : std::integral_constant<bool, (safe_without_gil<E>::value && ...)> {};

}  // namespace corvane::python

#endif
