// Python iterables seen from C++: stl_input_iterator<T> is a C++ input iterator over any Python
// iterable, giving its items converted to T (as extract<T> converts them). An iterator is also a
// range of its own (begin() is the iterator, end() the end iterator), so that it fits a
// range-for loop:
//
//   for (int x : py::stl_input_iterator<int>(numbers)) total += x;
//   py::stl_input_iterator<std::string> first(seq), end;
//   std::vector<std::string> names(first, end);
//
// Copies share the Python iterator: advancing one consumes the items for all. An exception
// raised by the iterable, or an item that does not convert, throws error_already_set. An opt-in
// header, not in the umbrella: it needs <iterator>.
#ifndef CORVANE_PYTHON_STL_ITERATOR_HPP
#define CORVANE_PYTHON_STL_ITERATOR_HPP

#include <corvane/python/converter.hpp>
#include <corvane/python/object.hpp>

#include <cstddef>
#include <iterator>
#include <utility>

namespace corvane::python {

namespace objects {

// The non-generic core: the Python iterator and the item last read from it. At its end exactly
// when no item is held.
class CORVANE_PYTHON_DECL stl_input_iterator_impl {
 public:
  // The end iterator.
  stl_input_iterator_impl();
  // Iterates `iterable` (iter(iterable), so also a sequence with only __getitem__) and reads
  // the first item.
  explicit stl_input_iterator_impl(api::object const& iterable);
  stl_input_iterator_impl(stl_input_iterator_impl const& other);
  stl_input_iterator_impl(stl_input_iterator_impl&& other);
  stl_input_iterator_impl& operator=(stl_input_iterator_impl const& other);
  stl_input_iterator_impl& operator=(stl_input_iterator_impl&& other);
  ~stl_input_iterator_impl();

  // Reads the next item; at the end of the items no item is held.
  void increment();
  // Both at their end, or both not: the Python iterators are not compared.
  bool equal(stl_input_iterator_impl const& other) const;
  // The item (null at the end).
  handle<> const& current() const;

 private:
  api::object python_iterator_;  // None for an end iterator
  handle<> current_item_;
};

}  // namespace objects

template <class ValueType>
class stl_input_iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = ValueType;
  using difference_type = std::ptrdiff_t;
  using pointer = ValueType const*;
  using reference = ValueType;

  // The end iterator.
  stl_input_iterator() {}
  explicit stl_input_iterator(object const& iterable) : impl_(iterable) {}

  // The current item, converted; an item that does not convert throws error_already_set.
  ValueType operator*() const { return extract<ValueType>(impl_.current().get())(); }

  stl_input_iterator& operator++() {
    impl_.increment();
    return *this;
  }
  // What it++ gives: the item read before, since an input iterator cannot give the old
  // position itself; *it++ is that item.
  class previous_item {
   public:
    explicit previous_item(ValueType value) : value_(std::move(value)) {}
    ValueType operator*() const { return value_; }

   private:
    ValueType value_;
  };
  previous_item operator++(int) {
    previous_item previous(**this);
    impl_.increment();
    return previous;
  }

  friend bool operator==(stl_input_iterator const& a, stl_input_iterator const& b) {
    return a.impl_.equal(b.impl_);
  }
  friend bool operator!=(stl_input_iterator const& a, stl_input_iterator const& b) {
    return !a.impl_.equal(b.impl_);
  }

  // An iterator as its own range, from where it stands to the end.
  friend stl_input_iterator begin(stl_input_iterator const& it) { return it; }
  friend stl_input_iterator end(stl_input_iterator const&) { return stl_input_iterator(); }

 private:
  objects::stl_input_iterator_impl impl_;
};

}  // namespace corvane::python

#endif
