// The non-generic bases of the wrappers of Python's dict, list, tuple, int, slice and str: each
// holds one reference like api::object and shares its construction rule (constructors from the
// three reference tags, copies and moves that both take a reference, assignment that takes the
// new reference before releasing the old). The class-specific constructors build the object
// with the Python type's constructor.
//
// A method calls the concrete C-API function only when the object's type is exactly the
// built-in type; otherwise it calls the Python method of that name, so that subclasses and
// look-alike objects get their own methods. Methods take and return Python objects; the typed
// wrappers that users name (dict.hpp, list.hpp, tuple.hpp, str.hpp, long.hpp, slice.hpp) add
// the conversion of C++ values.
#ifndef CORVANE_PYTHON_WRAPPERS_HPP
#define CORVANE_PYTHON_WRAPPERS_HPP

#include <corvane/python/object.hpp>

#include <cstddef>

namespace corvane::python {

class dict;
class list;
class tuple;
class str;

namespace detail {

// The Python type of a typed wrapper, specialised with each one: a parameter of the wrapper's
// type accepts instances of it (and of its subclasses), and signatures name it.
template <class T>
struct wrapper_type {
  static constexpr bool exists = false;
};

}  // namespace detail
}  // namespace corvane::python

// The rule every base shares, declared once per class so that each has its own exported copy.
#define CORVANE_PYTHON_WRAPPER_BASE_RULE(name)             \
 public:                                                   \
  name(name const& other);                                 \
  name(name&& other);                                      \
  name& operator=(name const& other);                      \
  name& operator=(name&& other);                           \
  ~name();                                                 \
                                                           \
 protected:                                                \
  explicit name(python::detail::borrowed_reference p);     \
  explicit name(python::detail::new_reference p);          \
  explicit name(python::detail::new_non_null_reference p); \
                                                           \
 public:

namespace corvane::python::detail {

class CORVANE_PYTHON_DECL dict_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(dict_base)
  dict_base();                                  // {}
  explicit dict_base(api::object const& data);  // dict(data)
  static new_reference call(api::object const& arg);

  void clear() const;
  python::dict copy() const;
  // The value of `key`, or None.
  api::object get(api::object const& key) const;
  api::object get(api::object const& key, api::object const& default_) const;
  // key in self, as a C++ bool.
  bool has_key(api::object const& key) const;
  python::list items() const;
  // The methods of these names, which CPython 3's dict does not have: AttributeError there.
  api::object iteritems() const;
  api::object iterkeys() const;
  api::object itervalues() const;
  python::list keys() const;
  python::tuple popitem() const;
  api::object setdefault(api::object const& key) const;
  api::object setdefault(api::object const& key, api::object const& default_) const;
  void update(api::object const& other) const;
  python::list values() const;
};

class CORVANE_PYTHON_DECL list_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(list_base)
  list_base();                                      // []
  explicit list_base(api::object const& sequence);  // list(sequence)
  // Never null: a failure throws error_already_set here.
  static new_non_null_reference call(api::object const& arg);

  void append(api::object const& x) const;
  long long count(api::object const& value) const;
  void extend(api::object const& sequence) const;
  long index(api::object const& value) const;
  void insert(long long index, api::object const& item) const;
  // `index` must be an int (a bool is one).
  void insert(api::object const& index, api::object const& item) const;
  api::object pop() const;
  api::object pop(long long index) const;
  api::object pop(api::object const& index) const;
  void remove(api::object const& value) const;
  void reverse() const;
  void sort() const;
  // sort(*args, **kwds), as l.sort(*py::make_tuple(), **kwds) writes it.
  void sort(args_proxy const& args, kwds_proxy const& kwds) const;
};

class CORVANE_PYTHON_DECL tuple_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(tuple_base)
  tuple_base();                                      // ()
  explicit tuple_base(api::object const& sequence);  // tuple(sequence)
  static new_reference call(api::object const& arg);
};

class CORVANE_PYTHON_DECL long_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(long_base)
  long_base();                                                 // int(), that is 0
  explicit long_base(api::object const& rhs);                  // int(rhs)
  long_base(api::object const& rhs, api::object const& base);  // int(rhs, base)
  static new_reference call(api::object const& rhs);
  static new_reference call(api::object const& rhs, api::object const& base);
};

class CORVANE_PYTHON_DECL slice_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(slice_base)
  // The slice's members, read directly (the attributes of those names of an object that is not
  // a slice); None where the slice has None.
  api::object start() const;
  api::object stop() const;
  api::object step() const;

 protected:
  // slice(start, stop, step); a null pointer is None.
  slice_base(PyObject* start, PyObject* stop, PyObject* step);
};

// Every method calls the Python method of its name on the wrapped object, whatever its type.
class CORVANE_PYTHON_DECL str_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(str_base)
  static new_reference call(api::object const& arg);  // str(arg)

  python::str capitalize() const;
  python::str center(api::object const& width) const;

  long count(api::object const& sub) const;
  long count(api::object const& sub, api::object const& start) const;
  long count(api::object const& sub, api::object const& start, api::object const& end) const;

  // The encoded bytes.
  api::object encode() const;
  api::object encode(api::object const& encoding) const;
  api::object encode(api::object const& encoding, api::object const& errors) const;

  bool endswith(api::object const& suffix) const;
  bool endswith(api::object const& suffix, api::object const& start) const;
  bool endswith(api::object const& suffix, api::object const& start, api::object const& end) const;

  python::str expandtabs() const;
  python::str expandtabs(api::object const& tabsize) const;

  // -1 when `sub` is missing.
  long find(api::object const& sub) const;
  long find(api::object const& sub, api::object const& start) const;
  long find(api::object const& sub, api::object const& start, api::object const& end) const;

  // ValueError when `sub` is missing.
  long index(api::object const& sub) const;
  long index(api::object const& sub, api::object const& start) const;
  long index(api::object const& sub, api::object const& start, api::object const& end) const;

  bool isalnum() const;
  bool isalpha() const;
  bool isdigit() const;
  bool islower() const;
  bool isspace() const;
  bool istitle() const;
  bool isupper() const;

  python::str join(api::object const& sequence) const;
  python::str ljust(api::object const& width) const;
  python::str lower() const;
  python::str lstrip() const;

  python::str replace(api::object const& old, api::object const& new_) const;
  python::str replace(api::object const& old, api::object const& new_,
                      api::object const& count) const;

  long rfind(api::object const& sub) const;
  long rfind(api::object const& sub, api::object const& start) const;
  long rfind(api::object const& sub, api::object const& start, api::object const& end) const;

  long rindex(api::object const& sub) const;
  long rindex(api::object const& sub, api::object const& start) const;
  long rindex(api::object const& sub, api::object const& start, api::object const& end) const;

  python::str rjust(api::object const& width) const;
  python::str rstrip() const;

  // A new list of the parts.
  python::list split() const;
  python::list split(api::object const& sep) const;
  python::list split(api::object const& sep, api::object const& maxsplit) const;

  python::list splitlines() const;
  python::list splitlines(api::object const& keepends) const;

  bool startswith(api::object const& prefix) const;
  bool startswith(api::object const& prefix, api::object const& start) const;
  bool startswith(api::object const& prefix, api::object const& start,
                  api::object const& end) const;

  python::str strip() const;
  python::str swapcase() const;
  python::str title() const;

  python::str translate(api::object const& table) const;
  python::str translate(api::object const& table, api::object const& deletechars) const;

  python::str upper() const;

 protected:
  str_base();                        // ""
  explicit str_base(char const* s);  // UTF-8 up to the terminating zero
  // UTF-8 text of the given length; a length beyond the largest Py_ssize_t (a range whose
  // end lies before its begin, say) throws std::range_error "str size > ssize_t_max".
  str_base(char const* begin, char const* end);
  str_base(char const* s, std::size_t length);
  explicit str_base(api::object const& other);  // str(other)
};

}  // namespace corvane::python::detail

#undef CORVANE_PYTHON_WRAPPER_BASE_RULE

#endif
