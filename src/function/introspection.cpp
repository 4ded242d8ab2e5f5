// What tools learn about a function object: its inspect signature (__signature__, and
// __overloads__ for every overload of its name), its qualified name, its repr, and how it
// pickles (by reference, as the module or class attribute it is bound as). The class a method
// was bound in is recorded here at binding; the other attributes are in function_object.cpp.
#include "introspection.hpp"

#include <corvane/python/tuple.hpp>

#include "../core/process_state.hpp"
#include "../core/text.hpp"
#include "docstrings.hpp"
#include "function_type.hpp"

#include <vector>

namespace corvane::python::objects {

namespace {

object adopt(PyObject* p) { return object(python::detail::new_ref(p)); }

// The annotation of a signature entry: the Python type its converters name, or empty.
object annotation(signature_entry const& entry, object const& empty) {
  if (entry.pytype_f != nullptr) {
    if (PyTypeObject const* type = entry.pytype_f()) {
      return object(python::detail::borrowed_ref(
          reinterpret_cast<PyObject*>(const_cast<PyTypeObject*>(type))));
    }
  }
  return empty;
}

// The class a function was last bound in and the name it was bound under there (both
// borrowed), or nulls when its latest binding was elsewhere or the class is gone. The table
// holds a weak reference: a class does not live on because one of its functions does.
struct binding {
  PyObject* owner = nullptr;
  PyObject* name = nullptr;
};

binding owner_binding(function const& f) {
  auto& owners = state::method_owners();
  if (owners.empty()) return {};
  auto const found = owners.find(&f);
  if (found == owners.end()) return {};
  PyObject* const owner = PyWeakref_GetObject(found->second.owner);
  if (owner == Py_None) return {};
  return {owner, found->second.name};
}

PyObject* owner_class(function const& f) { return owner_binding(f).owner; }

// Whether f is called on an instance: bound in a class and not made a static method there
// (which replaces the class attribute by a staticmethod object).
bool is_instance_method(function const& f) {
  binding const bound = owner_binding(f);
  if (bound.owner == nullptr) return false;
  PyObject* const dict = reinterpret_cast<PyTypeObject*>(bound.owner)->tp_dict;
  PyObject* const attribute = dict != nullptr ? PyDict_GetItemWithError(dict, bound.name) : nullptr;
  if (attribute == nullptr && PyErr_Occurred()) throw_error_already_set();
  return attribute != nullptr && Py_TYPE(attribute) == &function_type();
}

object signature_of(function const& f) {
  object const inspect = adopt(PyImport_ImportModule("inspect"));
  object const parameter = inspect.attr("Parameter");
  object const empty = parameter.attr("empty");
  object parameters = adopt(PyList_New(0));
  auto add = [&](object const& name, object const& kind, object const& default_value,
                 object const& annotated) {
    object const keywords = adopt(PyDict_New());
    api::setitem(keywords, object("default"), default_value);
    api::setitem(keywords, object("annotation"), annotated);
    object const positional = make_tuple(name, kind);
    object const p = adopt(PyObject_Call(parameter.ptr(), positional.ptr(), keywords.ptr()));
    if (PyList_Append(parameters.ptr(), p.ptr()) < 0) throw_error_already_set();
  };

  unsigned const arity = f.fn_.max_arity();
  signature_info const info = f.fn_.signature();
  object result_annotation = empty;
  if (arity == raw_arity) {
    add(object("args"), parameter.attr("VAR_POSITIONAL"), empty, empty);
    add(object("kwargs"), parameter.attr("VAR_KEYWORD"), empty, empty);
  } else {
    bool const has_names = static_cast<bool>(f.arg_names_);
    bool const method = is_instance_method(f);
    for (unsigned n = 1; n <= arity && info.elements[n].basename != nullptr; ++n) {
      PyObject* const entry = has_names ? PyTuple_GET_ITEM(f.arg_names_.ptr(), n - 1) : Py_None;
      bool const named = entry != Py_None;
      object const name = named ? object(python::detail::borrowed_ref(PyTuple_GET_ITEM(entry, 0)))
                          : n == 1 && method ? object("self")
                                             : object("arg" + std::to_string(n));
      object const default_value =
          named && PyTuple_GET_SIZE(entry) == 2
              ? object(python::detail::borrowed_ref(PyTuple_GET_ITEM(entry, 1)))
              : empty;
      // A parameter without a keyword can only be passed by position.
      add(name, parameter.attr(named ? "POSITIONAL_OR_KEYWORD" : "POSITIONAL_ONLY"), default_value,
          annotation(info.elements[n], empty));
    }
    signature_entry const& result = *info.return_entry;
    result_annotation = result.basename != nullptr && std::string(result.basename) == "void"
                            ? object()
                            : annotation(result, empty);
  }
  object const keywords = adopt(PyDict_New());
  api::setitem(keywords, object("return_annotation"), result_annotation);
  object const positional = make_tuple(parameters);
  return adopt(
      PyObject_Call(object(inspect.attr("Signature")).ptr(), positional.ptr(), keywords.ptr()));
}

}  // namespace

object function_signature(function const& f) {
  std::vector<function const*> const funcs = overloads_of_name(f);
  if (funcs.size() > 1) {
    PyErr_Format(PyExc_ValueError,
                 "%s has %zu overloads and no single signature; see its __overloads__",
                 python::detail::str_of(f.name_.ptr()).c_str(), funcs.size());
    throw_error_already_set();
  }
  return signature_of(f);
}

object function_overloads(function const& f) {
  std::vector<function const*> const funcs = overloads_of_name(f);
  object result = adopt(PyTuple_New(static_cast<Py_ssize_t>(funcs.size())));
  for (std::size_t i = 0; i < funcs.size(); ++i) {
    PyTuple_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i),
                     Py_NewRef(signature_of(*funcs[i]).ptr()));
  }
  return result;
}

object function_qualname(function const& f) {
  binding const bound = owner_binding(f);
  if (bound.owner != nullptr) {
    object const owner_name =
        api::getattr(object(python::detail::borrowed_ref(bound.owner)), "__qualname__");
    return owner_name + object(".") + object(python::detail::borrowed_ref(bound.name));
  }
  PyObject* const name = name_or_placeholder(f);
  if (name == nullptr) throw_error_already_set();
  return object(python::detail::borrowed_ref(name));
}

object function_module(function const& f) {
  if (PyObject* const owner = owner_class(f)) {
    return api::getattr(object(python::detail::borrowed_ref(owner)), "__module__", object());
  }
  return f.namespace_;
}

object function_repr(function const& f) {
  object const qualname = function_qualname(f);
  object const module = function_module(f);
  std::string text = "<Corvane.Python.function ";
  if (!module.is_none()) text += python::detail::str_of(module.ptr()) + ".";
  text += python::detail::str_of(qualname.ptr()) + ">";
  return object(text);
}

object function_reduce(function const& f) {
  binding const bound = owner_binding(f);
  if (bound.owner != nullptr) {
    // getattr(the class, name): the class itself pickles by reference.
    PyObject* const getattr_function = state::builtin_getattr_function();
    if (getattr_function == nullptr) throw_error_already_set();
    return make_tuple(object(python::detail::borrowed_ref(getattr_function)),
                      make_tuple(object(python::detail::borrowed_ref(bound.owner)),
                                 object(python::detail::borrowed_ref(bound.name))));
  }
  if (f.name_.is_none() || f.namespace_.is_none()) {
    PyErr_SetString(PyExc_TypeError, "cannot pickle a Corvane.Python function that is not bound");
    throw_error_already_set();
  }
  return f.name_;  // a global of its module, which pickle finds through __module__
}

void record_binding(function const& f, PyObject* name_space, PyObject* name) {
  forget_binding(f);
  if (!PyType_Check(name_space)) return;
  PyObject* const reference = PyWeakref_NewRef(name_space, nullptr);
  if (reference == nullptr) {
    PyErr_Clear();  // a class without weak references: its methods pickle and name like globals
    return;
  }
  state::method_owners().emplace(&f, state::method_owner{reference, Py_NewRef(name)});
}

void forget_binding(function const& f) noexcept {
  auto& owners = state::method_owners();
  if (owners.empty()) return;
  auto const found = owners.find(&f);
  if (found == owners.end()) return;
  state::method_owner const owner = found->second;
  owners.erase(found);
  Py_DECREF(owner.owner);
  Py_DECREF(owner.name);
}

}  // namespace corvane::python::objects
