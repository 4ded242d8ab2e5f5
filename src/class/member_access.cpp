// The library's half of the fast accessors of data members: installing the entry that the
// compile-time layer generates for a member's getter or setter function object, and the paths
// that entry leaves to, the ordinary call through tp_call and the translation of a C++
// exception. The entries themselves are in detail/member_access.hpp; the function type is in
// src/function/function_object.cpp.
#include <corvane/python/detail/member_access.hpp>

#include "../core/exception_translation.hpp"
#include "../core/process_state.hpp"
#include "../function/function_type.hpp"

namespace corvane::python::objects {

void set_member_accessor_entry(api::object const& accessor, vectorcallfunc entry) noexcept {
  if (!state::vectorcall_enabled()) return;
  if (Py_TYPE(accessor.ptr()) != &function_type()) return;
  static_cast<function*>(accessor.ptr())->vectorcall_ = entry;
}

PyObject* call_member_accessor(PyObject* accessor, PyObject* const* args, std::size_t nargsf,
                               PyObject* kwnames) noexcept {
  Py_ssize_t const positional = PyVectorcall_NARGS(nargsf);
  handle<> const arguments(null_ok(PyTuple_New(positional)));
  if (!arguments) return nullptr;
  for (Py_ssize_t i = 0; i < positional; ++i) {
    PyTuple_SET_ITEM(arguments.get(), i, Py_NewRef(args[i]));
  }
  handle<> keywords;
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
    keywords = handle<>(null_ok(PyDict_New()));
    if (!keywords) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i) {
      if (PyDict_SetItem(keywords.get(), PyTuple_GET_ITEM(kwnames, i), args[positional + i]) < 0) {
        return nullptr;
      }
    }
  }
  // The type's own tp_call: PyObject_Call would come back to the vectorcall entry.
  return function_type().tp_call(accessor, arguments.get(), keywords.get());
}

PyObject* member_accessor_failed() noexcept {
  python::detail::translate_current_exception();
  return nullptr;
}

}  // namespace corvane::python::objects
