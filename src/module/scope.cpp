// The current scope and the scope objects that change it.
#include <corvane/python/scope.hpp>

namespace corvane {
namespace python {

namespace detail {
PyObject* current_scope = nullptr;
}  // namespace detail

scope::scope(api::object const& new_scope)
    : api::object(new_scope), previous_scope(detail::current_scope) {
  Py_INCREF(new_scope.ptr());
  detail::current_scope = new_scope.ptr();
}

scope::scope()
    : api::object(python::detail::borrowed_ref(detail::current_scope ? detail::current_scope
                                                                     : Py_None)),
      previous_scope(detail::current_scope) {
  Py_XINCREF(previous_scope);
}

scope::~scope() {
  Py_XDECREF(detail::current_scope);
  detail::current_scope = previous_scope;
}

}  // namespace python
}  // namespace corvane
