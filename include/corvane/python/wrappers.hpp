// The non-generic bases of the wrappers of Python's dict, list, tuple, int, slice and str:
// each holds one reference like api::object and shares its construction rule (constructors
// from the three reference tags, copies and moves that both take a reference, assignment that
// takes the new reference before releasing the old). The class-specific constructors build
// the object with the Python type's constructor. The typed methods come with the wrapper
// classes themselves.
#ifndef CORVANE_PYTHON_WRAPPERS_HPP
#define CORVANE_PYTHON_WRAPPERS_HPP

#include <corvane/python/object.hpp>

#include <cstddef>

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
};

class CORVANE_PYTHON_DECL list_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(list_base)
  list_base();                                      // []
  explicit list_base(api::object const& sequence);  // list(sequence)
  // Never null: a failure throws error_already_set here.
  static new_non_null_reference call(api::object const& arg);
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
  // The slice's members, read directly; None where the slice has None.
  api::object start() const;
  api::object stop() const;
  api::object step() const;

 protected:
  // slice(start, stop, step); a null pointer is None.
  slice_base(PyObject* start, PyObject* stop, PyObject* step);
};

class CORVANE_PYTHON_DECL str_base : public api::object {
  CORVANE_PYTHON_WRAPPER_BASE_RULE(str_base)
  static new_reference call(api::object const& arg);  // str(arg)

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
