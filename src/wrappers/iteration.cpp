// Iteration support: the core of the C++ input iterator over Python iterables, the identity
// function that iterator classes share as __iter__, and the StopIteration that ends a Python
// iteration from C++. The iterator classes themselves are made by the compile-time layer
// (iterator.hpp).
#include <corvane/python/function.hpp>
#include <corvane/python/iterator.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/stl_iterator.hpp>

#include "../core/process_state.hpp"

namespace corvane::python::objects {

// --- stl_input_iterator_impl ------------------------------------------------------------------

stl_input_iterator_impl::stl_input_iterator_impl() = default;

// iter(iterable), as a for loop in Python asks it: a sequence with only __getitem__ is read
// through a sequence iterator, an object that is neither raises TypeError, and an __iter__ whose
// result is not an iterator is refused before anything is read from it.
stl_input_iterator_impl::stl_input_iterator_impl(api::object const& iterable)
    : python_iterator_(python::detail::new_ref(PyObject_GetIter(iterable.ptr()))) {
  increment();
}

stl_input_iterator_impl::stl_input_iterator_impl(stl_input_iterator_impl const& other) = default;
stl_input_iterator_impl::stl_input_iterator_impl(stl_input_iterator_impl&& other)
    : python_iterator_(other.python_iterator_), current_item_(other.current_item_) {}

// handle<>'s copy assignment takes the new reference before releasing the old one, as
// api::object's does: assigning an iterator to itself keeps both.
stl_input_iterator_impl& stl_input_iterator_impl::operator=(stl_input_iterator_impl const& other) =
    default;
stl_input_iterator_impl& stl_input_iterator_impl::operator=(stl_input_iterator_impl&& other) {
  python_iterator_ = other.python_iterator_;
  current_item_ = other.current_item_;
  return *this;
}

// The item goes first, then the iterator (the members' reverse order).
stl_input_iterator_impl::~stl_input_iterator_impl() = default;

void stl_input_iterator_impl::increment() {
  // An end iterator has nothing to read.
  if (python_iterator_.is_none()) return;
  current_item_ = handle<>(null_ok(PyIter_Next(python_iterator_.ptr())));
  if (PyErr_Occurred() != nullptr) throw_error_already_set();
}

bool stl_input_iterator_impl::equal(stl_input_iterator_impl const& other) const {
  return !current_item_ == !other.current_item_;
}

handle<> const& stl_input_iterator_impl::current() const { return current_item_; }

// --- the identity function -------------------------------------------------------------------

namespace {

PyTypeObject const* object_pointer_type() {
  converter::registration const* r = converter::registry::query(type_id<PyObject>());
  return r != nullptr ? r->expected_from_python_type() : nullptr;
}

// One PyObject* argument, returned as it is.
struct identity_caller final : py_function_impl_base {
  PyObject* operator()(PyObject* args, PyObject* /*keywords*/) override {
    return Py_NewRef(PyTuple_GET_ITEM(args, 0));
  }
  unsigned min_arity() const override { return 1; }
  signature_info signature() const override {
    static char const* const name = type_id<PyObject*>().name();
    static signature_entry const elements[] = {{name, &object_pointer_type, false},
                                               {name, &object_pointer_type, false},
                                               {nullptr, nullptr, false}};
    return {elements, elements};
  }
};

PyObject* make_identity_function() {
  return Py_NewRef(function_object(py_function(new identity_caller)).ptr());
}

}  // namespace

api::object const& identity_function() {
  if (state::identity_function.get(&make_identity_function) == nullptr) {
    throw_error_already_set();
  }
  return state::identity_function.as_object();
}

// --- StopIteration ---------------------------------------------------------------------------

void stop_iteration_error() {
  PyErr_SetObject(PyExc_StopIteration, Py_None);
  throw_error_already_set();
}

}  // namespace corvane::python::objects
