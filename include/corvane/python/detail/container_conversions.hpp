// The machinery shared by the standard container conversions (<corvane/python/stl/...>): the
// items of a Python iterable read for a conversion, element conversions in both directions and
// the conversion of sequence-like containers (sequences and sets) from Python iterables and to
// Python lists and sets. Maps are in stl/map.hpp, pairs and tuples in stl/tuple.hpp.
//
// Elements convert as parameters of the element type do (arg_from_python<E>), and to Python as
// results of the element type do (result_converter<E>), so that containers nest and hold
// instances of exposed classes.
#ifndef CORVANE_PYTHON_DETAIL_CONTAINER_CONVERSIONS_HPP
#define CORVANE_PYTHON_DETAIL_CONTAINER_CONVERSIONS_HPP

#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/detail/result_converter.hpp>
#include <corvane/python/detail/value_from_python.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/format_descriptor.hpp>
#include <corvane/python/handle.hpp>
#include <corvane/python/type_id.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvane::python::converter::detail {

// A borrowed item, with a reference of its own while it converts when `hold` is set: the
// conversion may run Python code that drops the item from its list or dict.
class held_item {
 public:
  held_item(PyObject* item, bool hold) noexcept : item_(item), held_(hold) {
    if (hold) Py_INCREF(item);
  }
  ~held_item() {
    if (held_) Py_DECREF(item_);
  }
  held_item(held_item const&) = delete;
  held_item& operator=(held_item const&) = delete;

  PyObject* get() const noexcept { return item_; }

 private:
  PyObject* item_;
  bool held_;
};

// Does the item convert to E? Stage 1 of the element's own conversion, which leaves no error.
template <class E>
inline bool element_converts(PyObject* item, bool hold) {
  held_item const held(item, hold);
  return arg_from_python<E>(item).convertible();
}

// What element_conversion<E>::convert did with one item.
enum class element_put {
  nothing,          // the item does not convert
  by_python,        // its value is put, by a conversion that may have run Python code
  by_compiled_code  // its value is put by compiled code alone: no Python code ran
};

// The items of one container converted to its element type E, as parameters of type E are
// converted (arg_from_python<E>). Where compiled code does E's built-in conversion itself
// (arg_from_python.hpp), whether the built-in converter is first in line is asked once per
// container instead of once per item; such a conversion runs no Python code (but for a bool
// made from an int subclass, whose __bool__ may be Python), so its item needs no holding.
// Elements that are themselves built from Python (nested containers) and refer into what they
// were read from (views, pointers) keep their conversions, and so what those read, until this
// one ends. A std::string_view's conversion holds nothing the view needs (the str, which the
// container keeps, holds its text): it is not kept.
template <class E>
class element_conversion {
  static constexpr bool keeps_conversions = builds_from_python<E>::value &&
                                            refers_into_python<E>::value &&
                                            !std::is_same<E, std::string_view>::value;

 public:
  // Whether compiled code may do E's built-in conversion, running no Python code at all (a
  // bool may run an int subclass's __bool__): then a container's items that it accepts can
  // be converted in one tight loop, by builtin_rvalue<E> directly.
  static constexpr bool builtin_alone = builtin_rvalue<E>::exists && !std::is_same<E, bool>::value;

  element_conversion() noexcept : inline_(builtin_first()) {}

  // The built-in converter of E is first in line for this container: what builtin_rvalue<E>
  // accepts converts as it says.
  bool builtin_inline() const noexcept { return inline_; }

  // Stage 1 for one item.
  bool converts(PyObject* item, bool hold) const {
    if constexpr (builtin_rvalue<E>::exists) {
      if (inline_ && builtin_rvalue<E>::accepts(item)) return true;
    }
    return element_converts<E>(item, hold);
  }

  // Stage 2 for one item: put(value) with the converted item, and whether Python code may
  // have run meanwhile (and changed the container read); or nothing put, when the item does not
  // convert.
  template <class Put>
  element_put convert(PyObject* item, bool hold, Put&& put) const {
    if constexpr (builtin_rvalue<E>::exists) {
      if (inline_ && builtin_rvalue<E>::accepts(item)) {
        constexpr bool runs_python = std::is_same<E, bool>::value;  // an int subclass's __bool__
        held_item const held(item, hold && runs_python);
        put(builtin_rvalue<E>::value(item));
        return runs_python ? element_put::by_python : element_put::by_compiled_code;
      }
    }
    held_item const held(item, hold);
    auto const finish = [&put](arg_from_python<E>& converted) {
      if (!converted.convertible()) return element_put::nothing;
      put(converted());
      return element_put::by_python;
    };
    if constexpr (keeps_conversions) {
      return finish(kept_.emplace_back(item));
    } else {
      arg_from_python<E> converted(item);
      return finish(converted);
    }
  }

 private:
  static bool builtin_first() noexcept {
    if constexpr (builtin_rvalue<E>::exists) {
      rvalue_converter_link const* const builtin = builtin_link<E>::value;
      return builtin != nullptr && registered<E>::converters.rvalue_converters == builtin;
    } else {
      return false;
    }
  }

  struct nothing_kept {};

  bool inline_;
  // A deque, which never moves what it holds (conversions need not be movable); only where
  // conversions are kept, since an empty deque allocates.
  mutable std::conditional_t<keeps_conversions, std::deque<arg_from_python<E>>, nothing_kept> kept_;
};

// Text, bytes and dicts are iterable, but not sequences (or sets) of elements.
inline bool iterates_elements(PyObject* source) noexcept {
  return !PyUnicode_Check(source) && !PyBytes_Check(source) && !PyDict_Check(source);
}

// Python's own message for a list or dict whose size changed while it was being read (here: by
// the conversion of one of its items, which may run Python code).
[[noreturn]] inline void raise_changed_size(char const* kind) {
  PyErr_Format(PyExc_RuntimeError, "%s changed size during iteration", kind);
  throw_error_already_set();
}

// The items a container is built from. A list or tuple argument is read in place; any other
// iterable that can be iterated again is read once, in stage 1, into a tuple kept until the
// conversion ends. An iterator (a generator, say) cannot be looked into without being used
// up: stage 1 takes it on its shape alone, and stage 2 reads it, once (read_iterator()).
class python_items {
 public:
  // Stage 1: false for an object that gives no items (not iterable, or not a sequence when
  // only sequences will do, or its iteration raised); no Python error is left.
  bool read(PyObject* source, bool sequences_only) noexcept {
    if (PyList_CheckExact(source)) {
      items_ = source;
      list_ = source;
      return true;
    }
    if (PyTuple_CheckExact(source)) {
      items_ = source;
      return true;
    }
    if (sequences_only && !PySequence_Check(source)) return false;
    if (PyIter_Check(source)) {
      iterator_ = source;
      return true;
    }
    PyObject* const tuple = PySequence_Tuple(source);
    if (tuple == nullptr) {
      PyErr_Clear();
      return false;
    }
    owned_ = handle<>(null_ok(tuple));
    items_ = tuple;
    return true;
  }

  // The source is an iterator not read yet; the members below need it read.
  bool deferred() const noexcept { return iterator_ != nullptr; }

  // The current number of items: a list may change while its items convert.
  Py_ssize_t size() const noexcept {
    return in_place_list() ? PyList_GET_SIZE(items_) : PyTuple_GET_SIZE(items_);
  }
  // Item i (borrowed), i < size().
  PyObject* operator[](Py_ssize_t i) const noexcept {
    return in_place_list() ? PyList_GET_ITEM(items_, i) : PyTuple_GET_ITEM(items_, i);
  }
  // Items must be held while they convert: they are a list's, which may change meanwhile.
  bool hold() const noexcept { return in_place_list(); }

  // The items themselves (borrowed), size() of them, while no Python code runs: a list's
  // array moves when the list grows.
  PyObject* const* array() const noexcept { return PySequence_Fast_ITEMS(items_); }

  // Calls f(item, hold()) for every item until f returns false.
  template <class F>
  bool all(F&& f) const {
    PyObject* const items = items_;
    bool const in_place = in_place_list();
    for (Py_ssize_t i = 0; i < Py_SIZE(items); ++i) {  // a list's size may change
      if (!f(in_place ? PyList_GET_ITEM(items, i) : PyTuple_GET_ITEM(items, i), in_place)) {
        return false;
      }
    }
    return true;
  }

  // Stage 2: calls f(item, hold()) for every item; f returns whether Python code may have run.
  // A list argument that changes size meanwhile raises RuntimeError, as a dict does in Python,
  // instead of giving a container of what was left of it. (The members are read once, into
  // locals that f cannot change, and f is called in one place, so that it is inlined.)
  // The items before `from` are taken to be converted already.
  template <class F>
  void each(F&& f, Py_ssize_t from = 0) const {
    PyObject* const items = items_;
    bool const in_place = in_place_list();
    // The list argument, or a tuple, whose size does not change.
    PyObject* const watched = list_ != nullptr ? list_ : items;
    Py_ssize_t const n = Py_SIZE(items);
    Py_ssize_t i = from;
    for (; i < n; ++i) {
      if (f(in_place ? PyList_GET_ITEM(items, i) : PyTuple_GET_ITEM(items, i), in_place) &&
          Py_SIZE(watched) != n) {
        break;
      }
    }
    if (i != n) raise_changed_size("list");
  }

  // RuntimeError unless the list argument still has the n items it had when stage 2 began.
  void raise_if_resized(Py_ssize_t n) const {
    if (list_ != nullptr && PyList_GET_SIZE(list_) != n) raise_changed_size("list");
  }

  // Stage 2 of an iterator: reads it, into a tuple kept until the conversion ends (so that
  // what its items' conversions refer to, a std::string_view's text say, stays alive); its
  // error passes on as error_already_set. Then the items are read as any other source's.
  void read_iterator() {
    owned_ = handle<>(PySequence_Tuple(iterator_));
    items_ = owned_.get();
    iterator_ = nullptr;
  }

  // Stage 2, where the converted elements refer into their items (views of their text,
  // pointers to their C++ objects): every item must live until the conversion ends, and a
  // list argument may drop its items meanwhile (Python code run by a later item's conversion,
  // or by a later argument's), so it is read from a tuple of its items kept until then. The
  // list itself is still watched for changes of its size. Tuples hold their items already.
  void keep() {
    if (!in_place_list()) return;
    owned_ = handle<>(PyList_AsTuple(list_));
    items_ = owned_.get();
  }

 private:
  bool in_place_list() const noexcept { return list_ != nullptr && items_ == list_; }

  PyObject* items_ = nullptr;     // the list or tuple read: the argument's, or owned_
  PyObject* iterator_ = nullptr;  // or the argument, an iterator
  PyObject* list_ = nullptr;      // the argument, when it is a list
  handle<> owned_;
};

// The type of a source object, for messages.
inline char const* type_name_of(PyObject* source) noexcept { return Py_TYPE(source)->tp_name; }

// The first item (from 0) that does not convert to E, or -1.
template <class E>
Py_ssize_t first_unconvertible(python_items const& items) {
  Py_ssize_t index = 0;
  bool const all = items.all([&index](PyObject* item, bool hold) {
    if (!element_converts<E>(item, hold)) return false;
    ++index;
    return true;
  });
  return all ? -1 : index;
}

// How a sequence-like container is filled from its items: specialised next to the container.
//   fixed_size       -1, or the only number of items that fits (std::array)
//   sequences_only   true: only sequences (objects with an order) are read
//   pytype()         the Python type expected and produced (list, set)
//   reserve(c, n)    makes room for n items
//   put(c, i, v)     stores item i
template <class Container>
struct sequence_filling;

// Filling by emplace_back, shared by the sequences that grow.
template <class Container>
struct appended_items {
  static constexpr Py_ssize_t fixed_size = -1;
  static constexpr bool sequences_only = false;
  static PyTypeObject const* pytype() noexcept { return &PyList_Type; }
  static void reserve(Container&, std::size_t) noexcept {}
  template <class V>
  static void put(Container& c, std::size_t, V&& value) {
    c.emplace_back(std::forward<V>(value));
  }
};

// Filling by emplace, shared by the sets.
template <class Container>
struct inserted_items {
  static constexpr Py_ssize_t fixed_size = -1;
  static constexpr bool sequences_only = false;
  static PyTypeObject const* pytype() noexcept { return &PySet_Type; }
  static void reserve(Container&, std::size_t) noexcept {}
  template <class V>
  static void put(Container& c, std::size_t, V&& value) {
    c.emplace(std::forward<V>(value));
  }
};

// Whether a filling copies the items of a buffer as memory: it has
//   from_memory(c, p, n)   sets the n elements of c from the n items at p, a C++ array of the
//                          element's own representation (perhaps not aligned for it)
template <class Filling, class = void>
struct fills_from_memory : std::false_type {};
template <class Filling>
struct fills_from_memory<Filling, std::void_t<decltype(&Filling::from_memory)>> : std::true_type {};

// The buffer that stage 1 of a container's conversion found to hold the elements themselves,
// held until stage 2 copies them (or the conversion ends without it).
class held_items_buffer {
 public:
  held_items_buffer() noexcept : held_(false) {}
  ~held_items_buffer() { release(); }
  held_items_buffer(held_items_buffer const&) = delete;
  held_items_buffer& operator=(held_items_buffer const&) = delete;

  template <class E>
  bool take(PyObject* source, Py_ssize_t length) noexcept {
    held_ = python::detail::read_contiguous_items(source, view_, python::format_descriptor<E>::kind,
                                                  sizeof(E), length);
    return held_;
  }
  bool held() const noexcept { return held_; }
  void const* items() const noexcept { return view_.buf; }
  std::size_t count() const noexcept { return static_cast<std::size_t>(view_.shape[0]); }
  void release() noexcept {
    if (held_) PyBuffer_Release(&view_);
    held_ = false;
  }

 private:
  Py_buffer view_;
  bool held_;
};

// A sequence or set parameter: any iterable but text, bytes and dicts, every item of which
// converts to the element type (of a std::array: exactly as many items as it has elements).
//
// Where the elements are numbers (format_descriptor) and the container can be filled from
// memory (std::vector, std::array), an argument exporting a one-dimensional C-contiguous buffer
// whose format is exactly the element's (same kind and size, this machine's byte order) is
// copied in one go instead; any other buffer (another format, strided) goes item by item.
template <class Container>
class sequence_from_python : public builds_new_value {
  using element = typename Container::value_type;
  using filling = sequence_filling<Container>;
  static constexpr bool by_memory =
      fills_from_memory<filling>::value && python::detail::has_format_descriptor<element>::value;

 public:
  explicit sequence_from_python(PyObject* source) : convertible_(stage1(source)) {}

  bool convertible() const noexcept { return convertible_; }

  Container operator()() {
    if constexpr (by_memory) {
      if (memory_.held()) {
        Container result;
        filling::from_memory(result, memory_.items(), memory_.count());
        memory_.release();
        return result;
      }
    }
    if (items_.deferred()) items_.read_iterator();  // its items are checked only now
    if constexpr (refers_into_python<element>::value) items_.keep();
    Container result;
    Py_ssize_t const n = items_.size();
    if constexpr (filling::fixed_size >= 0) {
      if (n != filling::fixed_size) raise_unconvertible_items(items_, n);
    }
    filling::reserve(result, static_cast<std::size_t>(n));
    std::size_t index = 0;
    if constexpr (element_conversion<element>::builtin_alone) {
      // Items the built-in conversion takes, in one loop over the item array (see
      // put_builtin_items); at the first other item the loop below goes on from there.
      if (conversion_.builtin_inline()) {
        index = put_builtin_items(result, items_.array(), n);
        if (static_cast<Py_ssize_t>(index) == n) return result;
      }
    }
    auto const put = [&result, &index](auto&& value) {
      filling::put(result, index, std::forward<decltype(value)>(value));
    };
    items_.each(
        [&](PyObject* item, bool hold) {
          element_put const done = conversion_.convert(item, hold, put);
          if (done == element_put::nothing) raise_unconvertible_items(items_, n);
          ++index;
          return done == element_put::by_python;
        },
        static_cast<Py_ssize_t>(index));
    return result;
  }

  static PyTypeObject const* get_pytype() { return filling::pytype(); }

  // An iterator is taken on its shape alone: extract's check() is true for any iterator.
  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    python_items items;
    if (!iterates_elements(source) || !items.read(source, filling::sequences_only)) {
      raise_type_error(
          "a Python %s does not convert to C++ type %s: it needs an iterable that is not a str, "
          "bytes or dict",
          type_name_of(source), type_id<Container>().name());
    }
    if (items.deferred()) raise_type_error("an iterator is refused only by its items");
    raise_unconvertible_items(items, items.size());
  }

 private:
  bool stage1(PyObject* source) {
    if (!iterates_elements(source)) return false;
    if constexpr (by_memory) {
      if (PyObject_CheckBuffer(source) &&
          memory_.template take<element>(source, filling::fixed_size)) {
        return true;
      }
    }
    if (!items_.read(source, filling::sequences_only)) return false;
    if (items_.deferred()) return true;
    if constexpr (filling::fixed_size >= 0) {
      if (items_.size() != filling::fixed_size) return false;
    }
    if constexpr (element_conversion<element>::builtin_alone) {
      // The common case first, in one loop over the item array (no Python code runs in it).
      if (conversion_.builtin_inline() && all_builtin_items(items_.array(), items_.size())) {
        return true;
      }
    }
    return items_.all(
        [this](PyObject* item, bool hold) { return conversion_.converts(item, hold); });
  }

  // Whether the built-in conversion takes each of the n items.
  static bool all_builtin_items(PyObject* const* array, Py_ssize_t n) noexcept {
    Py_ssize_t i = 0;
    while (i < n && builtin_rvalue<element>::accepts(array[i])) ++i;
    return i == n;
  }

  // Puts the values of the first items the built-in conversion takes, up to the first it does
  // not take, and returns how many there were. Nothing in it runs Python code, so the array
  // stays as it is; the items it stops at, those stage 1 saw (or another argument's conversion
  // has changed the list since), go the general way. Everything it calls is inlined into it: the
  // compiler may otherwise keep the append of each element out of line (std::vector's
  // emplace_back, with its reallocation), a call per element.
  [[gnu::flatten]] static std::size_t put_builtin_items(Container& result, PyObject* const* array,
                                                        Py_ssize_t n) {
    std::size_t index = 0;
    for (; static_cast<Py_ssize_t>(index) < n; ++index) {
      PyObject* const item = array[index];
      if constexpr (std::is_floating_point<element>::value) {
        // An exact float, the common item, is read with one test.
        if (PyFloat_CheckExact(item)) {
          filling::put(result, index, static_cast<element>(PyFloat_AS_DOUBLE(item)));
          continue;
        }
      }
      if (!builtin_rvalue<element>::accepts(item)) break;
      filling::put(result, index, builtin_rvalue<element>::value(item));
    }
    return index;
  }

  // For items that were read but do not fit: too many or too few, or an item that does not
  // convert.
  [[noreturn]] static void raise_unconvertible_items(python_items const& items, Py_ssize_t n) {
    if (filling::fixed_size >= 0 && n != filling::fixed_size) {
      raise_type_error("%zd items do not convert to C++ type %s: it needs %zd", n,
                       type_id<Container>().name(), filling::fixed_size);
    }
    Py_ssize_t const bad = first_unconvertible<element>(items);
    // (An item's check may run Python code that shortens a list.)
    PyObject* const item = bad >= 0 && bad < items.size() ? items[bad] : nullptr;
    raise_type_error(
        "item %zd, a Python %s, does not convert to C++ type %s (the element type of %s)", bad,
        item != nullptr ? type_name_of(item) : "object", type_id<element>().name(),
        type_id<Container>().name());
  }

  struct no_memory {};

  // Initialised in this order: stage 1, which sets convertible_, reads the others.
  python_items items_;
  element_conversion<element> conversion_;
  std::conditional_t<by_memory, held_items_buffer, no_memory> memory_;
  bool convertible_;
};

// --- to Python ---------------------------------------------------------------------------

template <class T>
struct is_unique_ptr : std::false_type {};
template <class T, class D>
struct is_unique_ptr<std::unique_ptr<T, D>> : std::true_type {};

// An element as a new reference, converted as a result of its type is; null with the error
// set when it does not convert.
template <class E>
inline PyObject* element_to_python(E const& element) {
  static_assert(!std::is_same<std::remove_cv_t<E>, PyObject*>::value,
                "a container of PyObject* does not say who owns the objects: hold py::object or "
                "py::handle<> elements");
  static_assert(!is_unique_ptr<E>::value,
                "a container of std::unique_ptr cannot be converted to Python: its elements would "
                "have to be moved out of it; use std::shared_ptr elements");
  return python::detail::result_converter<E>::convert(element);
}

// A new Python list of the elements of a sequence, or null with the error set.
template <class Container>
PyObject* list_of(Container const& container) {
  using element = typename Container::value_type;
  try {
    handle<> list(PyList_New(static_cast<Py_ssize_t>(container.size())));
    Py_ssize_t index = 0;
    for (auto const& e : container) {
      PyObject* const item = element_to_python<element>(e);
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), index++, item);
    }
    return list.release();
  } catch (error_already_set const&) {
    return nullptr;
  }
}

// A new Python set of the elements of a set, or null with the error set (an element that is
// not hashable, say).
template <class Container>
PyObject* set_of(Container const& container) {
  using element = typename Container::value_type;
  try {
    handle<> set(PySet_New(nullptr));
    for (auto const& e : container) {
      handle<> const item(element_to_python<element>(e));
      if (PySet_Add(set.get(), item.get()) < 0) return nullptr;
    }
    return set.release();
  } catch (error_already_set const&) {
    return nullptr;
  }
}

}  // namespace corvane::python::converter::detail

#endif
