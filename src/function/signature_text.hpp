// The one builder of signature text, shared by the argument error and the docstrings: the
// short C++ form "add(int a, int b=1)" of the argument error, and the two forms of a
// docstring entry, "add( (int)a [, (int)b=1]) -> int" and "int add(int [,int=1])".
#ifndef CORVANE_PYTHON_SRC_FUNCTION_SIGNATURE_TEXT_HPP
#define CORVANE_PYTHON_SRC_FUNCTION_SIGNATURE_TEXT_HPP

#include <corvane/python/function.hpp>

#include <string>

namespace corvane::python::objects {

enum class signature_form {
  argument_error,  // C++ types, each followed by its keyword's name and default
  python_doc,      // Python types, with keyword names (or arg1, arg2, ...) and defaults
  cpp_doc,         // C++ types, with defaults but without names
};

// f's short C++ signature: its name and parameter types, with " -> result" when asked.
std::string short_signature(function const& f, bool show_return_type);

// The signature of a docstring entry for f, whose last n_optional parameters are shown as
// optional (the overloads folded into the entry).
std::string doc_signature(function const& f, unsigned n_optional, signature_form form);

}  // namespace corvane::python::objects

#endif
