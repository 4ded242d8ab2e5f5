// Holders of C++ objects inside instances of exposed classes, and the search for a held object
// that conversion from Python makes before any registered converter.
#ifndef CORVANE_PYTHON_INSTANCE_HOLDER_HPP
#define CORVANE_PYTHON_INSTANCE_HOLDER_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/type_id.hpp>

namespace corvane {
namespace python {
namespace objects {

// The address of a C++ object of `type` held by the instance `inst`, or null (also for anything
// that is not an instance of an exposed class). Never raises.
CORVANE_PYTHON_DECL void* find_instance_impl(PyObject* inst, type_info type,
                                             bool shared_ptr_flag);

}  // namespace objects
}  // namespace python
}  // namespace corvane

#endif
