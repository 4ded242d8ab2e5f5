// The docstring generator of function objects, used by the __doc__ getter.
#ifndef CORVANE_PYTHON_SRC_FUNCTION_DOCSTRINGS_HPP
#define CORVANE_PYTHON_SRC_FUNCTION_DOCSTRINGS_HPP

#include <corvane/python/function.hpp>

#include <vector>

namespace corvane::python::objects {

// The tags that docstring material carries to say which signatures to show.
inline constexpr char py_signature_tag[] = "PY signature :";
inline constexpr char cpp_signature_tag[] = "C++ signature :";

// The functions of the chain documented under f's name: f, then its overloads of that name.
std::vector<function const*> overloads_of_name(function const& f);

// The text of f.__doc__: every overload bound under f's name, newest last; None when there is
// nothing to show.
api::object function_doc(function const& f);

}  // namespace corvane::python::objects

#endif
