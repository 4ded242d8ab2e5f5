// The library's half of the fast accessors of data members: installing the entry that the
// compile-time layer generates for a member's getter or setter function object, and the paths
// that entry leaves to, the ordinary dispatch and the translation of a C++ exception. The
// entries themselves are in detail/member_access.hpp; the function type is in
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
  return function_vectorcall(accessor, args, nargsf, kwnames);
}

PyObject* member_accessor_failed() noexcept {
  python::detail::translate_current_exception();
  return nullptr;
}

}  // namespace corvane::python::objects
