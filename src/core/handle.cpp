// The exported instantiation of handle<PyObject>; the template itself is header-only.
#include <corvane/python/handle.hpp>

namespace corvane::python {

template class handle<PyObject>;

}  // namespace corvane::python
