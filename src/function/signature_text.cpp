// Signature texts of function objects for the argument error and the docstrings. Names and
// defaults come from the function's keyword table, types from its caller's signature entries.
#include "signature_text.hpp"

#include "../core/text.hpp"

#include <cstring>
#include <vector>

namespace corvane::python::objects {

namespace {

bool truth(PyObject* o) {
  int const result = PyObject_IsTrue(o);
  if (result < 0) throw_error_already_set();
  return result != 0;
}

// The keyword-table entry of parameter n (1-based), or null when the table is empty or None.
PyObject* keyword_entry(function const& f, unsigned n) {
  if (!truth(f.arg_names_.ptr())) return nullptr;
  PyObject* const entry = PyTuple_GET_ITEM(f.arg_names_.ptr(), n - 1);
  return truth(entry) ? entry : nullptr;
}

bool has_default(PyObject* entry) {
  return entry != nullptr && PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) == 2;
}

std::string python_type_name(signature_entry const& entry) {
  if (entry.basename != nullptr && std::strcmp(entry.basename, "void") == 0) return "None";
  if (entry.pytype_f != nullptr) {
    if (PyTypeObject const* type = entry.pytype_f()) return type->tp_name;
  }
  return "object";
}

// Parameter n (1-based) of f, or its result for n = 0, in the given form. A C++ entry without
// a type name (a caller that cannot list its parameters) prints as "...".
std::string parameter_text(function const& f, signature_info const& info, unsigned n,
                           signature_form form) {
  if (n == 0) {
    if (form == signature_form::python_doc) return python_type_name(*info.return_entry);
    char const* name =
        form == signature_form::cpp_doc ? info.return_entry->basename : info.elements[0].basename;
    return name != nullptr ? name : "...";
  }
  signature_entry const& entry = info.elements[n];
  PyObject* const keyword = keyword_entry(f, n);
  std::string text;
  if (form == signature_form::python_doc) {
    text = " (" + python_type_name(entry) + ")";
    text += keyword != nullptr ? detail::str_of(PyTuple_GET_ITEM(keyword, 0))
                               : "arg" + std::to_string(n);
  } else {
    if (entry.basename == nullptr) return "...";
    text = entry.basename;
    if (entry.lvalue) text += " {lvalue}";
    if (form == signature_form::argument_error && keyword != nullptr) {
      text += ' ';
      text += detail::str_of(PyTuple_GET_ITEM(keyword, 0));
    }
  }
  if (has_default(keyword)) {
    text += '=';
    text += detail::repr_of(PyTuple_GET_ITEM(keyword, 1));
  }
  return text;
}

std::string join(std::vector<std::string> const& items, std::size_t from, std::size_t to,
                 char const* separator) {
  std::string result;
  for (std::size_t i = from; i < to; ++i) {
    if (i != from) result += separator;
    result += items[i];
  }
  return result;
}

}  // namespace

std::string short_signature(function const& f, bool show_return_type) {
  signature_info const info = f.fn_.signature();
  unsigned const arity = f.fn_.max_arity();
  std::string text = detail::str_of(f.name_.ptr()) + "(";
  if (arity == 0) text += "void";
  for (unsigned n = 1; n <= arity; ++n) {
    if (n != 1) text += ", ";
    text += parameter_text(f, info, n, signature_form::argument_error);
    if (info.elements[n].basename == nullptr) break;  // the rest cannot be listed either
  }
  text += ")";
  if (show_return_type) text += " -> " + parameter_text(f, info, 0, signature_form::argument_error);
  return text;
}

std::string doc_signature(function const& f, unsigned n_optional, signature_form form) {
  unsigned const arity = f.fn_.max_arity();
  std::string const name = detail::str_of(f.name_.ptr());
  if (arity == raw_arity) return "object " + name + "(tuple args, dict kwds)";

  signature_info const info = f.fn_.signature();
  std::vector<std::string> params;
  for (unsigned n = 1; n <= arity; ++n) params.push_back(parameter_text(f, info, n, form));

  // Defaulted parameters just before the folded ones are shown as optional too.
  unsigned extra = 0;
  for (unsigned n = 1; n + n_optional <= arity; ++n) {
    extra = has_default(keyword_entry(f, n)) ? extra + 1 : 0;
  }
  n_optional += extra;

  unsigned const boundary = arity - n_optional;
  std::string const required = join(params, 0, boundary, ",");
  std::string const optional = join(params, boundary, arity, " [,");
  char const* opener = n_optional == 0 ? "" : n_optional == arity ? "[ " : " [,";
  std::string const closer(n_optional, ']');
  std::string const result = parameter_text(f, info, 0, form);
  std::string const list = "(" + required + opener + optional + closer + ")";
  if (form == signature_form::cpp_doc) return result + " " + name + list;
  return name + list + " -> " + result;
}

}  // namespace corvane::python::objects
