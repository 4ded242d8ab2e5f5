// The type "Corvane.Python.function": construction with the keyword table, overload dispatch,
// the argument error, and the type's slots. Binding into namespaces is in
// namespace_binding.cpp, the generated __doc__ in docstrings.cpp.
#include <corvane/python/function.hpp>

#include "../core/static_object.hpp"
#include "../core/text.hpp"
#include "docstrings.hpp"

#include <string>

namespace corvane {
namespace python {
namespace objects {

namespace {

object adopt(PyObject* p) { return object(python::detail::new_ref(p)); }

using python::detail::repr_of;
using python::detail::str_of;

bool is_true(object const& o) { return static_cast<bool>(o); }

PyObject* argument_error_type() {
  static python::detail::static_object type(
      PyErr_NewException("Corvane.Python.ArgumentError", PyExc_TypeError, nullptr));
  return type.get();
}

}  // namespace

function::function(py_function const& implementation, python::detail::keyword const* names_and_defaults,
                   unsigned num_keywords)
    : m_fn(implementation), m_keyword_value_count(0) {
  if (names_and_defaults != nullptr) {
    unsigned const max_arity = m_fn.max_arity();
    unsigned const keyword_offset = max_arity > num_keywords ? max_arity - num_keywords : 0;
    Py_ssize_t const table_size = num_keywords != 0 ? static_cast<Py_ssize_t>(max_arity) : 0;
    m_arg_names = adopt(PyTuple_New(table_size));
    if (num_keywords != 0) {
      for (unsigned i = 0; i < keyword_offset; ++i) {
        PyTuple_SET_ITEM(m_arg_names.ptr(), i, Py_NewRef(Py_None));
      }
    }
    for (unsigned i = 0; i < num_keywords; ++i) {
      python::detail::keyword const& k = names_and_defaults[i];
      PyObject* entry;
      if (k.default_value) {
        entry = PyTuple_Pack(2, adopt(PyUnicode_FromString(k.name)).ptr(), k.default_value.get());
        ++m_keyword_value_count;
      } else {
        entry = PyTuple_Pack(1, adopt(PyUnicode_FromString(k.name)).ptr());
      }
      PyTuple_SET_ITEM(m_arg_names.ptr(), keyword_offset + i, python::detail::expect_non_null(entry));
    }
  }
  PyTypeObject& type = function_type();
  if (Py_TYPE(&type) == nullptr) {
    Py_SET_TYPE(&type, &PyType_Type);
    PyType_Ready(&type);
  }
  PyObject_Init(this, &type);
}

function::function(function const& other)
    : m_fn(other.m_fn),
      m_overloads(other.m_overloads),
      m_name(other.m_name),
      m_namespace(other.m_namespace),
      m_doc(other.m_doc),
      m_arg_names(other.m_arg_names),
      m_keyword_value_count(other.m_keyword_value_count) {
  PyObject_Init(this, &function_type());
}

function::~function() = default;  // members release in reverse order, then the caller

PyObject* function::call(PyObject* args, PyObject* keywords) const {
  std::size_t const n_unnamed = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
  std::size_t const n_keyword = keywords ? static_cast<std::size_t>(PyDict_GET_SIZE(keywords)) : 0;
  std::size_t const n_actual = n_unnamed + n_keyword;

  for (function const* f = this; f != nullptr; f = f->m_overloads.get()) {
    std::size_t const min_arity = f->m_fn.min_arity();
    std::size_t const max_arity = f->m_fn.max_arity();
    if (n_actual + f->m_keyword_value_count < min_arity || n_actual > max_arity) continue;

    PyObject* call_args = args;
    handle<> rearranged;
    if (n_keyword != 0 || n_actual < min_arity) {
      if (f->m_arg_names.is_none()) continue;  // takes no keywords
      PyObject* const names = f->m_arg_names.ptr();
      if (PyTuple_GET_SIZE(names) != 0) {
        rearranged = handle<>(PyTuple_New(static_cast<Py_ssize_t>(max_arity)));
        for (std::size_t i = 0; i < n_unnamed; ++i) {
          PyTuple_SET_ITEM(rearranged.get(), i, Py_NewRef(PyTuple_GET_ITEM(args, i)));
        }
        std::size_t processed = n_unnamed;
        bool fits = true;
        for (std::size_t p = n_unnamed; p < max_arity; ++p) {
          PyObject* const kv = PyTuple_GET_ITEM(names, p);
          PyObject* value = nullptr;
          if (PyTuple_Check(kv) && n_keyword > 0) {
            value = PyDict_GetItemWithError(keywords, PyTuple_GET_ITEM(kv, 0));
            if (value != nullptr) ++processed;
          }
          if (value == nullptr && PyTuple_Check(kv) && PyTuple_GET_SIZE(kv) == 2) {
            value = PyTuple_GET_ITEM(kv, 1);
          }
          if (value == nullptr) {
            PyErr_Clear();
            fits = false;
            break;
          }
          PyTuple_SET_ITEM(rearranged.get(), p, Py_NewRef(value));
        }
        // A keyword left over names no parameter, or one already given by position.
        if (!fits || processed < n_actual) continue;
        call_args = rearranged.get();
      }
    }

    PyObject* result = f->m_fn(call_args, keywords);
    if (result != nullptr) return result;
    if (PyErr_Occurred()) return nullptr;
  }
  argument_error(args, keywords);
}

void function::argument_error(PyObject* args, PyObject*) const {
  PyObject* const error_type = argument_error_type();
  std::string message = "Python argument types in\n    ";
  message += str_of(m_namespace.ptr());
  message += '.';
  message += str_of(m_name.ptr());
  message += '(';
  Py_ssize_t const n = PyTuple_GET_SIZE(args);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (i != 0) message += ", ";
    message += Py_TYPE(PyTuple_GET_ITEM(args, i))->tp_name;
  }
  message += ")\ndid not match C++ signature:\n    ";
  object texts = signatures(false);
  object joined = adopt(PyUnicode_Join(object("\n    ").ptr(), texts.ptr()));
  message += python::detail::utf8_of(joined);
  PyErr_SetString(error_type, message.c_str());
  throw_error_already_set();
}

object function::signature(bool show_return_type) const {
  signature_info const info = m_fn.signature();
  unsigned const arity = m_fn.max_arity();
  bool const has_names = is_true(m_arg_names);
  std::string params;
  if (arity == 0) params = "void";
  for (unsigned i = 0; i < arity; ++i) {
    if (i != 0) params += ", ";
    signature_entry const& entry = info.elements[i + 1];
    if (entry.basename == nullptr) {
      params += "...";
      break;
    }
    params += entry.basename;
    if (entry.lvalue) params += " {lvalue}";
    if (has_names) {
      PyObject* const kv = PyTuple_GET_ITEM(m_arg_names.ptr(), i);
      if (is_true(object(python::detail::borrowed_ref(kv)))) {
        params += ' ';
        params += str_of(PyTuple_GET_ITEM(kv, 0));
        if (PyTuple_GET_SIZE(kv) > 1) {
          params += '=';
          params += repr_of(PyTuple_GET_ITEM(kv, 1));
        }
      }
    }
  }
  std::string text = str_of(m_name.ptr()) + "(" + params + ")";
  if (show_return_type) {
    text += " -> ";
    text += info.elements[0].basename;
  }
  return object(text);
}

object function::signatures(bool show_return_type) const {
  object result = adopt(PyList_New(0));
  for (function const* f = this; f != nullptr; f = f->m_overloads.get()) {
    if (PyList_Append(result.ptr(), f->signature(show_return_type).ptr()) < 0) {
      throw_error_already_set();
    }
  }
  return result;
}

namespace {

function* new_function(py_function const& f, python::detail::keyword const* names,
                       unsigned count) {
  return new function(f, names, count);
}

}  // namespace

object function_object(py_function const& f) {
  return object(python::detail::new_non_null_ref(new_function(f, nullptr, 0)));
}

object function_object(py_function const& f,
                       std::pair<python::detail::keyword const*, python::detail::keyword const*> const& keywords) {
  return object(python::detail::new_non_null_ref(
      new_function(f, keywords.first, static_cast<unsigned>(keywords.second - keywords.first))));
}

handle<> function_handle_impl(py_function const& f) {
  return handle<>(static_cast<PyObject*>(new_function(f, nullptr, 0)));
}

}  // namespace objects

namespace detail {

object make_raw_function(objects::py_function f) {
  static keyword no_keywords;
  return object(python::detail::new_non_null_ref(
      objects::new_function(f, &no_keywords, 0)));
}

}  // namespace detail

namespace objects {
namespace {

// Slots. Each one is the only place that stops C++ exceptions for its entry.

void function_dealloc(PyObject* self) { delete static_cast<function*>(self); }

struct bind_return {
  PyObject*& result;
  function const* f;
  PyObject* args;
  PyObject* keywords;
  void operator()() const { result = f->call(args, keywords); }
};

void rethrow_current() { throw; }

PyObject* function_call(PyObject* self, PyObject* args, PyObject* keywords) {
  function const* f = static_cast<function*>(self);
  if (python::detail::exception_handler::chain == nullptr) {
    // No translators registered: the same translation, without wrapping the call. An
    // exception is handed to the translation table by rethrowing it there.
    try {
      return f->call(args, keywords);
    } catch (...) {
      handle_exception(&rethrow_current);
      return nullptr;
    }
  }
  PyObject* result = nullptr;
  handle_exception(bind_return{result, f, args, keywords});
  return result;
}

PyObject* function_descr_get(PyObject* self, PyObject* instance, PyObject*) {
  if (instance == nullptr || instance == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, instance);
}

PyObject* function_get_name(PyObject* self, void*) {
  function const* f = static_cast<function*>(self);
  if (f->name().is_none()) {
    static PyObject* unnamed = PyUnicode_InternFromString("<unnamed Corvane.Python function>");
    return Py_XNewRef(unnamed);
  }
  return Py_NewRef(f->name().ptr());
}

PyObject* function_get_module(PyObject* self, void*) {
  function const* f = static_cast<function*>(self);
  if (f->get_namespace().is_none()) {
    PyErr_SetString(PyExc_AttributeError, "Corvane.Python function __module__ unknown.");
    return nullptr;
  }
  return Py_NewRef(f->get_namespace().ptr());
}

PyObject* function_get_class(PyObject*, void*) {
  return Py_NewRef(reinterpret_cast<PyObject*>(&PyCFunction_Type));
}

PyObject* function_get_doc(PyObject* self, void*) {
  PyObject* result = nullptr;
  handle_exception([&] {
    object doc = function_doc(*static_cast<function*>(self));
    result = Py_NewRef(doc.ptr());
  });
  return result;
}

int function_set_doc(PyObject* self, PyObject* value, void*) {
  bool failed = handle_exception([&] {
    static_cast<function*>(self)->doc(value ? object(python::detail::borrowed_ref(value))
                                            : object());
  });
  return failed ? -1 : 0;
}

PyGetSetDef function_getset[] = {
    {"__name__", function_get_name, nullptr, nullptr, nullptr},
    {"func_name", function_get_name, nullptr, nullptr, nullptr},
    {"__module__", function_get_module, nullptr, nullptr, nullptr},
    {"func_module", function_get_module, nullptr, nullptr, nullptr},
    {"__class__", function_get_class, nullptr, nullptr, nullptr},
    {"__doc__", function_get_doc, function_set_doc, nullptr, nullptr},
    {"func_doc", function_get_doc, function_set_doc, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

static_assert(sizeof(function) == 72, "function objects are 72 bytes");

PyTypeObject function_type_object = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "Corvane.Python.function",
    .tp_basicsize = sizeof(function),
    .tp_itemsize = 0,
    .tp_dealloc = function_dealloc,
    .tp_call = function_call,
    .tp_flags = 0,
    .tp_getset = function_getset,
    .tp_descr_get = function_descr_get,
};

}  // namespace

PyTypeObject& function_type() { return function_type_object; }

}  // namespace objects
}  // namespace python
}  // namespace corvane
