// The exported members of the caller interface; the callers themselves are generated in
// extension modules.
#include <corvane/python/function.hpp>

namespace corvane::python::objects {

py_function_impl_base::py_function_impl_base() = default;
py_function_impl_base::py_function_impl_base(py_function_impl_base const&) = default;
py_function_impl_base& py_function_impl_base::operator=(py_function_impl_base const&) {
  return *this;
}
py_function_impl_base::~py_function_impl_base() = default;
unsigned py_function_impl_base::max_arity() const { return min_arity(); }

}  // namespace corvane::python::objects
