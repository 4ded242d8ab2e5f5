// Conversions of the standard sequences std::vector, std::array, std::list and std::deque.
// A parameter taken by value or const reference is a new container built from any Python
// iterable but a str, bytes or dict, every item converted as a parameter of the element type
// (a std::array needs exactly as many items as it has elements; a list argument that changes
// size while its items convert raises RuntimeError); a result is a new list of the elements,
// each converted as a result of the element type.
#ifndef CORVANE_PYTHON_STL_VECTOR_HPP
#define CORVANE_PYTHON_STL_VECTOR_HPP

#include <corvane/python/detail/container_conversions.hpp>
#include <corvane/python/gil.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <type_traits>
#include <vector>

namespace corvane::python::converter {

namespace detail {

template <class E, class A>
struct sequence_filling<std::vector<E, A>> : appended_items<std::vector<E, A>> {
  static void reserve(std::vector<E, A>& c, std::size_t n) { c.reserve(n); }
  // A range of aligned elements is copied by the vector's own construction (one pass, no
  // zeroing first); memory that is not aligned for E is copied bytewise.
  static void from_memory(std::vector<E, A>& c, void const* items, std::size_t n) {
    if (reinterpret_cast<std::uintptr_t>(items) % alignof(E) == 0) {
      E const* const first = static_cast<E const*>(items);
      c.assign(first, first + n);
    } else {
      c.resize(n);
      if (n != 0) std::memcpy(static_cast<void*>(c.data()), items, n * sizeof(E));
    }
  }
};
// std::vector<bool> packs its bits: it is filled item by item.
template <class A>
struct sequence_filling<std::vector<bool, A>> : appended_items<std::vector<bool, A>> {
  static void reserve(std::vector<bool, A>& c, std::size_t n) { c.reserve(n); }
};
template <class E, class A>
struct sequence_filling<std::deque<E, A>> : appended_items<std::deque<E, A>> {};
template <class E, class A>
struct sequence_filling<std::list<E, A>> : appended_items<std::list<E, A>> {};

template <class E, std::size_t N>
struct sequence_filling<std::array<E, N>> {
  static_assert(std::is_default_constructible<E>::value,
                "a std::array parameter is built from Python with default-constructed elements "
                "that are then assigned: its element type needs a default constructor");
  static constexpr Py_ssize_t fixed_size = static_cast<Py_ssize_t>(N);
  static constexpr bool sequences_only = false;
  static PyTypeObject const* pytype() noexcept { return &PyList_Type; }
  static void reserve(std::array<E, N>&, std::size_t) noexcept {}
  template <class V>
  static void put(std::array<E, N>& c, std::size_t i, V&& value) {
    c[i] = std::forward<V>(value);
  }
  // Stage 1 took a buffer of exactly N items.
  static void from_memory(std::array<E, N>& c, void const* items, std::size_t) noexcept {
    if constexpr (N != 0) std::memcpy(static_cast<void*>(c.data()), items, N * sizeof(E));
  }
};

// The Python list a sequence result becomes.
template <class Container>
struct list_to_python {
  static PyObject* convert(Container const& c) { return list_of(c); }
  static PyTypeObject const* get_pytype() noexcept { return &PyList_Type; }
};

}  // namespace detail

template <class E, class A>
struct value_from_python<std::vector<E, A>> : detail::sequence_from_python<std::vector<E, A>> {
  using detail::sequence_from_python<std::vector<E, A>>::sequence_from_python;
};
template <class E, std::size_t N>
struct value_from_python<std::array<E, N>> : detail::sequence_from_python<std::array<E, N>> {
  using detail::sequence_from_python<std::array<E, N>>::sequence_from_python;
};
template <class E, class A>
struct value_from_python<std::list<E, A>> : detail::sequence_from_python<std::list<E, A>> {
  using detail::sequence_from_python<std::list<E, A>>::sequence_from_python;
};
template <class E, class A>
struct value_from_python<std::deque<E, A>> : detail::sequence_from_python<std::deque<E, A>> {
  using detail::sequence_from_python<std::deque<E, A>>::sequence_from_python;
};

template <class E, class A>
struct refers_into_python<std::vector<E, A>> : refers_into_python<E> {};
template <class E, std::size_t N>
struct refers_into_python<std::array<E, N>> : refers_into_python<E> {};
template <class E, class A>
struct refers_into_python<std::list<E, A>> : refers_into_python<E> {};
template <class E, class A>
struct refers_into_python<std::deque<E, A>> : refers_into_python<E> {};

template <class E, class A>
struct to_python_value<std::vector<E, A>> : detail::list_to_python<std::vector<E, A>> {};
template <class E, std::size_t N>
struct to_python_value<std::array<E, N>> : detail::list_to_python<std::array<E, N>> {};
template <class E, class A>
struct to_python_value<std::list<E, A>> : detail::list_to_python<std::list<E, A>> {};
template <class E, class A>
struct to_python_value<std::deque<E, A>> : detail::list_to_python<std::deque<E, A>> {};

}  // namespace corvane::python::converter

namespace corvane::python {

// Taken by value without the interpreter lock when the elements may be (see gil.hpp).
template <class E, class A>
struct safe_without_gil<std::vector<E, A>> : safe_without_gil<E> {};
template <class E, std::size_t N>
struct safe_without_gil<std::array<E, N>> : safe_without_gil<E> {};
template <class E, class A>
struct safe_without_gil<std::list<E, A>> : safe_without_gil<E> {};
template <class E, class A>
struct safe_without_gil<std::deque<E, A>> : safe_without_gil<E> {};

}  // namespace corvane::python

#endif
