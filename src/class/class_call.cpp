// Calling an exposed class: its vectorcall entry, which allocates the instance and calls the
// class's "__init__" overloads with the call's own arguments, and the facts about the class that
// this and the instance allocation keep while the class is unchanged. The allocation itself is
// in instance.cpp, the metatype in class_metatype.cpp.
#include "../core/process_state.hpp"
#include "../function/function_type.hpp"
#include "type_objects.hpp"

#include <cstdint>
#include <cstring>

namespace corvane::python::objects {

namespace {

// The bytes of inline storage that the class's own "__instance_size__" asks for (bases are not
// searched); anything that is not a non-negative int means none, and is never an error.
Py_ssize_t own_instance_size(PyTypeObject* type) noexcept {
  PyObject* const key =
      state::instance_size_key.get([] { return PyUnicode_InternFromString("__instance_size__"); });
  Py_ssize_t size = 0;
  if (key != nullptr && type->tp_dict != nullptr) {
    // Borrowed: nothing below runs Python code that could drop it.
    PyObject* value = PyDict_GetItemWithError(type->tp_dict, key);
    if (value != nullptr) size = PyLong_AsSsize_t(value);
  }
  PyErr_Clear();
  return size < 0 ? 0 : size;
}

// The class's current version tag, or 0 when it has none.
unsigned int version_of(PyTypeObject const* type) noexcept {
  return (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) != 0 ? type->tp_version_tag : 0;
}

// The call's arguments as a tuple and a dictionary (null when there are no keywords), the way
// tp_call takes them. False with the Python error set when they cannot be made.
bool as_tuple_and_dict(PyObject* const* args, std::size_t nargsf, PyObject* kwnames,
                       PyObject*& positional, PyObject*& keywords) noexcept {
  std::size_t const nargs = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
  positional = tuple_of_arguments(args, nargs);
  keywords = nullptr;
  if (positional == nullptr) return false;
  std::size_t const nkeywords =
      kwnames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
  if (nkeywords == 0) return true;
  keywords = keyword_dict(args + nargs, kwnames, nkeywords);
  if (keywords != nullptr) return true;
  Py_CLEAR(positional);
  return false;
}

// What type.__call__ does with the call: the arguments as a tuple and a dictionary, given to
// the metatype's tp_call.
PyObject* call_as_type(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                       PyObject* kwnames) noexcept {
  PyObject *positional, *keywords;
  if (!as_tuple_and_dict(args, nargsf, kwnames, positional, keywords)) return nullptr;
  PyObject* result = nullptr;
  if (Py_EnterRecursiveCall(" while calling a Python object") == 0) {
    result = Py_TYPE(callable)->tp_call(callable, positional, keywords);
    Py_LeaveRecursiveCall();
  }
  Py_DECREF(positional);
  Py_XDECREF(keywords);
  return result;
}

// What type.__call__ does with an instance just allocated: its class's tp_init, with the
// arguments as a tuple and a dictionary. Takes over the reference to `self`.
PyObject* init_as_type(PyObject* self, PyObject* const* args, std::size_t nargsf,
                       PyObject* kwnames) noexcept {
  initproc const init = Py_TYPE(self)->tp_init;
  if (init == nullptr) return self;
  PyObject *positional, *keywords;
  if (!as_tuple_and_dict(args, nargsf, kwnames, positional, keywords)) {
    Py_DECREF(self);
    return nullptr;
  }
  int const failed = init(self, positional, keywords);
  Py_DECREF(positional);
  Py_XDECREF(keywords);
  if (failed < 0) Py_CLEAR(self);
  return self;
}

// Calls `init`, a function object of the library, through its own vectorcall entry (without
// the interpreter's generic step in between), or as any object when it has none.
PyObject* call_function(PyObject* init, PyObject* const* args, std::size_t nargsf,
                        PyObject* kwnames) noexcept {
  auto const entry = static_cast<function*>(init)->vectorcall_;
  return entry != nullptr ? entry(init, args, nargsf, kwnames)
                          : PyObject_Vectorcall(init, args, nargsf, kwnames);
}

// Calls `init` with `self` before the call's arguments, copied to the stack (or the heap, for
// a call with many arguments): for callers that lend no slot before them.
[[gnu::noinline]] PyObject* call_init_with_copy(PyObject* init, PyObject* self,
                                                PyObject* const* args, std::size_t nargsf,
                                                PyObject* kwnames) noexcept {
  Py_ssize_t const nargs = PyVectorcall_NARGS(nargsf);
  std::size_t const count =
      static_cast<std::size_t>(nargs) + (kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames));
  constexpr std::size_t on_stack = 8;
  PyObject* stack[on_stack + 2];
  PyObject** copy = stack;
  if (count > on_stack) {
    copy = static_cast<PyObject**>(PyMem_Malloc((count + 2) * sizeof(PyObject*)));
    if (copy == nullptr) return PyErr_NoMemory();
  }
  // copy[0] is the slot a callee may borrow in turn.
  copy[1] = self;
  if (count != 0) std::memcpy(copy + 2, args, count * sizeof(PyObject*));
  PyObject* const result = call_function(
      init, copy + 1, (static_cast<std::size_t>(nargs) + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET,
      kwnames);
  if (copy != stack) PyMem_Free(copy);
  return result;
}

// Calls `init` with `self` before the call's arguments: in the slot before them when the caller
// lends it, as the interpreter does.
PyObject* call_init(PyObject* init, PyObject* self, PyObject* const* args, std::size_t nargsf,
                    PyObject* kwnames) noexcept {
  if ((nargsf & PY_VECTORCALL_ARGUMENTS_OFFSET) == 0) {
    return call_init_with_copy(init, self, args, nargsf, kwnames);
  }
  PyObject** const with_self = const_cast<PyObject**>(args) - 1;
  PyObject* const lent = with_self[0];
  with_self[0] = self;
  PyObject* const result = call_function(
      init, with_self, static_cast<std::size_t>(PyVectorcall_NARGS(nargsf)) + 1, kwnames);
  with_self[0] = lent;
  return result;
}

// The class's tp_vectorcall. The shortcut holds while the class allocates its instances with
// the library's own allocation (no "__new__" of its own, nor of a base between it and the
// instance base type) and its "__init__" is a function of the library: then type.__call__ would
// allocate, find that "__init__" and call it with the instance prepended, which is what this
// does, without an argument tuple for either step. Anything else is type.__call__ itself.
PyObject* class_vectorcall(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                           PyObject* kwnames) {
  PyTypeObject* const type = reinterpret_cast<PyTypeObject*>(callable);
  class_call_facts const facts = class_call_facts_of(type);
  if (facts.init == nullptr || type->tp_new != instance_type_object.tp_new) {
    return call_as_type(callable, args, nargsf, kwnames);
  }
  PyObject* const self = allocate_instance(type, facts.instance_size);
  if (self == nullptr) return nullptr;
  // The allocation can start a collection whose finalisers change the class: "__init__" is
  // looked up after it, as type.__call__ does.
  PyObject* const found = class_call_facts_of(type).init;
  if (found == nullptr) return init_as_type(self, args, nargsf, kwnames);
  // The class's reference may go while __init__ runs, which can rebind it.
  PyObject* const init = Py_NewRef(found);
  PyObject* const result = call_init(init, self, args, nargsf, kwnames);
  Py_DECREF(init);
  if (result == Py_None) {
    Py_DECREF(result);
    return self;
  }
  if (result != nullptr) {
    PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'",
                 Py_TYPE(result)->tp_name);
    Py_DECREF(result);
  }
  Py_DECREF(self);
  return nullptr;
}

}  // namespace

class_call_facts find_class_call_facts(PyTypeObject* type) noexcept {
  // The lookup gives the class a version tag when it has none; the tag then tells whether
  // reading the size changed the class (a key of its dictionary that compares in Python).
  PyObject* const name =
      state::init_method_name.get([] { return PyUnicode_InternFromString("__init__"); });
  if (name == nullptr) {
    PyErr_Clear();
    return {nullptr, own_instance_size(type)};
  }
  PyObject* init = _PyType_Lookup(type, name);
  if (init != nullptr && Py_TYPE(init) != &function_type()) init = nullptr;
  unsigned int const found_under = version_of(type);
  Py_ssize_t const size = own_instance_size(type);
  if (found_under == 0 || version_of(type) != found_under) return {nullptr, size};
  auto const address = reinterpret_cast<std::uintptr_t>(type);
  state::class_calls[(address * 0x9e3779b97f4a7c15u) >> 58] = {type, found_under, init, size};
  return {init, size};
}

void install_class_call(PyTypeObject* cls) noexcept {
  if (state::vectorcall_enabled()) cls->tp_vectorcall = class_vectorcall;
}

}  // namespace corvane::python::objects
