// Pickling of instances of exposed classes: the reduce function and the one function object
// that every class gets as "__reduce__" (class_base.cpp installs it). Enabling pickling per
// class is class_base::enable_pickling_.
#include <corvane/python/function.hpp>
#include <corvane/python/pickle.hpp>
#include <corvane/python/registry.hpp>

#include "../core/process_state.hpp"
#include "../core/text.hpp"

namespace corvane::python::objects {

namespace {

object adopt(PyObject* p) { return object(python::detail::new_ref(p)); }

bool truth(object const& o) { return static_cast<bool>(o); }

// Only an AttributeError counts as missing; None then.
object optional_attribute(object const& target, char const* name) {
  return api::getattr(target, name, object());
}

PyTypeObject const* tuple_type() { return &PyTuple_Type; }

PyTypeObject const* object_type() {
  converter::registration const* r = converter::registry::query(type_id<api::object>());
  return r != nullptr ? r->expected_from_python_type() : nullptr;
}

// The caller of the reduce function: one object argument, a tuple result.
struct reduce_caller final : py_function_impl_base {
  PyObject* operator()(PyObject* args, PyObject*) override {
    object instance(python::detail::borrowed_ref(PyTuple_GET_ITEM(args, 0)));
    return Py_NewRef(pickle_reduce(instance).ptr());
  }
  unsigned min_arity() const override { return 1; }
  signature_info signature() const override {
    static char const* const object_name = type_id<api::object>().name();
    static signature_entry const elements[] = {{"corvane::python::tuple", &tuple_type, false},
                                               {object_name, &object_type, false},
                                               {nullptr, nullptr, false}};
    static signature_entry const result = {"corvane::python::tuple", &tuple_type, false};
    return {elements, &result};
  }
};

PyObject* make_reduce_function() {
  return function_handle_impl(py_function(new reduce_caller)).release();
}

[[noreturn]] void raise_not_enabled(object const& cls) {
  object const type_name = adopt(PyObject_Str(api::getattr(cls, "__name__").ptr()));
  object module = adopt(PyObject_Str(api::getattr(cls, "__module__", object("")).ptr()));
  if (truth(module)) module += object(".");
  object const format(
      "Pickling of \"%s\" instances is not enabled (see the section on pickling in "
      "docs/tutorial/03-classes.md)");
  object const message = format % (module + type_name);
  PyErr_SetObject(PyExc_RuntimeError, message.ptr());
  throw_error_already_set();
}

[[noreturn]] void raise_incomplete(object const& cls) {
  object const format(
      "Incomplete pickle support (__getstate_manages_dict__ not set): \"%s\" instances have "
      "attributes in their __dict__, which their __getstate__ is not known to include; a "
      "getstate that includes the __dict__ says so with static constexpr bool "
      "getstate_manages_dict = true in the pickle suite (the class attribute "
      "__getstate_manages_dict__)");
  object const message = format % object(python::detail::dotted_name(cls));
  PyErr_SetObject(PyExc_RuntimeError, message.ptr());
  throw_error_already_set();
}

// The instance's "__getstate__", or None when it has none but the default that CPython 3.11
// gives every object. That default returns the instance dictionary, which the state below
// then is, as it was before 3.11: a class whose suite has no getstate pickles its attributes.
object own_getstate(object const& instance) {
  object const getstate = optional_attribute(instance, "__getstate__");
  if (getstate.is_none() || !PyCFunction_Check(getstate.ptr())) return getstate;
  // Borrowed: the type's dictionary keeps it.
  PyObject* const inherited =
      PyDict_GetItemWithError(PyBaseObject_Type.tp_dict, api::object("__getstate__").ptr());
  if (inherited == nullptr) {
    if (PyErr_Occurred()) throw_error_already_set();
    return getstate;
  }
  bool const is_default = Py_TYPE(inherited) == &PyMethodDescr_Type &&
                          reinterpret_cast<PyCFunctionObject*>(getstate.ptr())->m_ml ==
                              reinterpret_cast<PyMethodDescrObject*>(inherited)->d_method;
  return is_default ? object() : getstate;
}

}  // namespace

object pickle_reduce_function() {
  PyObject* const f = state::pickle_reduce_function.get(&make_reduce_function);
  if (f == nullptr) throw_error_already_set();
  return object(python::detail::borrowed_ref(f));
}

object pickle_reduce(object instance) {
  object const cls = api::getattr(instance, "__class__");
  object const safe = optional_attribute(instance, "__safe_for_unpickling__");
  if (!truth(safe)) raise_not_enabled(cls);

  object arguments = adopt(PyTuple_New(0));
  object const getinitargs = optional_attribute(instance, "__getinitargs__");
  if (!getinitargs.is_none()) arguments = adopt(PySequence_Tuple(getinitargs().ptr()));

  object const getstate = own_getstate(instance);
  object const dict = optional_attribute(instance, "__dict__");
  Py_ssize_t dict_size = 0;
  if (!dict.is_none()) {
    dict_size = PyObject_Size(dict.ptr());
    if (dict_size < 0 && PyErr_Occurred()) throw_error_already_set();
  }

  if (!getstate.is_none()) {
    // Only whether it is set counts: False passes.
    if (dict_size > 0 && optional_attribute(instance, "__getstate_manages_dict__").is_none()) {
      raise_incomplete(cls);
    }
    return adopt(PyTuple_Pack(3, cls.ptr(), arguments.ptr(), getstate().ptr()));
  }
  if (dict_size > 0) return adopt(PyTuple_Pack(3, cls.ptr(), arguments.ptr(), dict.ptr()));
  return adopt(PyTuple_Pack(2, cls.ptr(), arguments.ptr()));
}

}  // namespace corvane::python::objects
