// Generated __doc__ of function objects: every overload bound under the function's name, with
// its Python signature, the user's docstring and its C++ signature, folding overloads that
// extend one another by a trailing parameter. Also the docstring switches.
#include <corvane/python/docstring_options.hpp>

#include "../core/text.hpp"
#include "docstrings.hpp"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace corvane {
namespace python {

volatile bool docstring_options::show_user_defined_ = true;
volatile bool docstring_options::show_py_signatures_ = true;
volatile bool docstring_options::show_cpp_signatures_ = true;

docstring_options::docstring_options(bool show_all)
    : previous_show_user_defined_(show_user_defined_),
      previous_show_cpp_signatures_(show_cpp_signatures_),
      previous_show_py_signatures_(show_py_signatures_) {
  show_user_defined_ = show_all;
  show_py_signatures_ = show_all;
  show_cpp_signatures_ = show_all;
}

docstring_options::docstring_options(bool show_user_defined, bool show_signatures)
    : docstring_options(show_user_defined, show_signatures, show_signatures) {}

docstring_options::docstring_options(bool show_user_defined, bool show_py_signatures,
                                     bool show_cpp_signatures)
    : previous_show_user_defined_(show_user_defined_),
      previous_show_cpp_signatures_(show_cpp_signatures_),
      previous_show_py_signatures_(show_py_signatures_) {
  show_user_defined_ = show_user_defined;
  show_py_signatures_ = show_py_signatures;
  show_cpp_signatures_ = show_cpp_signatures;
}

docstring_options::~docstring_options() {
  show_user_defined_ = previous_show_user_defined_;
  show_cpp_signatures_ = previous_show_cpp_signatures_;
  show_py_signatures_ = previous_show_py_signatures_;
}

void docstring_options::enable_user_defined() { show_user_defined_ = true; }
void docstring_options::disable_user_defined() { show_user_defined_ = false; }
void docstring_options::enable_py_signatures() { show_py_signatures_ = true; }
void docstring_options::disable_py_signatures() { show_py_signatures_ = false; }
void docstring_options::enable_cpp_signatures() { show_cpp_signatures_ = true; }
void docstring_options::disable_cpp_signatures() { show_cpp_signatures_ = false; }
void docstring_options::enable_signatures() {
  enable_py_signatures();
  enable_cpp_signatures();
}
void docstring_options::disable_signatures() {
  disable_py_signatures();
  disable_cpp_signatures();
}
void docstring_options::enable_all() {
  enable_user_defined();
  enable_signatures();
}
void docstring_options::disable_all() {
  disable_user_defined();
  disable_signatures();
}

namespace objects {

namespace {

constexpr unsigned raw_arity = UINT_MAX;

object borrow(PyObject* p) { return object(python::detail::borrowed_ref(p)); }

bool truth(object const& o) { return static_cast<bool>(o); }

bool equal(object const& a, object const& b) {
  int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (result < 0) throw_error_already_set();
  return result != 0;
}

std::string str_of(object const& o) { return python::detail::str_of(o.ptr()); }
using python::detail::repr_of;

// The keyword-table entry of parameter n (1-based), or null when the table is empty or None.
PyObject* keyword_entry(function const& f, unsigned n) {
  if (!truth(f.m_arg_names)) return nullptr;
  return PyTuple_GET_ITEM(f.m_arg_names.ptr(), n - 1);
}

bool has_default(PyObject* kv) {
  return kv != nullptr && truth(borrow(kv)) && PyTuple_Check(kv) && PyTuple_GET_SIZE(kv) == 2;
}

std::string python_type_name(signature_entry const& entry) {
  if (entry.basename != nullptr && std::strcmp(entry.basename, "void") == 0) return "None";
  if (entry.pytype_f != nullptr) {
    if (PyTypeObject const* type = entry.pytype_f()) return type->tp_name;
  }
  return "object";
}

std::string parameter_text(function const& f, unsigned n, bool cpp_types) {
  signature_info const info = f.m_fn.signature();
  std::string text;
  if (cpp_types) {
    signature_entry const& entry = n == 0 ? *info.return_entry : info.elements[n];
    if (entry.basename == nullptr) return "...";
    text = entry.basename;
    if (entry.lvalue) text += " {lvalue}";
  } else {
    if (n == 0) return python_type_name(*info.return_entry);
    PyObject* kv = keyword_entry(f, n);
    text = " (" + python_type_name(info.elements[n]) + ")";
    if (kv != nullptr && truth(borrow(kv))) {
      text += str_of(borrow(PyTuple_GET_ITEM(kv, 0)));
    } else {
      text += "arg" + std::to_string(n);
    }
  }
  if (n >= 1) {
    PyObject* kv = keyword_entry(f, n);
    if (has_default(kv)) text += "=" + repr_of(PyTuple_GET_ITEM(kv, 1));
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

std::string signature_text(function const& f, unsigned n_optional, bool cpp_types) {
  unsigned const arity = f.m_fn.max_arity();
  std::string const name = str_of(f.m_name);
  if (arity == raw_arity) return "object " + name + "(tuple args, dict kwds)";

  std::vector<std::string> params;
  for (unsigned n = 0; n <= arity; ++n) params.push_back(parameter_text(f, n, cpp_types));

  // Defaulted parameters just before the folded ones are shown as optional too.
  unsigned extra = 0;
  if (truth(f.m_arg_names)) {
    for (unsigned n = 1; n <= arity; ++n) {
      if (n <= arity - n_optional) extra = has_default(keyword_entry(f, n)) ? extra + 1 : 0;
    }
  }
  n_optional += extra;

  std::string const ret = params.front();
  params.erase(params.begin());
  unsigned const boundary = arity - n_optional;
  std::string const required = join(params, 0, boundary, ",");
  std::string const optional = join(params, boundary, arity, " [,");
  char const* opener = n_optional == 0 ? "" : n_optional == arity ? "[ " : " [,";
  std::string const closer(n_optional, ']');

  if (cpp_types) return ret + " " + name + "(" + required + opener + optional + closer + ")";
  return name + "(" + required + opener + optional + closer + ") -> " + ret;
}

// f2 is f1 with one more trailing parameter, and may be documented together with it.
bool extends_by_one(function const& f1, function const& f2, bool check_docs) {
  unsigned const a1 = f1.m_fn.max_arity();
  unsigned const a2 = f2.m_fn.max_arity();
  // Raw functions have no parameter list to extend; unsigned wrap-around must not pair them.
  if (a1 == raw_arity || a2 == raw_arity || a2 - a1 != 1) return false;
  if (check_docs && !equal(f2.m_doc, f1.m_doc) && truth(f1.m_doc)) return false;

  signature_entry const* s1 = f1.m_fn.signature().elements;
  signature_entry const* s2 = f2.m_fn.signature().elements;
  bool const h1 = truth(f1.m_arg_names);
  bool const h2 = truth(f2.m_arg_names);
  for (unsigned i = 0; i <= a1; ++i) {
    if (s1[i].basename != s2[i].basename) return false;
    if (i == 0) continue;
    if (h1 && h2 &&
        !equal(borrow(PyTuple_GET_ITEM(f1.m_arg_names.ptr(), i - 1)),
               borrow(PyTuple_GET_ITEM(f2.m_arg_names.ptr(), i - 1)))) {
      return false;
    }
    if (h1 && !h2) return false;
    if (!h1 && h2 && PyTuple_GET_ITEM(f2.m_arg_names.ptr(), i - 1) != Py_None) return false;
  }
  return true;
}

std::string entry_text(function const& g, unsigned n_optional) {
  std::string text = str_of(g.m_doc);
  bool show_py = false;
  bool show_cpp = false;
  std::size_t const py_tag = sizeof(py_signature_tag) - 1;
  std::size_t const cpp_tag = sizeof(cpp_signature_tag) - 1;
  if (text.size() >= py_tag && text.compare(0, py_tag, py_signature_tag) == 0) {
    show_py = true;
    text.erase(0, py_tag);
  }
  if (text.size() >= cpp_tag && text.compare(text.size() - cpp_tag, cpp_tag, cpp_signature_tag) == 0) {
    show_cpp = true;
    text.erase(text.size() - cpp_tag);
  }

  std::string res = "\n";
  std::string pad = "\n";
  if (show_py) {
    res += signature_text(g, n_optional, false);
    if (!text.empty() || show_cpp) res += " :";
    pad += "    ";
  }
  if (!text.empty()) {
    if (show_py) res += pad;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); ; nl = text.find('\n', start)) {
      res.append(text, start, nl == std::string::npos ? std::string::npos : nl - start);
      if (nl == std::string::npos) break;
      res += pad;
      start = nl + 1;
    }
  }
  if (show_cpp) {
    if (res.size() > 1) res += "\n" + pad;
    res += cpp_signature_tag;
    res += pad;
    res += "    ";
    res += signature_text(g, n_optional, true);
  }
  return res;
}

}  // namespace

object function_doc(function const& f) {
  std::vector<function const*> funcs{&f};
  for (function const* g = f.m_overloads.get(); g != nullptr; g = g->m_overloads.get()) {
    if (equal(g->m_name, f.m_name)) funcs.push_back(g);
  }

  std::vector<bool> is_rep(funcs.size(), true);
  for (std::size_t i = 0; i + 1 < funcs.size(); ++i) {
    is_rep[i] = !extends_by_one(*funcs[i], *funcs[i + 1], true);
  }

  std::vector<std::string> entries;
  unsigned n_optional = 0;
  for (std::size_t i = 0; i < funcs.size(); ++i) {
    if (!is_rep[i]) {
      ++n_optional;
      continue;
    }
    if (truth(funcs[i]->m_doc)) entries.push_back(entry_text(*funcs[i], n_optional));
    n_optional = 0;
  }
  if (entries.empty()) return object();

  std::string doc;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry != entries.rbegin()) doc += "\n";
    doc += *entry;
  }
  return object(doc);
}

}  // namespace objects
}  // namespace python
}  // namespace corvane
