// Binding names in modules and classes: overload chains, the NotImplemented fallback of
// binary operators, the function's name and namespace, and the docstring material.
#include <corvane/python/docstring_options.hpp>
#include <corvane/python/function.hpp>
#include <corvane/python/scope.hpp>

#include "../core/static_object.hpp"
#include "docstrings.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace corvane {
namespace python {
namespace objects {

namespace {

// Binary operator method names without their leading "__", in byte order for binary search.
char const* const binary_operators[] = {
    "add__",       "and__",      "div__",      "divmod__",  "eq__",        "floordiv__",
    "ge__",        "gt__",       "le__",       "lshift__",  "lt__",        "mod__",
    "mul__",       "ne__",       "or__",       "pow__",     "radd__",      "rand__",
    "rdiv__",      "rdivmod__",  "rfloordiv__", "rlshift__", "rmod__",      "rmul__",
    "ror__",       "rpow__",     "rrshift__",  "rshift__",  "rsub__",      "rtruediv__",
    "rxor__",      "sub__",      "truediv__",  "xor__"};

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
  signature_info signature() const override {
    static signature_entry const elements[] = {
        {"void", nullptr, false}, {"...", nullptr, false}, {"...", nullptr, false},
        {nullptr, nullptr, false}};
    return {elements, elements};
  }
};

handle<function> not_implemented_function() {
  static python::detail::static_object instance([] {
    python::detail::keyword const* none = nullptr;
    object f = function_object(py_function(new not_implemented_impl), {none, none});
    return Py_NewRef(f.ptr());
  }());
  return handle<function>(borrowed(static_cast<function*>(instance.get())));
}

PyObject* namespace_dict(object const& name_space) {
  if (PyType_Check(name_space.ptr())) {
    PyObject* dict = reinterpret_cast<PyTypeObject*>(name_space.ptr())->tp_dict;
    if (dict == nullptr) throw_error_already_set();
    return Py_NewRef(dict);
  }
  return python::detail::expect_non_null(PyObject_GetAttrString(name_space.ptr(), "__dict__"));
}

}  // namespace

void function::add_overload(handle<function> const& overload) {
  function* last = this;
  while (last->m_overloads) last = last->m_overloads.get();
  last->m_overloads = overload;
  if (!static_cast<bool>(m_doc)) m_doc = overload->m_doc;
}

void function::add_to_namespace(object const& name_space, char const* name,
                                object const& attribute) {
  add_to_namespace(name_space, name, attribute, nullptr);
}

void function::add_to_namespace(object const& name_space, char const* name_,
                                object const& attribute, char const* doc) {
  object name(name_);
  if (Py_TYPE(attribute.ptr()) == &function_type()) {
    function* new_func = static_cast<function*>(attribute.ptr());
    object dict(python::detail::new_non_null_ref(namespace_dict(name_space)));

    PyObject* existing = PyObject_GetItem(dict.ptr(), name.ptr());
    handle<> existing_ref(null_ok(existing));
    PyErr_Clear();

    if (existing != nullptr) {
      if (Py_TYPE(existing) == Py_TYPE(attribute.ptr())) {
        if (existing != attribute.ptr()) {
          new_func->add_overload(handle<function>(borrowed(static_cast<function*>(existing))));
        }
      } else if (Py_TYPE(existing) == &PyStaticMethod_Type) {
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
      new_func->add_overload(not_implemented_function());
    }

    if (new_func->m_name.is_none()) new_func->m_name = name;

    PyObject* ns_name = PyObject_GetAttrString(name_space.ptr(), "__name__");
    if (ns_name != nullptr) {
      new_func->m_namespace = object(python::detail::new_non_null_ref(ns_name));
    } else {
      PyErr_Clear();
    }
  }

  if (PyObject_SetAttr(name_space.ptr(), name.ptr(), attribute.ptr()) < 0) {
    throw_error_already_set();
  }

  std::string material;
  if (docstring_options::show_py_signatures_) material += py_signature_tag;
  if (doc != nullptr && docstring_options::show_user_defined_) material += doc;
  if (docstring_options::show_cpp_signatures_) material += cpp_signature_tag;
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
}  // namespace python
}  // namespace corvane
