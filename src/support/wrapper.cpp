// Python overrides of C++ virtuals: the owner of a wrapper and the test of whether the owner's
// attribute is a method redefined in Python. The call of an override is compiled into extension
// modules (wrapper.hpp).
#include <corvane/python/wrapper.hpp>

#include "../core/process_state.hpp"
#include "../core/text.hpp"

#include <cstdint>
#include <cstring>

namespace corvane::python {

namespace detail {

wrapper_base::wrapper_base() noexcept : owner(nullptr) {}
// A copy is a new object: no Python instance holds it yet.
wrapper_base::wrapper_base(wrapper_base const&) noexcept : owner(nullptr) {}
wrapper_base::~wrapper_base() = default;
// An object keeps the Python instance that holds it, whatever is assigned to it.
wrapper_base& wrapper_base::operator=(wrapper_base const&) { return *this; }
wrapper_base& wrapper_base::operator=(wrapper_base&&) { return *this; }

namespace {

// `method` is the function of the class's own dictionary, bound to `owner` itself.
bool is_own_function(PyObject* method, PyObject* owner, PyTypeObject* class_object,
                     PyObject* name) {
  if (Py_TYPE(method) != &PyMethod_Type || PyMethod_GET_SELF(method) != owner) return false;
  if (class_object == nullptr || class_object->tp_dict == nullptr) return false;
  // Borrowed, and only compared: an exact str key runs no Python code.
  PyObject* const own = PyDict_GetItemWithError(class_object->tp_dict, name);
  return own != nullptr && own == PyMethod_GET_FUNCTION(method);
}

}  // namespace

override wrapper_base::get_override(char const* name, PyTypeObject* class_object) const {
  if (owner == nullptr) return override(handle<>());
  PyObject* const interned = state::interned_name(name);
  if (interned == nullptr) {
    PyErr_Clear();
    return override(handle<>());
  }
  // The lookup may run Python code (__getattribute__, __getattr__, a descriptor), which may take
  // the name's slot in the cache for another name and drop other references to the owner: the
  // name and the owner, which the test compares after it, are held across it.
  handle<> const key(borrowed(interned));
  handle<> const self(borrowed(owner));
  PyObject* const method = PyObject_GetAttr(self.get(), key.get());
  if (method == nullptr) {
    // Not found (or the lookup failed): the C++ default runs, and the caller expects no error.
    PyErr_Clear();
    return override(handle<>());
  }
  handle<> found(method);
  if (is_own_function(method, self.get(), class_object, key.get())) return override(handle<>());
  return override(found);
}

void override_result::raise_wrong_result(char const* cpp_type) const {
  object const name = api::getattr(method_, "__name__", object("<override>"));
  PyErr_Format(PyExc_TypeError,
               "the Python override %s returned an object of type %s, which does not convert to "
               "the C++ result type %s",
               python::detail::str_of(name.ptr()).c_str(), Py_TYPE(result_.ptr())->tp_name,
               cpp_type);
  throw_error_already_set();
}

}  // namespace detail

override::override(handle<> const& method) : api::object(method ? object(method) : object()) {}

}  // namespace corvane::python
