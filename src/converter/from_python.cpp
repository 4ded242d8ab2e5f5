// Conversion from Python through a registration's converter lists: lvalue conversion, the two
// stages of rvalue conversion with the recursion guard of implicit conversions (whose state is
// per thread, in process_state.cpp), the results of Python calls with their dangling checks,
// and the shared-pointer deleter. The lists are filled in registry.cpp; the held objects of
// exposed classes are found by the class runtime.
#include <corvane/python/from_python.hpp>
#include <corvane/python/instance_holder.hpp>

#include "../core/process_state.hpp"

#include <utility>

namespace corvane::python::converter {

namespace {

// Links the rvalue list being tested into this thread's implicit conversions in progress for as
// long as the test runs, so the set is empty between top-level tests however they end.
class implicit_conversion_guard {
 public:
  explicit implicit_conversion_guard(rvalue_converter_link const* head) noexcept
      : frame_{head, state::implicit_conversions} {
    state::implicit_conversions = &frame_;
  }
  ~implicit_conversion_guard() { state::implicit_conversions = frame_.outer; }

  implicit_conversion_guard(implicit_conversion_guard const&) = delete;
  implicit_conversion_guard& operator=(implicit_conversion_guard const&) = delete;

  static bool running(rvalue_converter_link const* head) noexcept {
    for (detail::implicit_conversion_frame const* frame = state::implicit_conversions;
         frame != nullptr; frame = frame->outer) {
      if (frame->head == head) return true;
    }
    return false;
  }

 private:
  detail::implicit_conversion_frame frame_;
};

[[noreturn]] void set_type_error(handle<> const& message) {
  PyErr_SetObject(PyExc_TypeError, message.get());
  throw_error_already_set();
}

[[noreturn]] void report_no_lvalue(PyObject* source, registration const& converters,
                                   char const* kind) {
  set_type_error(handle<>(
      PyUnicode_FromFormat("No registered converter was able to extract a C++ %s to type %s"
                           " from this Python object of type %s",
                           kind, converters.type.name(), Py_TYPE(source)->tp_name)));
}

// The common step of pointer and reference results: `source` is the call's new reference.
void* extract_lvalue_result(PyObject* source, registration const& converters, char const* kind) {
  handle<> result(source);
  if (Py_REFCNT(source) <= 1) {
    // Ours is the only reference: the object dies with it, and the address with the object.
    handle<> message(PyUnicode_FromFormat("Attempt to return dangling %s to object of type: %s",
                                          kind, converters.type.name()));
    PyErr_SetObject(PyExc_ReferenceError, message.get());
    throw_error_already_set();
  }
  void* address = get_lvalue_from_python(source, converters);
  if (address == nullptr) report_no_lvalue(source, converters, kind);
  return address;
}

}  // namespace

void* get_lvalue_from_python(PyObject* source, registration const& converters) {
  if (void* held = objects::find_instance_impl(source, converters.type, false)) return held;
  for (lvalue_converter_link const* link = converters.lvalue_converters; link != nullptr;
       link = link->next) {
    if (void* address = link->extract(source)) return address;
  }
  return nullptr;
}

bool implicit_rvalue_convertible_from_python(PyObject* source, registration const& converters) {
  if (objects::find_instance_impl(source, converters.type, false) != nullptr) return true;
  rvalue_converter_link const* head = converters.rvalue_converters;
  // Implicit conversions that lead back to a type already being tested accept nothing more.
  if (implicit_conversion_guard::running(head)) return false;
  implicit_conversion_guard guard(head);
  for (rvalue_converter_link const* link = head; link != nullptr; link = link->next) {
    if (link->check(source) != nullptr) return true;
  }
  return false;
}

rvalue_from_python_stage1_data rvalue_from_python_stage1(PyObject* source,
                                                         registration const& converters) {
  rvalue_from_python_stage1_data data;
  data.accepted = objects::find_instance_impl(source, converters.type, converters.for_shared_ptr);
  data.construct = nullptr;
  if (data.accepted != nullptr) return data;
  for (rvalue_converter_link const* link = converters.rvalue_converters; link != nullptr;
       link = link->next) {
    if (void* token = link->check(source)) {
      data.accepted = token;
      data.construct = link->construct;
      break;
    }
  }
  return data;
}

void* rvalue_from_python_stage2(PyObject* source, rvalue_from_python_stage1_data& data,
                                registration const& converters) {
  if (data.accepted == nullptr) {
    set_type_error(handle<>(
        PyUnicode_FromFormat("No registered converter was able to produce a C++ rvalue of type %s"
                             " from this Python object of type %s",
                             converters.type.name(), Py_TYPE(source)->tp_name)));
  }
  if (data.construct != nullptr) data.construct(source, &data);
  return data.accepted;
}

void* rvalue_result_from_python(PyObject* source, rvalue_from_python_stage1_data& data) {
  registration const& converters = *static_cast<registration const*>(data.accepted);
  data = rvalue_from_python_stage1(source, converters);
  return rvalue_from_python_stage2(source, data, converters);
}

void* pointer_result_from_python(PyObject* source, registration const& converters) {
  if (source == Py_None) {
    Py_DECREF(source);
    return nullptr;
  }
  return extract_lvalue_result(source, converters, "pointer");
}

void* reference_result_from_python(PyObject* source, registration const& converters) {
  return extract_lvalue_result(source, converters, "reference");
}

void void_result_from_python(PyObject* source) {
  if (source == nullptr) throw_error_already_set();
  Py_DECREF(source);
}

void throw_no_pointer_from_python(PyObject* source, registration const& converters) {
  report_no_lvalue(source, converters, "pointer");
}

void throw_no_reference_from_python(PyObject* source, registration const& converters) {
  report_no_lvalue(source, converters, "reference");
}

PyObject* checked_downcast_impl(PyObject* source, PyTypeObject* type) {
  return PyType_IsSubtype(Py_TYPE(source), type) ? source : nullptr;
}

namespace {

// Lets go of the reference from any thread, since the last copy of a shared pointer may go
// anywhere: with the lock taken (which nests when the thread holds it already) while the
// interpreter runs; while it is being finalized only on the thread that holds the lock; and
// after it has ended not at all, there being nobody to give the reference back to.
void release_owner(handle<>& owner) noexcept {
  if (!owner) return;
  if (Py_IsInitialized()) {
    PyGILState_STATE const state = PyGILState_Ensure();
    owner.reset();
    PyGILState_Release(state);
  } else if (PyGILState_GetThisThreadState() != nullptr && PyGILState_Check()) {
    owner.reset();
  } else {
    static_cast<void>(owner.release());
  }
}

}  // namespace

shared_ptr_deleter::shared_ptr_deleter(handle<> owner) : owner(std::move(owner)) {}
shared_ptr_deleter::shared_ptr_deleter(shared_ptr_deleter const&) = default;
shared_ptr_deleter& shared_ptr_deleter::operator=(shared_ptr_deleter const&) = default;
shared_ptr_deleter::~shared_ptr_deleter() { release_owner(owner); }

void shared_ptr_deleter::operator()(void const*) { release_owner(owner); }

}  // namespace corvane::python::converter

namespace corvane::python {

PyObject* pytype_check(PyTypeObject* type, PyObject* source) {
  int is_instance = PyObject_IsInstance(source, reinterpret_cast<PyObject*>(type));
  // A failing instance check (a raising __instancecheck__) is that error, not a match.
  if (is_instance < 0) throw_error_already_set();
  if (is_instance == 0) {
    PyErr_Format(PyExc_TypeError,
                 "Expecting an object of type %s; got an object of type %s instead", type->tp_name,
                 Py_TYPE(source)->tp_name);
    throw_error_already_set();
  }
  return source;
}

}  // namespace corvane::python
