// Stand-in for the search through an instance's holders until the class runtime provides it:
// no Python object holds a C++ object yet.
#include <corvane/python/instance_holder.hpp>

namespace corvane::python::objects {

void* find_instance_impl(PyObject*, type_info, bool) { return nullptr; }

}  // namespace corvane::python::objects
