// Internal to the wrapper bases: calling a wrapped object's Python method by name, and the
// conversions of method results through the registrations the library keeps (bool, long).
#ifndef CORVANE_PYTHON_SRC_WRAPPERS_METHOD_CALL_HPP
#define CORVANE_PYTHON_SRC_WRAPPERS_METHOD_CALL_HPP

#include <corvane/python/from_python.hpp>
#include <corvane/python/object.hpp>

#include <cstddef>
#include <type_traits>

namespace corvane::python::detail {

// target.name(args...): the attribute looked up on the object itself (a subclass's override, an
// instance attribute, any object's method of that name) and called with the arguments. A failed
// lookup or call throws error_already_set; the result is a new reference.
template <class... Args>
api::object call_method(api::object const& target, char const* name, Args const&... args) {
  api::object const self(target);  // alive while its method runs, whatever the method does
  api::object const method = api::getattr(self, name);
  PyObject* arguments[sizeof...(Args) + 1] = {nullptr, args.ptr()...};
  return api::object(new_ref(PyObject_Vectorcall(
      method.ptr(), arguments + 1, sizeof...(Args) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
}

// The Python object itself in another wrapper class, with no conversion and no check.
template <class Wrapper>
Wrapper rewrap(api::object const& result) {
  return Wrapper(borrowed_ref(result.ptr()));
}

// The result converted to T by the rvalue conversion registered for T: both stages, the value
// built in storage of its own.
template <class T>
T registered_value(api::object const& result, converter::registration const& converters) {
  static_assert(std::is_trivially_destructible<T>::value, "the value is not destroyed");
  struct record : converter::rvalue_from_python_stage1_data {
    alignas(T) unsigned char storage[sizeof(T)];
  } data;
  static_cast<converter::rvalue_from_python_stage1_data&>(data) =
      converter::rvalue_from_python_stage1(result.ptr(), converters);
  return *static_cast<T const*>(
      converter::rvalue_from_python_stage2(result.ptr(), data, converters));
}

}  // namespace corvane::python::detail

#endif
