// The translation of C++ exceptions for the interpreter's slots: every slot of the library's
// types runs its C++ work through `translated`, so that no exception reaches the interpreter
// and each one becomes the same Python error wherever it is thrown. Work that runs under
// handle_exception (module initialisation, extension code) gets the same translation.
#ifndef CORVANE_PYTHON_SRC_CORE_EXCEPTION_TRANSLATION_HPP
#define CORVANE_PYTHON_SRC_CORE_EXCEPTION_TRANSLATION_HPP

#include <corvane/python/errors.hpp>

#include <utility>

namespace corvane::python::detail {

// Sets the Python error for the C++ exception being handled: first through the translators
// that extension modules registered, then through the fixed table. Only from a catch block.
void translate_current_exception() noexcept;

// What `body` returns; `failure`, with the Python error set, when it throws.
template <class Result, class Body>
Result translated(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    translate_current_exception();
    return failure;
  }
}

}  // namespace corvane::python::detail

#endif
