// The current scope: the object into which definitions go (the module while it initialises,
// or whatever a scope object made current). scope objects nest and restore on destruction.
#ifndef CORVANE_PYTHON_SCOPE_HPP
#define CORVANE_PYTHON_SCOPE_HPP

#include <corvane/python/object.hpp>

namespace corvane::python {

namespace detail {
// Owns one reference when non-null. Changed only through scope objects.
CORVANE_PYTHON_DECL extern PyObject* current_scope;
}  // namespace detail

class CORVANE_PYTHON_DECL scope : public api::object {
 public:
  // Makes `new_scope` current until this object is destroyed.
  explicit scope(api::object const& new_scope);
  // Names the current scope (None when there is none) without changing it.
  scope();
  ~scope();

  scope(scope const&) = delete;
  scope& operator=(scope const&) = delete;

 private:
  PyObject* previous_scope;
};

}  // namespace corvane::python

#endif
