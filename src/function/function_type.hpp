// The static type object "Corvane.Python.function", defined with its slots in
// function_object.cpp; binding compares attributes against it.
#ifndef CORVANE_PYTHON_SRC_FUNCTION_FUNCTION_TYPE_HPP
#define CORVANE_PYTHON_SRC_FUNCTION_FUNCTION_TYPE_HPP

#include <corvane/python/function.hpp>

namespace corvane::python::objects {

PyTypeObject& function_type();

}  // namespace corvane::python::objects

#endif
