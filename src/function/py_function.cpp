// The exported members of the caller interface; the callers themselves are generated in
// extension modules. The array form of the call packs a tuple for callers that only have the
// tuple form (raw functions, callers written by hand).
#include <corvane/python/function.hpp>

#include "function_type.hpp"

namespace corvane::python::objects {

py_function_impl_base::py_function_impl_base() = default;
py_function_impl_base::py_function_impl_base(py_function_impl_base const&) = default;
py_function_impl_base& py_function_impl_base::operator=(py_function_impl_base const&) {
  return *this;
}
py_function_impl_base::~py_function_impl_base() = default;
unsigned py_function_impl_base::max_arity() const { return min_arity(); }

PyObject* py_function_impl_base::vectorcall(PyObject* const* args, std::size_t count) {
  // Owned across the call: the caller may throw (an error_already_set, say).
  handle<> const tuple(tuple_of_arguments(args, count));
  return (*this)(tuple.get(), nullptr);
}

PyObject* py_function_impl_base::vectorcall_marked(PyObject* const* args, std::size_t count) {
  return vectorcall(args, count);
}

PyObject* py_function_impl_base::call_array_form(PyObject* args) {
  return vectorcall_marked(&PyTuple_GET_ITEM(args, 0),
                           static_cast<std::size_t>(PyTuple_GET_SIZE(args)));
}

}  // namespace corvane::python::objects
