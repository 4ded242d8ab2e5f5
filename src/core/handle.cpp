// The exported instantiation of handle<PyObject>; the template itself is header-only.
#include <corvane/python/handle.hpp>

namespace corvane {
namespace python {

template class handle<PyObject>;

}  // namespace python
}  // namespace corvane
