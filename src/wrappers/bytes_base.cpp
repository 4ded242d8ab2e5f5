// The wrapper bases of Python's bytes, bytearray and memoryview: construction and the members,
// which read a bytes or bytearray in place and a memoryview through its Python attributes. The
// buffer protocol itself (py::buffer, buffer_info) is in src/buffers/buffer.cpp.
#include <corvane/python/buffer.hpp>
#include <corvane/python/bytes.hpp>

#include "method_call.hpp"
#include "wrapper_base_rule.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace corvane::python::detail {

namespace {

using api::object;

PyObject* type_object(PyTypeObject& type) { return reinterpret_cast<PyObject*>(&type); }

// A size above PY_SSIZE_T_MAX would turn negative in the cast, so it is refused here, before a C
// function could take it for a length. The failure is a C++ exception and sets no Python error.
Py_ssize_t checked_size(std::size_t size) {
  if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
    throw std::range_error("bytes size > ssize_t_max");
  }
  return static_cast<Py_ssize_t>(size);
}

[[noreturn]] void raise_not(char const* expected, PyObject* source) {
  PyErr_Format(PyExc_TypeError, "expected a %s, got a %s", expected, Py_TYPE(source)->tp_name);
  throw_error_already_set();
}

// A Py_ssize_t of an int result.
Py_ssize_t size_of(object const& value) {
  Py_ssize_t const n = PyLong_AsSsize_t(value.ptr());
  // -1 is also a valid value, so only a pending error makes it a failure: the strides of
  // memoryview(b"abc")[::-1] are (-1,).
  if (n == -1 && PyErr_Occurred() != nullptr) throw_error_already_set();
  return n;
}

// Copies the sequence into a tuple first, so that the items can be read by index and stay alive
// while they are converted. An empty sequence, such as the shape of a zero-dimensional view, gives
// an empty vector.
std::vector<Py_ssize_t> sizes_of(object const& sequence) {
  object const items(new_ref(PySequence_Tuple(sequence.ptr())));
  Py_ssize_t const n = PyTuple_GET_SIZE(items.ptr());
  std::vector<Py_ssize_t> result(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    result[static_cast<std::size_t>(i)] =
        size_of(object(borrowed_ref(PyTuple_GET_ITEM(items.ptr(), i))));
  }
  return result;
}

python::str decoded(char const* data, std::size_t size, char const* encoding, char const* errors) {
  return python::str(new_ref(PyUnicode_Decode(data, checked_size(size), encoding, errors)));
}

}  // namespace

CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(bytes_base)
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(bytearray_base)
CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE(memoryview_base)
#undef CORVANE_PYTHON_DEFINE_WRAPPER_BASE_RULE

// --- bytes ---------------------------------------------------------------------------------

bytes_base::bytes_base() : api::object(new_ref(PyBytes_FromStringAndSize(nullptr, 0))) {}
// The bytes are copied, so the caller's buffer may go afterwards. With a null data and a size
// above 0, the C function would leave the contents unset.
bytes_base::bytes_base(char const* data, std::size_t size)
    : api::object(new_ref(PyBytes_FromStringAndSize(data, checked_size(size)))) {}
// The same as bytes(other) in Python: an int 3 gives three zero bytes, an iterable of ints gives
// those bytes, and a str raises TypeError for want of an encoding.
bytes_base::bytes_base(object const& other)
    : api::object(new_ref(PyObject_CallOneArg(type_object(PyBytes_Type), other.ptr()))) {}

// The macro does not check the type itself, hence the test before it. The pointer leads into the
// Python object and is valid only while that object lives.
char const* bytes_base::data() const {
  if (!PyBytes_Check(ptr())) raise_not("bytes", ptr());
  return PyBytes_AS_STRING(ptr());
}
std::size_t bytes_base::size() const {
  if (!PyBytes_Check(ptr())) raise_not("bytes", ptr());
  return static_cast<std::size_t>(PyBytes_GET_SIZE(ptr()));
}
// Nothing is copied: the view must not outlive the bytes object. Its length comes from size(), so
// NUL bytes inside are kept.
std::string_view bytes_base::view() const { return std::string_view(data(), size()); }
python::str bytes_base::decode(char const* encoding, char const* errors) const {
  return decoded(data(), size(), encoding, errors);
}

// --- bytearray -----------------------------------------------------------------------------

bytearray_base::bytearray_base()
    : api::object(new_ref(PyByteArray_FromStringAndSize(nullptr, 0))) {}
bytearray_base::bytearray_base(char const* data, std::size_t size)
    : api::object(new_ref(PyByteArray_FromStringAndSize(data, checked_size(size)))) {}
bytearray_base::bytearray_base(object const& other)
    : api::object(new_ref(PyObject_CallOneArg(type_object(PyByteArray_Type), other.ptr()))) {}

// Writable although the method is const, since only the wrapper is const. Fetch the pointer again
// after a resize, append or extend, which may move the storage.
char* bytearray_base::data() const {
  if (!PyByteArray_Check(ptr())) raise_not("bytearray", ptr());
  return PyByteArray_AS_STRING(ptr());
}
std::size_t bytearray_base::size() const {
  if (!PyByteArray_Check(ptr())) raise_not("bytearray", ptr());
  return static_cast<std::size_t>(PyByteArray_GET_SIZE(ptr()));
}
void bytearray_base::resize(std::size_t size) const {
  if (!PyByteArray_Check(ptr())) raise_not("bytearray", ptr());
  // Read before the resize, which overwrites it: the old size marks where the zero fill starts.
  Py_ssize_t const old_size = PyByteArray_GET_SIZE(ptr());
  Py_ssize_t const new_size = checked_size(size);
  // Fails with BufferError while a memoryview or another export holds the buffer.
  if (PyByteArray_Resize(ptr(), new_size) < 0) throw_error_already_set();
  // Python's bytearray grows with zero bytes; the C function leaves them as they were.
  if (new_size > old_size) {
    // The start is fetched anew because the resize may have moved the storage. Growing from 3 to 5
    // fills offsets 3 and 4; shrinking fills nothing.
    std::fill(PyByteArray_AS_STRING(ptr()) + old_size, PyByteArray_AS_STRING(ptr()) + new_size,
              '\0');
  }
}
void bytearray_base::append(unsigned char byte) const {
  object const value(new_ref(PyLong_FromLong(byte)));
  call_method(*this, "append", value);
}
void bytearray_base::extend(object const& data) const { call_method(*this, "extend", data); }
// The temporary bytes object is a copy made before the bytearray grows, so data may even point
// into this same bytearray.
void bytearray_base::extend(std::string_view data) const {
  extend(object(new_ref(PyBytes_FromStringAndSize(data.data(), checked_size(data.size())))));
}
python::str bytearray_base::decode(char const* encoding, char const* errors) const {
  return decoded(data(), size(), encoding, errors);
}

// --- memoryview ----------------------------------------------------------------------------

memoryview_base::memoryview_base(object const& exporter)
    : api::object(new_ref(PyMemoryView_FromObject(exporter.ptr()))) {}

// The view neither copies nor owns the memory: the caller must keep it alive for as long as the
// view, or anything made from it, is in use.
new_reference memoryview_base::from_memory_(void* memory, Py_ssize_t size, bool readonly) {
  // An unsigned size above PY_SSIZE_T_MAX arrives here as a negative number, hence the wording of
  // the message.
  if (size < 0) throw std::range_error("memoryview size > ssize_t_max");
  return new_ref(PyMemoryView_FromMemory(static_cast<char*>(memory), size,
                                         readonly ? PyBUF_READ : PyBUF_WRITE));
}

python::bytes memoryview_base::tobytes() const {
  return rewrap<python::bytes>(call_method(*this, "tobytes"));
}
// After this, reading attributes such as nbytes or shape raises ValueError; the release itself
// raises BufferError while the view has exports of its own.
void memoryview_base::release() const { call_method(*this, "release"); }
// The size in bytes, not the len() of the view: a 2 by 3 view of 4-byte items has 24 here, but a
// len() of 2.
Py_ssize_t memoryview_base::nbytes() const { return size_of(api::getattr(*this, "nbytes")); }
bool memoryview_base::readonly() const {
  return static_cast<bool>(api::getattr(*this, "readonly"));
}
std::string memoryview_base::format() const {
  object const text = api::getattr(*this, "format");
  Py_ssize_t length = 0;
  char const* const utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &length);
  if (utf8 == nullptr) throw_error_already_set();
  // The UTF-8 text belongs to the str object held by text, so it is copied out before that
  // reference goes.
  return std::string(utf8, static_cast<std::size_t>(length));
}
Py_ssize_t memoryview_base::itemsize() const { return size_of(api::getattr(*this, "itemsize")); }
Py_ssize_t memoryview_base::ndim() const { return size_of(api::getattr(*this, "ndim")); }
std::vector<Py_ssize_t> memoryview_base::shape() const {
  return sizes_of(api::getattr(*this, "shape"));
}
// Steps in bytes, not in items, and negative for a reversed dimension: 2 by 3 contiguous 4-byte
// items give 12 and 4.
std::vector<Py_ssize_t> memoryview_base::strides() const {
  return sizes_of(api::getattr(*this, "strides"));
}

}  // namespace corvane::python::detail
