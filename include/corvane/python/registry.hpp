// The process-wide converter registry: one registration per C++ type, holding its lvalue and
// rvalue converters from Python, its to-Python function and its Python class, shared by the
// library and every extension module. registered<T> is the reference to T's registration that
// compiled code keeps, obtained once when the module is loaded. The conversions that walk the
// registrations are declared in from_python.hpp and to_python.hpp.
#ifndef CORVANE_PYTHON_REGISTRY_HPP
#define CORVANE_PYTHON_REGISTRY_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/type_id.hpp>

#include <memory>
#include <type_traits>

namespace corvane::python::converter {

struct rvalue_from_python_stage1_data;

// A new reference to the Python form of the C++ object at the address, or null with an error.
using to_python_fn = PyObject* (*)(void const*);
// The address of an existing C++ object held by the Python object, or null.
using lvalue_extract_fn = void* (*)(PyObject*);
// A non-null token when the converter can build a value from the Python object; builds nothing.
using rvalue_check_fn = void* (*)(PyObject*);
// Builds the value in the storage after the record and points `accepted` at it.
using rvalue_construct_fn = void (*)(PyObject*, rvalue_from_python_stage1_data*);
// A Python type, for signatures and documentation; may return null.
using python_type_getter_fn = PyTypeObject const* (*)();

struct lvalue_converter_link {
  lvalue_extract_fn extract;
  lvalue_converter_link* next;
};

struct rvalue_converter_link {
  rvalue_check_fn check;
  rvalue_construct_fn construct;  // null: the check's token is the value's address
  python_type_getter_fn expected_type;
  rvalue_converter_link* next;
};

// Everything known about converting one C++ type. Registrations never move and live until the
// process ends; their converter lists only grow.
struct CORVANE_PYTHON_DECL registration {
  explicit registration(type_info type, bool for_shared_ptr = false) noexcept;
  ~registration();

  registration(registration const&) = delete;
  registration& operator=(registration const&) = delete;

  // By-value conversion: a new reference, None for a null source, or null with the converter's
  // error. Throws error_already_set (TypeError) when the type has no to-Python function.
  PyObject* to_python(void const volatile* source) const;

  // The Python class of the type; throws error_already_set (TypeError) when there is none.
  PyTypeObject* get_class_object() const;

  // The one Python type that conversion from Python expects, or null when unknown or ambiguous.
  PyTypeObject const* expected_from_python_type() const;

  // The Python type that conversion to Python produces, or null when unknown.
  PyTypeObject const* to_python_target_type() const;

  type_info const type;
  lvalue_converter_link* lvalue_converters;  // owned, newest first
  rvalue_converter_link* rvalue_converters;  // owned
  PyTypeObject* class_object;                // not owned by the registration
  to_python_fn to_python_converter;
  python_type_getter_fn to_python_type_getter;
  bool const for_shared_ptr;
};

namespace registry {

// The registration of `type`, created (with no converters) when missing.
CORVANE_PYTHON_DECL registration const& lookup(type_info type);
// The same; a registration created here is marked as one for a shared pointer.
CORVANE_PYTHON_DECL registration const& lookup_shared_ptr(type_info type);
// The registration of `type`, or null; never creates one.
CORVANE_PYTHON_DECL registration const* query(type_info type);

// Installs the to-Python function of `source_type`. A second one for the same type is ignored
// with a RuntimeWarning (error_already_set when the warning is turned into an error).
CORVANE_PYTHON_DECL void insert(to_python_fn f, type_info source_type,
                                python_type_getter_fn target_type_getter = nullptr);
// Adds an lvalue converter; it also heads the rvalue list, with no construct step.
CORVANE_PYTHON_DECL void insert(lvalue_extract_fn extract, type_info type,
                                python_type_getter_fn expected = nullptr);
// Adds an rvalue converter in front of the existing ones.
CORVANE_PYTHON_DECL void insert(rvalue_check_fn check, rvalue_construct_fn construct,
                                type_info type, python_type_getter_fn expected = nullptr);
// Adds an rvalue converter behind the existing ones (and behind later inserts).
CORVANE_PYTHON_DECL void push_back(rvalue_check_fn check, rvalue_construct_fn construct,
                                   type_info type, python_type_getter_fn expected = nullptr);

// Makes `class_object` the Python class of `type`: the registration, created when missing,
// keeps one reference to it for the rest of the process. An earlier class object is replaced
// without being released.
CORVANE_PYTHON_DECL void set_class_object(type_info type, PyTypeObject* class_object);

}  // namespace registry

namespace detail {

// The built-in rvalue converter of `type` (bool, the integer, floating, complex and standard
// string types) as the registry made it, or null for any other type. Compiled code that finds
// it at the head of the type's rvalue list may convert an object it accepts the way it does
// (builtin_from_python.hpp) without calling it: the result is the same.
CORVANE_PYTHON_DECL rvalue_converter_link const* builtin_rvalue_converter(type_info type) noexcept;

template <class T>
struct registered_base {
  static registration const& converters;
};

// Each module asks once, while it is loaded; the registration outlives every use.
template <class T>
registration const& registered_base<T>::converters = registry::lookup(type_id<T>());

// The registration of a shared pointer carries the flag that tells holders what is asked for.
template <class T>
struct registered_base<std::shared_ptr<T>> {
  static registration const& converters;
};

template <class T>
registration const& registered_base<std::shared_ptr<T>>::converters =
    registry::lookup_shared_ptr(type_id<std::shared_ptr<T>>());

}  // namespace detail

// registered<T>::converters: T's registration; const, volatile and references don't count.
template <class T>
struct registered : detail::registered_base<std::remove_cv_t<std::remove_reference_t<T>>> {};

}  // namespace corvane::python::converter

#endif
