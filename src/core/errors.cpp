// error_already_set, the translator chain and handle_exception_impl, which runs C++ work for
// the interpreter and maps what it throws to a Python exception. The numeric conversion
// errors are in numeric_cast.cpp.
#include <corvane/python/errors.hpp>

#include <exception>
#include <new>
#include <stdexcept>

namespace corvane {
namespace python {

error_already_set::error_already_set() = default;
error_already_set::error_already_set(error_already_set const&) = default;
error_already_set& error_already_set::operator=(error_already_set const&) { return *this; }
error_already_set::~error_already_set() = default;

void throw_error_already_set() { throw error_already_set(); }

bad_function_call::bad_function_call() : std::runtime_error("call to empty corvane::function") {}
bad_function_call::~bad_function_call() = default;

namespace detail {

exception_handler* exception_handler::chain = nullptr;
exception_handler* exception_handler::tail = nullptr;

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

bool handle_exception_impl(function_n<void> f) {
  try {
    if (detail::exception_handler::chain != nullptr) {
      return detail::exception_handler::chain->handle(f);
    }
    f();
    return false;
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
  return true;
}

}  // namespace python
}  // namespace corvane
