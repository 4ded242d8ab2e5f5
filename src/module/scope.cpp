// The scope objects that change the current scope, whose state is in process_state.cpp.
#include <corvane/python/scope.hpp>

namespace corvane::python {

scope::scope(api::object const& new_scope)
    : api::object(new_scope), previous_scope(detail::current_scope) {
  Py_INCREF(new_scope.ptr());
  detail::current_scope = new_scope.ptr();
}

scope::scope()
    : api::object(
          python::detail::borrowed_ref(detail::current_scope ? detail::current_scope : Py_None)),
      previous_scope(detail::current_scope) {
  Py_XINCREF(previous_scope);
}

scope::~scope() {
  Py_XDECREF(detail::current_scope);
  detail::current_scope = previous_scope;
}

}  // namespace corvane::python
