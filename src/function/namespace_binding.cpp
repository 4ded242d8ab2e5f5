// Binding names in modules and classes: overload chains, the NotImplemented fallback of
// binary operators, the function's name and namespace, and the docstring material.
#include <corvane/python/docstring_options.hpp>
#include <corvane/python/function.hpp>
#include <corvane/python/scope.hpp>

#include "../core/process_state.hpp"
#include "../core/text.hpp"
#include "docstrings.hpp"
#include "function_type.hpp"
#include "introspection.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace corvane::python {
namespace objects {

namespace {

// Binary operator method names without their leading "__", in byte order for binary search.
char const* const binary_operators[] = {
    "add__",     "and__",      "div__",    "divmod__", "eq__",      "floordiv__", "ge__",
    "gt__",      "le__",       "lshift__", "lt__",     "mod__",     "mul__",      "ne__",
    "or__",      "pow__",      "radd__",   "rand__",   "rdiv__",    "rdivmod__",  "rfloordiv__",
    "rlshift__", "rmod__",     "rmul__",   "ror__",    "rpow__",    "rrshift__",  "rshift__",
    "rsub__",    "rtruediv__", "rxor__",   "sub__",    "truediv__", "xor__"};

// The prefix is cut off and the rest, trailing underscores included, is looked up: "__add__"
// searches for "add__" and is found, while "__iadd__" searches for "iadd__" and is not. A new
// entry must go in at its strcmp position, or the binary search can miss it and its neighbours.
bool is_binary_operator(char const* name) {
  if (std::strncmp(name, "__", 2) != 0) return false;
  char const* rest = name + 2;
  return std::binary_search(std::begin(binary_operators), std::end(binary_operators), rest,
                            [](char const* a, char const* b) { return std::strcmp(a, b) < 0; });
}

PyObject* return_not_implemented(PyObject*, PyObject*) { return Py_NewRef(Py_NotImplemented); }

// Takes (self, other) and returns NotImplemented, so that Python tries the reflected operation.
struct not_implemented_impl final : py_function_impl_base {
  PyObject* operator()(PyObject* args, PyObject* keywords) override {
    return return_not_implemented(args, keywords);
  }
  unsigned min_arity() const override { return 2; }
  unsigned max_arity() const override { return 2; }
  // Entry 0 is the result, entries 1 and 2 are the operands, and the entry with a null basename
  // ends the list. The array is static because the returned signature_info points into it after
  // the call.
  signature_info signature() const override {
    static signature_entry const elements[] = {{"void", nullptr, false},
                                               {"...", nullptr, false},
                                               {"...", nullptr, false},
                                               {nullptr, nullptr, false}};
    return {elements, elements};
  }
};

PyObject* make_not_implemented_function() {
  python::detail::keyword const* none = nullptr;
  // The temporary function_object gives up its own reference at the end of this statement, so
  // another one is taken for the caller.
  return Py_NewRef(function_object(py_function(new not_implemented_impl), {none, none}).ptr());
}

// The result is borrowed from the shared state, so a caller that stores it must take its own
// reference. Every chain ends in this same object, which lets needs_link recognise the fallback by
// its address.
function* not_implemented_function() {
  PyObject* const f = state::not_implemented_function.get(&make_not_implemented_function);
  if (f == nullptr) throw_error_already_set();
  return static_cast<function*>(f);
}

// Whether the chain that `overload` heads still has to be added behind the chain of `head`:
// false when it is there already. Chains share tails (a function bound in two places ends
// both chains), so the last function of head's chain may lie in overload's chain, and linking
// it there would make a loop; the shared operator fallback ends many chains and must never be
// followed by anything. Such a link, which would join two chains, is refused with nothing
// changed.
bool needs_link(function const& head, function const* overload, char const* name) {
  // With head A -> B and overload C -> B, this loop ends with last = B, and the walk from C below
  // then meets B. Linking would give B -> C -> B, which a walk along overloads_ would never leave.
  function const* last = &head;
  for (function const* f = &head; f != nullptr; f = f->overloads_.get()) {
    if (f == overload) return false;
    last = f;
  }
  bool joins = last == state::not_implemented_function.peek();
  for (function const* f = overload; f != nullptr && !joins; f = f->overloads_.get()) {
    joins = f == last;
  }
  if (joins) {
    PyErr_Format(PyExc_RuntimeError,
                 "Corvane.Python - cannot add the overloads of '%s': the function bound is "
                 "already part of an overload chain that would be joined to them",
                 name);
    throw_error_already_set();
  }
  return true;
}

// Returns a new reference in both cases. For a class this is its own tp_dict without those of its
// bases, so a function inherited under the same name is not found and not chained.
PyObject* namespace_dict(object const& name_space) {
  if (PyType_Check(name_space.ptr())) {
    PyObject* dict = reinterpret_cast<PyTypeObject*>(name_space.ptr())->tp_dict;
    if (dict == nullptr) throw_error_already_set();
    return Py_NewRef(dict);
  }
  return python::detail::expect_non_null(PyObject_GetAttrString(name_space.ptr(), "__dict__"));
}

}  // namespace

// The set stores the address of this one function object, not its chain, so
// refuse_instance_overloads has to test each overload in turn.
void mark_instance_function(object const& f) {
  if (Py_TYPE(f.ptr()) != &function_type()) return;  // only function objects have overloads
  state::instance_functions().insert(static_cast<function const*>(f.ptr()));
}

void refuse_instance_overloads(object const& cls, char const* name, function const& f) {
  auto const& instance_functions = state::instance_functions();
  if (instance_functions.empty()) return;
  for (function const* overload = &f; overload != nullptr; overload = overload->overloads_.get()) {
    if (instance_functions.count(overload) == 0) continue;
    object const class_name = api::getattr(cls, "__name__");
    PyErr_Format(PyExc_RuntimeError,
                 "Corvane.Python - '%s.%s' cannot be a static method: an overload of it is a "
                 "member function, which takes the instance; bind the static overloads under "
                 "another name",
                 python::detail::str_of(class_name.ptr()).c_str(), name);
    throw_error_already_set();
  }
}

// Appends behind the last function, so this function's own overloads stay ahead of the added ones.
// Callers first ask needs_link, since a link back into the chain would make the loop above endless
// on the next call. An existing doc_ is kept. honour_marks runs last because it must see the added
// overloads too.
void function::add_overload(handle<function> const& overload) {
  function* last = this;
  while (last->overloads_) last = last->overloads_.get();
  last->overloads_ = overload;
  if (!static_cast<bool>(doc_)) doc_ = overload->doc_;
  honour_marks(*this);
}

void function::add_to_namespace(object const& name_space, char const* name,
                                object const& attribute) {
  add_to_namespace(name_space, name, attribute, nullptr);
}

// For a function object, the chain, name and owner are settled before the attribute is set, so a
// refused overload leaves the namespace as it was. Any other attribute goes straight to the
// assignment and the docstring.
void function::add_to_namespace(object const& name_space, char const* name_,
                                object const& attribute, char const* doc) {
  object name(name_);
  if (Py_TYPE(attribute.ptr()) == &function_type()) {
    function* new_func = static_cast<function*>(attribute.ptr());
    object dict(python::detail::new_non_null_ref(namespace_dict(name_space)));

    // This is a new reference, or null with a KeyError for a name not bound yet. That is the
    // normal first binding, so the error is cleared before further Python calls are made.
    PyObject* existing = PyObject_GetItem(dict.ptr(), name.ptr());
    handle<> existing_ref(null_ok(existing));
    PyErr_Clear();

    if (existing != nullptr) {
      if (Py_TYPE(existing) == Py_TYPE(attribute.ptr())) {
        function* const older = static_cast<function*>(existing);
        // The new function becomes the head and the older chain follows it: binding B over A ->
        // fallback gives B -> A -> fallback. The operator fallback therefore stays last without
        // being added again.
        if (older != new_func && needs_link(*new_func, older, name_)) {
          new_func->add_overload(handle<function>(borrowed(older)));
        }
      } else if (Py_TYPE(existing) == &PyStaticMethod_Type) {
        // Throws its more specific message when the new chain has a member function; otherwise the
        // general message below is thrown. Either way nothing is bound over a static method.
        refuse_instance_overloads(name_space, name_, *new_func);
        object ns_name = api::getattr(name_space, "__name__");
        char const* ns_text = PyUnicode_AsUTF8(ns_name.ptr());
        if (ns_text == nullptr) throw_error_already_set();
        PyErr_Format(PyExc_RuntimeError,
                     "Corvane.Python - All overloads must be exported before calling "
                     "'class_<...>(\"%s\").staticmethod(\"%s\")'",
                     ns_text, name_);
        throw_error_already_set();
      }
    } else if (is_binary_operator(name_)) {
      // Reached only for the first binding of the name in this namespace; later overloads get the
      // fallback through the chain they are put in front of.
      function* const fallback = not_implemented_function();
      if (needs_link(*new_func, fallback, name_)) {
        new_func->add_overload(handle<function>(borrowed(fallback)));
      }
    }

    // The first name stays, while the recorded owner and namespace_ follow the latest binding. A
    // function bound as "f" in a module and then as "g" in class C keeps the name "f" but has the
    // qualified name "C.g".
    if (new_func->name_.is_none()) new_func->name_ = name;
    record_binding(*new_func, name_space.ptr(), name.ptr());

    PyObject* ns_name = PyObject_GetAttrString(name_space.ptr(), "__name__");
    if (ns_name != nullptr) {
      new_func->namespace_ = object(python::detail::new_non_null_ref(ns_name));
    } else {
      // A namespace without a readable __name__ is accepted, and namespace_ keeps its earlier
      // value.
      PyErr_Clear();
    }
  }

  // Set through the attribute protocol rather than the dictionary, so that a class also updates
  // its slots for special methods such as "__add__". An older function replaced here lives on
  // through the new one's chain.
  if (PyObject_SetAttr(name_space.ptr(), name.ptr(), attribute.ptr()) < 0) {
    throw_error_already_set();
  }

  std::string material;
  if (docstring_options::show_py_signatures_) material += py_signature_tag;
  if (doc != nullptr && docstring_options::show_user_defined_) material += doc;
  if (docstring_options::show_cpp_signatures_) material += cpp_signature_tag;
  // With every option off, or only user docstrings on and doc null, the material is empty and
  // __doc__ is left untouched.
  if (!material.empty()) api::setattr(attribute, "__doc__", object(material));
}

void add_to_namespace(object const& name_space, char const* name, object const& attribute) {
  function::add_to_namespace(name_space, name, attribute, nullptr);
}

void add_to_namespace(object const& name_space, char const* name, object const& attribute,
                      char const* doc) {
  function::add_to_namespace(name_space, name, attribute, doc);
}

}  // namespace objects

namespace detail {

void scope_setattr_doc(char const* name, object const& value, char const* doc) {
  // Holds the current scope (or None) for the whole binding, as a scope() does.
  scope current;
  objects::add_to_namespace(current, name, value, doc);
}

}  // namespace detail
}  // namespace corvane::python
