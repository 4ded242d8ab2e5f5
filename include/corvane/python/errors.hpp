// Errors in both directions: error_already_set carries a pending Python error through C++,
// handle_exception runs C++ work for the interpreter and turns what it throws into a Python
// exception, first through the translators extension modules register, then through the
// fixed table of standard exceptions.
#ifndef CORVANE_PYTHON_ERRORS_HPP
#define CORVANE_PYTHON_ERRORS_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/function_n.hpp>
#include <corvane/python/numeric_cast.hpp>

#include <utility>

namespace corvane::python {

// Thrown when the interpreter's error indicator is set; the error itself stays there.
struct CORVANE_PYTHON_DECL error_already_set {
  error_already_set();
  error_already_set(error_already_set const&);
  error_already_set& operator=(error_already_set const&);
  virtual ~error_already_set();
};

[[noreturn]] CORVANE_PYTHON_DECL void throw_error_already_set();

// Runs f; returns true when it threw and the exception was translated into a pending Python
// error, false when it returned normally.
CORVANE_PYTHON_DECL bool handle_exception_impl(function_n<void> f);

template <class F>
inline bool handle_exception(F&& f) {
  return handle_exception_impl(function_n<void>(std::forward<F>(f)));
}

namespace detail {

// One link of the translator chain. Links nest in registration order: the most recently
// registered translator is innermost and sees an exception first.
struct CORVANE_PYTHON_DECL exception_handler {
  using handler_function = function_n<bool, exception_handler const&, function_n<void> const&>;

  explicit exception_handler(handler_function const& translator);
  exception_handler(exception_handler const&) = default;
  exception_handler(exception_handler&&) = default;
  exception_handler& operator=(exception_handler const&) = default;
  exception_handler& operator=(exception_handler&&) = default;
  ~exception_handler() = default;

  // Runs this link's translator.
  bool handle(function_n<void> const& f) const { return translator(*this, f); }

  // Passes control to the next link, or runs f at the end of the chain.
  bool operator()(function_n<void> const& f) const {
    if (next_handler != nullptr) return next_handler->handle(f);
    f();
    return false;
  }

  handler_function translator;
  exception_handler* next_handler;

  static exception_handler* chain;

 private:
  static exception_handler* tail;
};

CORVANE_PYTHON_DECL void register_exception_handler(
    exception_handler::handler_function const& translator);

// Sets RuntimeError "Pure virtual function called" and throws error_already_set.
[[noreturn]] CORVANE_PYTHON_DECL void pure_virtual_called();

template <class E, class Translate>
struct exception_translator {
  Translate translate;

  bool operator()(exception_handler const& link, function_n<void> const& f) const {
    try {
      return link(f);
    } catch (E const& e) {
      translate(e);
      return true;
    }
  }
};

}  // namespace detail

// Registers `translate` for C++ exceptions of type E (and types derived from it). It is
// called with the caught exception and must set a Python error, typically with
// PyErr_SetString. Later registrations are consulted first.
template <class E, class Translate>
void register_exception_translator(Translate translate) {
  detail::register_exception_handler(
      detail::exception_translator<E, Translate>{std::move(translate)});
}

}  // namespace corvane::python

#endif
