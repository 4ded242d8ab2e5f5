// Generated __doc__ of function objects: every overload bound under the function's name, with
// its Python signature, the user's docstring and its C++ signature, folding overloads that
// extend one another by a trailing parameter. Also the scoped docstring switches, whose
// process-wide values live in process_state.cpp; the signature texts are in signature_text.cpp.
#include <corvane/python/docstring_options.hpp>

#include "../core/text.hpp"
#include "docstrings.hpp"
#include "signature_text.hpp"

#include <string>
#include <vector>

namespace corvane::python {

// The three live switches are saved before they are overwritten, and the destructor writes them
// back. Objects that overlap must therefore be destroyed in reverse order of creation, or an older
// object's saved values would replace the settings of one still alive.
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

// The setters change only the live switches and leave the saved values alone, so their effect ends
// when a docstring_options object created before the call is destroyed.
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

object borrow(PyObject* p) { return object(python::detail::borrowed_ref(p)); }

bool truth(object const& o) { return static_cast<bool>(o); }

// A comparison that raises gives -1, which must become an exception here, since as a bool it would
// read as equal.
bool equal(object const& a, object const& b) {
  int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
  if (result < 0) throw_error_already_set();
  return result != 0;
}

// f2 is f1 with one more trailing parameter, and may be documented together with it.
bool extends_by_one(function const& f1, function const& f2, bool check_docs) {
  unsigned const a1 = f1.fn_.max_arity();
  unsigned const a2 = f2.fn_.max_arity();
  // Raw functions have no parameter list to extend; unsigned wrap-around must not pair them.
  if (a1 == raw_arity || a2 == raw_arity || a2 - a1 != 1) return false;
  // An undocumented f1 may fold into f2 whatever f2's docstring is; a documented one only when
  // both docstrings are equal, so that folding loses no text.
  if (check_docs && !equal(f2.doc_, f1.doc_) && truth(f1.doc_)) return false;

  // Entry 0 is the result and entry i is parameter i, whose name is item i - 1 of the names tuple.
  // The loop covers the result and all a1 parameters of f1; f2's extra last parameter is not
  // compared.
  signature_entry const* s1 = f1.fn_.signature().elements;
  signature_entry const* s2 = f2.fn_.signature().elements;
  bool const h1 = truth(f1.arg_names_);
  bool const h2 = truth(f2.arg_names_);
  for (unsigned i = 0; i <= a1; ++i) {
    if (s1[i].basename != s2[i].basename) return false;
    if (i == 0) continue;
    if (h1 && h2 &&
        !equal(borrow(PyTuple_GET_ITEM(f1.arg_names_.ptr(), i - 1)),
               borrow(PyTuple_GET_ITEM(f2.arg_names_.ptr(), i - 1)))) {
      return false;
    }
    if (h1 && !h2) return false;
    // When only f2 has names, the shared parameters must be unnamed in it: names (None, b) can
    // extend a nameless one-parameter f1, names (a, b) cannot.
    if (!h1 && h2 && PyTuple_GET_ITEM(f2.arg_names_.ptr(), i - 1) != Py_None) return false;
  }
  return true;
}

// The tags at the two ends of the stored docstring tell which signatures to show; both are cut off
// before the user's text is laid out. n_optional is passed on to both signature texts.
std::string entry_text(function const& g, unsigned n_optional) {
  std::string text = python::detail::str_of(g.doc_.ptr());
  bool show_py = false;
  bool show_cpp = false;
  std::size_t const py_tag = sizeof(py_signature_tag) - 1;
  std::size_t const cpp_tag = sizeof(cpp_signature_tag) - 1;
  if (text.size() >= py_tag && text.compare(0, py_tag, py_signature_tag) == 0) {
    show_py = true;
    text.erase(0, py_tag);
  }
  if (text.size() >= cpp_tag &&
      text.compare(text.size() - cpp_tag, cpp_tag, cpp_signature_tag) == 0) {
    show_cpp = true;
    text.erase(text.size() - cpp_tag);
  }

  std::string res = "\n";
  std::string pad = "\n";
  if (show_py) {
    res += doc_signature(g, n_optional, signature_form::python_doc);
    if (!text.empty() || show_cpp) res += " :";
    pad += "    ";
  }
  if (!text.empty()) {
    if (show_py) res += pad;
    std::size_t start = 0;
    // Each line after the first is preceded by pad, so below a Python signature "a\nb" becomes "\n
    // a\n    b".
    for (std::size_t nl = text.find('\n');; nl = text.find('\n', start)) {
      res.append(text, start, nl == std::string::npos ? std::string::npos : nl - start);
      if (nl == std::string::npos) break;
      res += pad;
      start = nl + 1;
    }
  }
  if (show_cpp) {
    // A size above 1 means something follows the initial newline, and a blank line then separates
    // it from the C++ part.
    if (res.size() > 1) res += "\n" + pad;
    res += cpp_signature_tag;
    res += pad;
    res += "    ";
    res += doc_signature(g, n_optional, signature_form::cpp_doc);
  }
  return res;
}

}  // namespace

// f comes first, then the rest of its chain in order, skipping functions of other names. The
// pointers are borrowed from the chain.
std::vector<function const*> overloads_of_name(function const& f) {
  std::vector<function const*> funcs{&f};
  for (function const* g = f.overloads_.get(); g != nullptr; g = g->overloads_.get()) {
    if (equal(g->name_, f.name_)) funcs.push_back(g);
  }
  return funcs;
}

object function_doc(function const& f) {
  std::vector<function const*> const funcs = overloads_of_name(f);

  std::vector<bool> is_rep(funcs.size(), true);
  // An overload that the next one extends gets no entry of its own. For f(a), f(a, b), f(a, b, c)
  // in chain order only the last is a representative, and it is described with n_optional = 2.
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
    if (truth(funcs[i]->doc_)) entries.push_back(entry_text(*funcs[i], n_optional));
    // The count restarts even when the representative has no docstring, so it never leaks into the
    // next group.
    n_optional = 0;
  }
  if (entries.empty()) return object();

  std::string doc;
  // Entries are joined from the end of the chain back to f. Each already begins with a newline, so
  // the added one leaves a blank line between them.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry != entries.rbegin()) doc += "\n";
    doc += *entry;
  }
  return object(doc);
}

}  // namespace objects
}  // namespace corvane::python
