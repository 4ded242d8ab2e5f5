// Conversions of std::map and std::unordered_map. A parameter taken by value or const
// reference is a new map built from a dict or any other mapping (an object with items()),
// every key and value converted as parameters of the key and mapped types (keys that are equal
// in C++ collapse into one, the last value winning; a dict argument that changes size while
// they convert raises RuntimeError); a result is a new dict of the converted keys and values,
// each converted as a result of its type (keys must be hashable in Python, or the conversion
// raises TypeError).
#ifndef CORVANE_PYTHON_STL_MAP_HPP
#define CORVANE_PYTHON_STL_MAP_HPP

#include <corvane/python/detail/container_conversions.hpp>
#include <corvane/python/gil.hpp>

#include <cstddef>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace corvane::python::converter {

namespace detail {

// The key-value pairs a map is built from. A dict argument is read in place; any other mapping
// through the list its items() gives, made once in stage 1, each item of which must be a pair.
class python_pairs {
 public:
  // Stage 1: false, with no Python error left, for an object that is not a mapping.
  bool read(PyObject* source) noexcept {
    if (PyDict_CheckExact(source)) {
      dict_ = source;
      return true;
    }
    PyObject* const items = PyMapping_Items(source);
    if (items == nullptr) {
      PyErr_Clear();
      return false;
    }
    items_ = handle<>(null_ok(items));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
      PyObject* const pair = PyList_GET_ITEM(items, i);
      if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) return false;
    }
    return true;
  }

  Py_ssize_t size() const noexcept {
    return dict_ != nullptr ? PyDict_GET_SIZE(dict_) : PyList_GET_SIZE(items_.get());
  }

  // Calls f(key, value) for every pair until f returns false. A dict's key and value are held
  // while f runs: converting the key may run Python code that drops the pair from the dict.
  template <class F>
  bool all(F&& f) const {
    if (dict_ != nullptr) {
      Py_ssize_t position = 0;
      PyObject* key;
      PyObject* value;
      while (PyDict_Next(dict_, &position, &key, &value)) {
        held_item const held_key(key, true);
        held_item const held_value(value, true);
        if (!f(key, value)) return false;
      }
      return true;
    }
    // The list is ours alone: no Python code can change it.
    PyObject* const items = items_.get();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
      PyObject* const pair = PyList_GET_ITEM(items, i);
      if (!f(PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1))) return false;
    }
    return true;
  }

  // Stage 2: calls f(key, value) for every pair. A dict argument that changes meanwhile raises
  // RuntimeError with Python's messages for a dict changed while it is iterated, instead of
  // giving a map of what was left of it.
  template <class F>
  void each(F&& f) const {
    if (dict_ == nullptr) {
      all([&f](PyObject* key, PyObject* value) {
        f(key, value);
        return true;
      });
      return;
    }
    Py_ssize_t const n = PyDict_GET_SIZE(dict_);
    PyObject* const read = kept_ ? kept_.get() : dict_;
    Py_ssize_t position = 0;
    Py_ssize_t seen = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(read, &position, &key, &value)) {
      // As many pairs, but not the same: keys were removed and others added.
      if (++seen > n) {
        PyErr_SetString(PyExc_RuntimeError, "dictionary keys changed during iteration");
        throw_error_already_set();
      }
      held_item const held_key(key, read == dict_);
      held_item const held_value(value, read == dict_);
      f(key, value);
      if (PyDict_GET_SIZE(dict_) != n) raise_changed_size("dictionary");
    }
  }

  // Stage 2, where the converted keys or values refer into their objects (views of their text,
  // pointers to their C++ objects): every key and value must live until the conversion ends,
  // and a dict argument may drop them meanwhile (Python code run by a later pair's
  // conversion, or by a later argument's), so it is read from a copy kept until then. The dict
  // itself is still watched for changes of its size. The pairs of another mapping are ours.
  void keep() {
    if (dict_ != nullptr) kept_ = handle<>(PyDict_Copy(dict_));
  }

 private:
  PyObject* dict_ = nullptr;  // borrowed from the argument
  handle<> items_;            // or the pairs of another mapping
  handle<> kept_;             // a copy of the dict, read instead of it
};

template <class Map, class = void>
struct has_reserve : std::false_type {};
template <class Map>
struct has_reserve<Map, std::void_t<decltype(std::declval<Map&>().reserve(std::size_t()))>>
    : std::true_type {};

template <class Map>
class map_from_python : public builds_new_value {
  using key = typename Map::key_type;
  using mapped = typename Map::mapped_type;

 public:
  explicit map_from_python(PyObject* source) : convertible_(stage1(source)) {}

  bool convertible() const noexcept { return convertible_; }

  Map operator()() {
    if constexpr (refers_into_python<key>::value || refers_into_python<mapped>::value) {
      pairs_.keep();
    }
    Map result;
    if constexpr (has_reserve<Map>::value) result.reserve(static_cast<std::size_t>(pairs_.size()));
    // The key and value are held by pairs_ while they convert.
    pairs_.each([&](PyObject* k, PyObject* v) {
      // The value converts while the converted key is at hand.
      element_put value_put = element_put::nothing;
      element_put const key_put = keys_.convert(k, false, [&](auto&& converted_key) {
        value_put = values_.convert(v, false, [&](auto&& converted_value) {
          result.insert_or_assign(std::forward<decltype(converted_key)>(converted_key),
                                  std::forward<decltype(converted_value)>(converted_value));
        });
      });
      if (key_put == element_put::nothing || value_put == element_put::nothing) {
        raise_unconvertible_pairs(pairs_);
      }
    });
    return result;
  }

  static PyTypeObject const* get_pytype() noexcept { return &PyDict_Type; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    python_pairs pairs;
    if (!pairs.read(source)) {
      raise_type_error(
          "a Python %s does not convert to C++ type %s: it needs a dict or another mapping",
          type_name_of(source), type_id<Map>().name());
    }
    raise_unconvertible_pairs(pairs);
  }

 private:
  bool stage1(PyObject* source) {
    return pairs_.read(source) && pairs_.all([this](PyObject* k, PyObject* v) {
      return keys_.converts(k, false) && values_.converts(v, false);
    });
  }

  [[noreturn]] static void raise_unconvertible_pairs(python_pairs const& pairs) {
    pairs.all([](PyObject* k, PyObject* v) {
      if (!element_converts<key>(k, false)) {
        raise_type_error(
            "the key %R, a Python %s, does not convert to C++ type %s (the key type of %s)", k,
            type_name_of(k), type_id<key>().name(), type_id<Map>().name());
      }
      if (!element_converts<mapped>(v, false)) {
        raise_type_error(
            "the value of the key %R, a Python %s, does not convert to C++ type %s (the mapped "
            "type of %s)",
            k, type_name_of(v), type_id<mapped>().name(), type_id<Map>().name());
      }
      return true;
    });
    raise_type_error("a Python mapping does not convert to C++ type %s", type_id<Map>().name());
  }

  // Initialised in this order: stage 1, which sets convertible_, reads the others.
  python_pairs pairs_;
  element_conversion<key> keys_;
  element_conversion<mapped> values_;
  bool convertible_;
};

// A new dict of the converted keys and values, or null with the error set.
template <class Map>
PyObject* dict_of(Map const& map) {
  try {
    handle<> dict(PyDict_New());
    for (auto const& [k, v] : map) {
      handle<> const key(element_to_python<typename Map::key_type>(k));
      handle<> const value(element_to_python<typename Map::mapped_type>(v));
      if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
  } catch (error_already_set const&) {
    return nullptr;
  }
}

template <class Map>
struct dict_to_python {
  static PyObject* convert(Map const& m) { return dict_of(m); }
  static PyTypeObject const* get_pytype() noexcept { return &PyDict_Type; }
};

}  // namespace detail

template <class K, class V, class C, class A>
struct value_from_python<std::map<K, V, C, A>> : detail::map_from_python<std::map<K, V, C, A>> {
  using detail::map_from_python<std::map<K, V, C, A>>::map_from_python;
};
template <class K, class V, class H, class E, class A>
struct value_from_python<std::unordered_map<K, V, H, E, A>>
    : detail::map_from_python<std::unordered_map<K, V, H, E, A>> {
  using detail::map_from_python<std::unordered_map<K, V, H, E, A>>::map_from_python;
};

template <class K, class V, class C, class A>
struct refers_into_python<std::map<K, V, C, A>>
    : std::integral_constant<bool, refers_into_python<K>::value || refers_into_python<V>::value> {};
template <class K, class V, class H, class E, class A>
struct refers_into_python<std::unordered_map<K, V, H, E, A>>
    : std::integral_constant<bool, refers_into_python<K>::value || refers_into_python<V>::value> {};

template <class K, class V, class C, class A>
struct to_python_value<std::map<K, V, C, A>> : detail::dict_to_python<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct to_python_value<std::unordered_map<K, V, H, E, A>>
    : detail::dict_to_python<std::unordered_map<K, V, H, E, A>> {};

}  // namespace corvane::python::converter

namespace corvane::python {

// Taken by value without the interpreter lock when the elements may be (see gil.hpp).
template <class K, class V, class C, class A>
struct safe_without_gil<std::map<K, V, C, A>>
    : std::integral_constant<bool, safe_without_gil<K>::value && safe_without_gil<V>::value> {};
template <class K, class V, class H, class E, class A>
struct safe_without_gil<std::unordered_map<K, V, H, E, A>>
    : std::integral_constant<bool, safe_without_gil<K>::value && safe_without_gil<V>::value> {};

}  // namespace corvane::python

#endif
