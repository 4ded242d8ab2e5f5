// C++ exceptions as Python exception classes of their own. In a module's init function:
//
//   py::register_exception<parse_error>("ParseError");       // module.ParseError(Exception)
//   py::register_exception<bad_token>("BadToken", py::exception<parse_error>());
//
// A parse_error thrown through a bound function then reaches Python as module.ParseError with
// the exception's what() as its message, and C++ raises the class itself with
//
//   py::exception<parse_error>().raise("unexpected end of input");
#ifndef CORVANE_PYTHON_EXCEPTION_HPP
#define CORVANE_PYTHON_EXCEPTION_HPP

#include <corvane/python/errors.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/type_id.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace corvane::python {

namespace detail {
// Makes the exception class `name` in the current scope (a module or a class), deriving from
// `bases` (a class or a tuple of classes), and records it as the class of the C++ type.
CORVANE_PYTHON_DECL PyObject* new_exception_class(type_info type, char const* name, PyObject* bases,
                                                  char const* doc);
// The class recorded for the C++ type (borrowed); throws error_already_set (RuntimeError)
// when none is.
CORVANE_PYTHON_DECL PyObject* exception_class(type_info type);

template <class E, class = void>
struct has_what : std::false_type {};
template <class E>
struct has_what<
    E, std::void_t<decltype(std::declval<char const*&>() = std::declval<E const&>().what())>>
    : std::true_type {};
}  // namespace detail

// The Python class registered for the C++ exception E by register_exception.
template <class E>
class exception : public object {
 public:
  // Throws error_already_set (RuntimeError) when no class is registered for E.
  exception() : object(detail::borrowed_ref(detail::exception_class(type_id<E>()))) {}

  // Sets the class as the pending Python error with `message`, as a thrown E would.
  void operator()(char const* message) const { PyErr_SetString(ptr(), message); }
  void operator()(std::string const& message) const { (*this)(message.c_str()); }

  // Sets it and throws error_already_set: the call that is running fails with it.
  [[noreturn]] void raise(std::string const& message) const {
    (*this)(message);
    throw_error_already_set();
  }
};

// Creates the Python exception class `name` (with `base` its base class, or a tuple of bases)
// in the current scope and translates a thrown E, or a class derived from E, into it, with
// e.what() as its message. Registering E again, in a module imported again, makes a new class
// which the translation then uses.
template <class E>
exception<E> register_exception(char const* name, PyObject* base = PyExc_Exception,
                                char const* doc = nullptr) {
  static_assert(detail::has_what<E>::value,
                "register_exception<E>: E needs a what() member giving the message text");
  detail::new_exception_class(type_id<E>(), name, base, doc);
  register_exception_translator<E>(
      [](E const& e) { PyErr_SetString(detail::exception_class(type_id<E>()), e.what()); });
  return exception<E>();
}

template <class E>
exception<E> register_exception(char const* name, object const& base, char const* doc = nullptr) {
  return register_exception<E>(name, base.ptr(), doc);
}

}  // namespace corvane::python

#endif
