// Construction of the wrapper bases: the rule they share with api::object and the
// constructors that call the Python types, and the members of the slice. The methods of the
// dict, list and str bases are in dict_base.cpp, list_base.cpp and str_base.cpp.
#include <corvane/python/wrappers.hpp>

#include "wrapper_base_rule.hpp"

#include <stdexcept>

namespace corvane::python::detail {

// Inside the move members the named parameter is an lvalue, so api::object copies and the source
// keeps its object. A new base needs its own line here, before the #undef.
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(dict_base)
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(list_base)
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(tuple_base)
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(long_base)
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(slice_base)
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(str_base)
#undef CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE

namespace {

// A type object begins with the ordinary object header, which makes the cast valid. The pointer is
// borrowed.
PyObject* type_object(PyTypeObject& type) { return reinterpret_cast<PyObject*>(&type); }

// Must run before the cast to Py_ssize_t, which would turn a larger length negative. The failure
// is a C++ exception with no Python error set.
std::size_t checked_size(std::size_t length) {
  if (length > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
    throw std::range_error("str size > ssize_t_max");
  }
  return length;
}

}  // namespace

dict_base::dict_base() : api::object(new_ref(PyDict_New())) {}
dict_base::dict_base(api::object const& data) : api::object(call(data)) {}
// Calling the type accepts a mapping or an iterable of pairs and makes a new, shallow dict. A
// failed call gives null, which new_ref turns into error_already_set.
new_reference dict_base::call(api::object const& arg) {
  return new_ref(PyObject_CallOneArg(type_object(PyDict_Type), arg.ptr()));
}

list_base::list_base() : api::object(new_ref(PyList_New(0))) {}
list_base::list_base(api::object const& sequence) : api::object(call(sequence)) {}
// expect_non_null has to check the call's result first, since the returned reference type promises
// a non-null pointer. The list is a new one even when arg is already a list.
new_non_null_reference list_base::call(api::object const& arg) {
  return new_non_null_ref(
      expect_non_null(PyObject_CallOneArg(type_object(PyList_Type), arg.ptr())));
}

tuple_base::tuple_base() : api::object(new_ref(PyTuple_New(0))) {}
tuple_base::tuple_base(api::object const& sequence) : api::object(call(sequence)) {}
// An exact tuple comes back as the same object with one more reference, not as a copy.
new_reference tuple_base::call(api::object const& arg) {
  return new_ref(PyObject_CallOneArg(type_object(PyTuple_Type), arg.ptr()));
}

long_base::long_base() : api::object(new_ref(PyObject_CallNoArgs(type_object(PyLong_Type)))) {}
long_base::long_base(api::object const& rhs) : api::object(call(rhs)) {}
long_base::long_base(api::object const& rhs, api::object const& base)
    : api::object(call(rhs, base)) {}
new_reference long_base::call(api::object const& rhs) {
  return new_ref(PyObject_CallOneArg(type_object(PyLong_Type), rhs.ptr()));
}
// With a base, Python wants text: "ff" and 16 give 255, while a number as rhs raises TypeError.
new_reference long_base::call(api::object const& rhs, api::object const& base) {
  PyObject* const arguments[] = {rhs.ptr(), base.ptr()};
  return new_ref(PyObject_Vectorcall(type_object(PyLong_Type), arguments, 2, nullptr));
}

// PySlice_New reads a null pointer as None and takes its own references, so the caller keeps its
// own.
slice_base::slice_base(PyObject* start, PyObject* stop, PyObject* step)
    : api::object(new_ref(PySlice_New(start, stop, step))) {}
// A slice object's members are read in place. Anything else held (a wrapper adopts any object)
// does not have that layout: its attribute of the member's name is read instead.
api::object slice_base::start() const {
  if (!PySlice_Check(ptr())) return api::getattr(*this, "start");
  // The slice owns its member; borrowed_ref adds a reference, so the result can outlive the slice.
  return api::object(borrowed_ref(reinterpret_cast<PySliceObject*>(ptr())->start));
}
api::object slice_base::stop() const {
  if (!PySlice_Check(ptr())) return api::getattr(*this, "stop");
  return api::object(borrowed_ref(reinterpret_cast<PySliceObject*>(ptr())->stop));
}
// An omitted step is None, not 1.
api::object slice_base::step() const {
  if (!PySlice_Check(ptr())) return api::getattr(*this, "step");
  return api::object(borrowed_ref(reinterpret_cast<PySliceObject*>(ptr())->step));
}

str_base::str_base() : api::object(new_ref(PyUnicode_FromString(""))) {}
str_base::str_base(char const* s) : api::object(new_ref(PyUnicode_FromString(s))) {}
// An end before begin gives a negative difference that wraps to a huge size: -1 becomes the
// largest std::size_t, which checked_size refuses.
str_base::str_base(char const* begin, char const* end)
    : str_base(begin, static_cast<std::size_t>(end - begin)) {}
// The length counts UTF-8 bytes, not characters, and null bytes within it are kept.
str_base::str_base(char const* s, std::size_t length)
    : api::object(
          new_ref(PyUnicode_FromStringAndSize(s, static_cast<Py_ssize_t>(checked_size(length))))) {}
str_base::str_base(api::object const& other) : api::object(call(other)) {}
// This is str(arg), not decoding: a bytes object gives its printed form, such as "b'abc'".
new_reference str_base::call(api::object const& arg) {
  return new_ref(PyObject_CallOneArg(type_object(PyUnicode_Type), arg.ptr()));
}

}  // namespace corvane::python::detail
