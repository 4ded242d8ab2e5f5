// Conversions of std::set and std::unordered_set. A parameter taken by value or const
// reference is a new set built from a set, a frozenset or any other iterable but a str, bytes
// or dict, every item converted as a parameter of the element type (items that are equal in
// C++ collapse into one); a result is a new Python set of the elements, each converted as a
// result of the element type (and so hashable in Python, or the conversion raises TypeError).
#ifndef CORVANE_PYTHON_STL_SET_HPP
#define CORVANE_PYTHON_STL_SET_HPP

#include <corvane/python/detail/container_conversions.hpp>
#include <corvane/python/gil.hpp>

#include <cstddef>
#include <set>
#include <unordered_set>

namespace corvane::python::converter {

namespace detail {

template <class K, class C, class A>
struct sequence_filling<std::set<K, C, A>> : inserted_items<std::set<K, C, A>> {};
template <class K, class H, class E, class A>
struct sequence_filling<std::unordered_set<K, H, E, A>>
    : inserted_items<std::unordered_set<K, H, E, A>> {
  static void reserve(std::unordered_set<K, H, E, A>& c, std::size_t n) { c.reserve(n); }
};

// The Python set a set result becomes.
template <class Container>
struct set_to_python {
  static PyObject* convert(Container const& c) { return set_of(c); }
  static PyTypeObject const* get_pytype() noexcept { return &PySet_Type; }
};

}  // namespace detail

template <class K, class C, class A>
struct value_from_python<std::set<K, C, A>> : detail::sequence_from_python<std::set<K, C, A>> {
  using detail::sequence_from_python<std::set<K, C, A>>::sequence_from_python;
};
template <class K, class H, class E, class A>
struct value_from_python<std::unordered_set<K, H, E, A>>
    : detail::sequence_from_python<std::unordered_set<K, H, E, A>> {
  using detail::sequence_from_python<std::unordered_set<K, H, E, A>>::sequence_from_python;
};

template <class K, class C, class A>
struct refers_into_python<std::set<K, C, A>> : refers_into_python<K> {};
template <class K, class H, class E, class A>
struct refers_into_python<std::unordered_set<K, H, E, A>> : refers_into_python<K> {};

template <class K, class C, class A>
struct to_python_value<std::set<K, C, A>> : detail::set_to_python<std::set<K, C, A>> {};
template <class K, class H, class E, class A>
struct to_python_value<std::unordered_set<K, H, E, A>>
    : detail::set_to_python<std::unordered_set<K, H, E, A>> {};

}  // namespace corvane::python::converter

namespace corvane::python {

// Taken by value without the interpreter lock when the elements may be (see gil.hpp).
template <class K, class C, class A>
struct safe_without_gil<std::set<K, C, A>> : safe_without_gil<K> {};
template <class K, class H, class E, class A>
struct safe_without_gil<std::unordered_set<K, H, E, A>> : safe_without_gil<K> {};

}  // namespace corvane::python

#endif
