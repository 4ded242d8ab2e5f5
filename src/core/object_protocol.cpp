// The object protocol of api::object: each operation is one C-API call whose failure becomes
// error_already_set. Proxies and calls with C++ arguments are inline in object.hpp.
#include <corvane/python/object.hpp>

#include <ostream>

namespace corvane::python::api {

namespace {

// Takes over the reference that a C-API call returns, so it must be given a new reference, not a
// borrowed one. A null result leaves as error_already_set, with the error the call set still
// pending.
object adopt(PyObject* result) { return object(python::detail::new_ref(result)); }

// For calls that report failure as -1 and return no object. The Python error is already set by
// then, so throwing is all that remains.
void check(int status) {
  if (status == -1) throw_error_already_set();
}

// The lookup must be the last C-API call before this, because a null result is judged by the error
// still pending. Only AttributeError and its subclasses select the default: a property that raises
// ValueError still throws. An attribute whose value is None counts as found.
object attribute_or_default(PyObject* found, object const& default_) {
  if (found != nullptr) return object(python::detail::new_non_null_ref(found));
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_already_set();
  // Without this the AttributeError would stay pending behind a successful return and surface in
  // some later, unrelated call.
  PyErr_Clear();
  return default_;
}

// set and delete share one step; a null value deletes.
void assign_slice(object const& target, handle<> const& begin, handle<> const& end,
                  PyObject* value) {
  // PySlice_New reads a null bound as None, so an empty handle leaves that side open: no begin and
  // an end of 3 make slice(None, 3, None), Python's [:3].
  handle<> slice(PySlice_New(begin.get(), end.get(), nullptr));
  int status = value != nullptr ? PyObject_SetItem(target.ptr(), slice.get(), value)
                                : PyObject_DelItem(target.ptr(), slice.get());
  check(status);
}

}  // namespace

object getattr(object const& target, object const& key) {
  return adopt(PyObject_GetAttr(target.ptr(), key.ptr()));
}
object getattr(object const& target, char const* key) {
  return adopt(PyObject_GetAttrString(target.ptr(), key));
}
object getattr(object const& target, object const& key, object const& default_) {
  return attribute_or_default(PyObject_GetAttr(target.ptr(), key.ptr()), default_);
}
object getattr(object const& target, char const* key, object const& default_) {
  return attribute_or_default(PyObject_GetAttrString(target.ptr(), key), default_);
}
void setattr(object const& target, object const& key, object const& value) {
  check(PyObject_SetAttr(target.ptr(), key.ptr(), value.ptr()));
}
void setattr(object const& target, char const* key, object const& value) {
  check(PyObject_SetAttrString(target.ptr(), key, value.ptr()));
}
void delattr(object const& target, object const& key) {
  // A null value makes PyObject_SetAttr delete the attribute; a missing one fails with -1 and so
  // throws.
  check(PyObject_SetAttr(target.ptr(), key.ptr(), nullptr));
}
void delattr(object const& target, char const* key) {
  check(PyObject_SetAttrString(target.ptr(), key, nullptr));
}

object getitem(object const& target, object const& key) {
  return adopt(PyObject_GetItem(target.ptr(), key.ptr()));
}
void setitem(object const& target, object const& key, object const& value) {
  check(PyObject_SetItem(target.ptr(), key.ptr(), value.ptr()));
}
void delitem(object const& target, object const& key) {
  check(PyObject_DelItem(target.ptr(), key.ptr()));
}

// The target's own type decides what a slice is: bounds 1 and 3 on the list [10, 20, 30, 40] give
// a new list [20, 30], and changes to it do not reach the target.
object getslice(object const& target, handle<> const& begin, handle<> const& end) {
  handle<> slice(PySlice_New(begin.get(), end.get(), nullptr));
  return adopt(PyObject_GetItem(target.ptr(), slice.get()));
}
void setslice(object const& target, handle<> const& begin, handle<> const& end,
              object const& value) {
  // None is an object with a non-null pointer, so it is assigned like other values and does not
  // trigger the deletion in assign_slice.
  assign_slice(target, begin, end, value.ptr());
}
void delslice(object const& target, handle<> const& begin, handle<> const& end) {
  assign_slice(target, begin, end, nullptr);
}

#define CORVANE_PYTHON_DEFINE_BINARY(op, call)                  \
  object operator op(object const& left, object const& right) { \
    return adopt(call(left.ptr(), right.ptr()));                \
  }
// Division maps to Python's //, which rounds down: int objects 7 and 2 give 3, and -7 and 2 give
// -4, where C++ integers would give -3.
CORVANE_PYTHON_DEFINE_BINARY(+, PyNumber_Add)
CORVANE_PYTHON_DEFINE_BINARY(-, PyNumber_Subtract)
CORVANE_PYTHON_DEFINE_BINARY(*, PyNumber_Multiply)
CORVANE_PYTHON_DEFINE_BINARY(/, PyNumber_FloorDivide)
CORVANE_PYTHON_DEFINE_BINARY(%, PyNumber_Remainder)
CORVANE_PYTHON_DEFINE_BINARY(<<, PyNumber_Lshift)
CORVANE_PYTHON_DEFINE_BINARY(>>, PyNumber_Rshift)
CORVANE_PYTHON_DEFINE_BINARY(&, PyNumber_And)
CORVANE_PYTHON_DEFINE_BINARY(^, PyNumber_Xor)
CORVANE_PYTHON_DEFINE_BINARY(|, PyNumber_Or)
#undef CORVANE_PYTHON_DEFINE_BINARY

#define CORVANE_PYTHON_DEFINE_COMPARISON(op, code)                     \
  object operator op(object const& left, object const& right) {        \
    return adopt(PyObject_RichCompare(left.ptr(), right.ptr(), code)); \
  }
CORVANE_PYTHON_DEFINE_COMPARISON(<, Py_LT)
CORVANE_PYTHON_DEFINE_COMPARISON(<=, Py_LE)
CORVANE_PYTHON_DEFINE_COMPARISON(==, Py_EQ)
CORVANE_PYTHON_DEFINE_COMPARISON(!=, Py_NE)
CORVANE_PYTHON_DEFINE_COMPARISON(>, Py_GT)
CORVANE_PYTHON_DEFINE_COMPARISON(>=, Py_GE)
#undef CORVANE_PYTHON_DEFINE_COMPARISON

// The result takes its own reference before the old value is released: a mutable left
// operand comes back as the very same object and must not be freed in between.
#define CORVANE_PYTHON_DEFINE_INPLACE(op, call)            \
  object& operator op(object& left, object const& right) { \
    object result = adopt(call(left.ptr(), right.ptr()));  \
    left = result;                                         \
    return left;                                           \
  }
CORVANE_PYTHON_DEFINE_INPLACE(+=, PyNumber_InPlaceAdd)
CORVANE_PYTHON_DEFINE_INPLACE(-=, PyNumber_InPlaceSubtract)
CORVANE_PYTHON_DEFINE_INPLACE(*=, PyNumber_InPlaceMultiply)
CORVANE_PYTHON_DEFINE_INPLACE(/=, PyNumber_InPlaceFloorDivide)
CORVANE_PYTHON_DEFINE_INPLACE(%=, PyNumber_InPlaceRemainder)
CORVANE_PYTHON_DEFINE_INPLACE(<<=, PyNumber_InPlaceLshift)
CORVANE_PYTHON_DEFINE_INPLACE(>>=, PyNumber_InPlaceRshift)
CORVANE_PYTHON_DEFINE_INPLACE(&=, PyNumber_InPlaceAnd)
CORVANE_PYTHON_DEFINE_INPLACE(^=, PyNumber_InPlaceXor)
CORVANE_PYTHON_DEFINE_INPLACE(|=, PyNumber_InPlaceOr)
#undef CORVANE_PYTHON_DEFINE_INPLACE

object operator-(object const& operand) { return adopt(PyNumber_Negative(operand.ptr())); }
object operator+(object const& operand) { return adopt(PyNumber_Positive(operand.ptr())); }
// Bitwise, not logical: an int 5 gives -6.
object operator~(object const& operand) { return adopt(PyNumber_Invert(operand.ptr())); }

// Writes str(o), encoded as UTF-8.
std::ostream& operator<<(std::ostream& os, object const& o) {
  object text = adopt(PyObject_Str(o.ptr()));
  Py_ssize_t size = 0;
  // The bytes belong to the str object, so text must live until the write is done. A lone
  // surrogate cannot be encoded and gives null.
  char const* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) throw_error_already_set();
  // The explicit size keeps embedded null characters, and as unformatted output it ignores the
  // stream's width and fill.
  return os.write(data, size);
}

}  // namespace corvane::python::api
