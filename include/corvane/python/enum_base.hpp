// The non-generic base of the enumeration builder (enum.hpp): it creates the Python class of a
// C++ enumeration, derived from the library's base type "Corvane.Python.enum" (itself derived
// from int), binds it in the current scope and registers the enumeration's converters; its
// members add named values, copy them into the current scope and find the value object of a
// C++ value. The converters themselves are compiled in the extension module.
#ifndef CORVANE_PYTHON_ENUM_BASE_HPP
#define CORVANE_PYTHON_ENUM_BASE_HPP

#include <corvane/python/object.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/type_id.hpp>

namespace corvane::python::objects {

struct CORVANE_PYTHON_DECL enum_base : api::object {
  enum_base(enum_base const& other);
  enum_base(enum_base&& other);
  enum_base& operator=(enum_base const& other);
  enum_base& operator=(enum_base&& other);
  ~enum_base();

 protected:
  // Creates the class `name` (with the docstring `doc`, which may be null) in the current scope,
  // which must exist: with none, the AttributeError of setting an attribute on None. The class
  // becomes the one registered for `id`, with `to_python` as its conversion to Python and
  // `convertible` with `construct` as a conversion from Python in front of the existing ones.
  // `to_python` is expected to call enum_base::to_python with the registered class. Throws
  // error_already_set.
  enum_base(char const* name, converter::to_python_fn to_python,
            converter::rvalue_check_fn convertible, converter::rvalue_construct_fn construct,
            type_info id, char const* doc = nullptr);

  // A new value object `name` for `value`: a class attribute, and an entry of the class's
  // "values" (by int; a later value of the same int replaces it there) and "names" (by name).
  void add_value(char const* name, long value);

  // Copies every named value into the current scope, in the order they were added.
  void export_values();

  // A new reference to the value object of `value` in the enumeration class `type`: the one in
  // its "values", or a new value without a name. Throws error_already_set.
  static PyObject* to_python(PyTypeObject* type, long value);
};

}  // namespace corvane::python::objects

#endif
