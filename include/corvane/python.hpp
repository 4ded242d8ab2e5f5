// Everything of corvane-python in one include, but for the opt-in headers that need heavy
// standard headers: <corvane/python/complex.hpp> (conversions of complex numbers, <complex>),
// <corvane/python/stl_iterator.hpp> (C++ iterators over Python iterables, <iterator>), the buffer
// protocol, <corvane/python/buffer.hpp> (py::buffer, buffer_info, memoryview; <complex> and
// <vector>, for the element formats and shapes), and the
// conversions of standard containers, <corvane/python/stl.hpp> (or one family of them,
// <corvane/python/stl/vector.hpp> say).
#ifndef CORVANE_PYTHON_HPP
#define CORVANE_PYTHON_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/builtin_from_python.hpp>
#include <corvane/python/bytes.hpp>
#include <corvane/python/class.hpp>
#include <corvane/python/class_base.hpp>
#include <corvane/python/class_types.hpp>
#include <corvane/python/converter.hpp>
#include <corvane/python/def.hpp>
#include <corvane/python/dict.hpp>
#include <corvane/python/docstring_options.hpp>
#include <corvane/python/enum.hpp>
#include <corvane/python/enum_base.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/exception.hpp>
#include <corvane/python/exec.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/function.hpp>
#include <corvane/python/function_n.hpp>
#include <corvane/python/handle.hpp>
#include <corvane/python/inheritance.hpp>
#include <corvane/python/init.hpp>
#include <corvane/python/instance_holder.hpp>
#include <corvane/python/iterator.hpp>
#include <corvane/python/list.hpp>
#include <corvane/python/long.hpp>
#include <corvane/python/module.hpp>
#include <corvane/python/numeric_cast.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/object_core.hpp>
#include <corvane/python/object_protocol.hpp>
#include <corvane/python/operators.hpp>
#include <corvane/python/pickle.hpp>
#include <corvane/python/print.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/scope.hpp>
#include <corvane/python/self.hpp>
#include <corvane/python/signature.hpp>
#include <corvane/python/slice.hpp>
#include <corvane/python/str.hpp>
#include <corvane/python/to_python.hpp>
#include <corvane/python/tuple.hpp>
#include <corvane/python/type_id.hpp>
#include <corvane/python/wrappers.hpp>

#endif
