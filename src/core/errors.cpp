// error_already_set, the translator chain, and the one translation of C++ exceptions into
// Python errors: handle_exception_impl for work run under it, translate_current_exception for
// the interpreter's slots. The chain's state is in process_state.cpp, the numeric conversion
// errors in numeric_cast.cpp.
#include <corvane/python/errors.hpp>

#include "exception_translation.hpp"

#include <exception>
#include <new>
#include <stdexcept>

namespace corvane::python {

error_already_set::error_already_set() = default;
error_already_set::error_already_set(error_already_set const&) = default;
error_already_set& error_already_set::operator=(error_already_set const&) { return *this; }
error_already_set::~error_already_set() = default;

void throw_error_already_set() { throw error_already_set(); }

bad_function_call::bad_function_call() : std::runtime_error("call to empty corvane::function") {}
bad_function_call::~bad_function_call() = default;

namespace detail {

exception_handler::exception_handler(handler_function const& translator)
    : translator(translator), next_handler(nullptr) {
  if (chain == nullptr) {
    chain = this;
  } else {
    tail->next_handler = this;
  }
  tail = this;
}

void register_exception_handler(exception_handler::handler_function const& translator) {
  // Links live until the process ends; the chain points at them.
  new exception_handler(translator);
}

void pure_virtual_called() {
  PyErr_SetString(PyExc_RuntimeError, "Pure virtual function called");
  throw_error_already_set();
}

}  // namespace detail

namespace {

// The fixed table, for the exception being handled: only called from a catch block.
void translate_by_table() noexcept {
  try {
    throw;
  } catch (error_already_set const&) {
    // The Python error that caused it is still pending.
  } catch (std::bad_alloc const&) {
    PyErr_NoMemory();
  } catch (numeric::bad_numeric_cast const& e) {
    PyErr_SetString(PyExc_OverflowError, e.what());
  } catch (std::out_of_range const& e) {
    PyErr_SetString(PyExc_IndexError, e.what());
  } catch (std::invalid_argument const& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (std::exception const& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unidentifiable C++ exception");
  }
}

void rethrow_current() { throw; }

}  // namespace

bool handle_exception_impl(function_n<void> f) {
  try {
    if (detail::exception_handler::chain != nullptr) {
      return detail::exception_handler::chain->handle(f);
    }
    f();
    return false;
  } catch (...) {
    translate_by_table();
    return true;
  }
}

namespace detail {

void translate_current_exception() noexcept {
  if (exception_handler::chain == nullptr) {
    translate_by_table();
    return;
  }
  // Registered translators see the exception first: it is thrown again inside their try
  // blocks, exactly as if the work had run there.
  handle_exception_impl(&rethrow_current);
}

}  // namespace detail
}  // namespace corvane::python
