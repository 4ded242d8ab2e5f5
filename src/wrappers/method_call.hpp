// Internal to the wrapper bases: calling a wrapped object's Python method by name, and the
// conversions of method results through the registrations the library keeps (bool, long).
#ifndef CORVANE_PYTHON_SRC_WRAPPERS_METHOD_CALL_HPP
#define CORVANE_PYTHON_SRC_WRAPPERS_METHOD_CALL_HPP

#include <corvane/python/detail/rvalue_from_python_data.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/object.hpp>

#include "../core/process_state.hpp"

namespace corvane::python::detail {

// target.name(args...): the attribute looked up on the object itself (a subclass's override, an
// instance attribute, any object's method of that name) and called with the arguments, without
// a bound method in between; the name is interned once. A failed lookup or call throws
// error_already_set; the result is a new reference.
template <class... Args>
api::object call_method(api::object const& target, char const* name, Args const&... args) {
  api::object const self(target);  // alive while its method runs, whatever the method does
  PyObject* const interned = state::interned_name(name);
  if (interned == nullptr) throw_error_already_set();
  // Held: a lookup that runs Python code may call other methods, which can take the name's slot.
  api::object const method_name(borrowed_ref(interned));
  PyObject* arguments[sizeof...(Args) + 1] = {self.ptr(), args.ptr()...};
  return api::object(new_ref(
      PyObject_VectorcallMethod(method_name.ptr(), arguments, sizeof...(Args) + 1, nullptr)));
}

// The Python object itself in another wrapper class, with no conversion and no check.
template <class Wrapper>
Wrapper rewrap(api::object const& result) {
  return Wrapper(borrowed_ref(result.ptr()));
}

// The result converted to T by the rvalue conversion registered for T: both stages, the value
// built in a record of its own.
template <class T>
T registered_value(api::object const& result, converter::registration const& converters) {
  converter::rvalue_from_python_data<T> data(result.ptr(), converters);
  return data.value(result.ptr(), converters);
}

}  // namespace corvane::python::detail

#endif
