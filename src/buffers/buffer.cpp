// The buffer protocol as a consumer: py::buffer's request, buffer_info (a held view or a
// description of C++ memory) and the format matching that decides whether a buffer's items can
// be copied as raw memory into C++ elements. Exporting C++ memory (def_buffer) is in
// buffer_export.cpp, memoryview in src/wrappers/bytes_base.cpp.
#include <corvane/python/buffer.hpp>

#include "item_format.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace corvane::python {

namespace detail {

namespace {

constexpr bool little_endian = PY_LITTLE_ENDIAN != 0;

// The kind and size of one struct-module item code, with native sizes ('@') or the standard
// ones ('=', '<', '>', '!'); false for codes that no C++ element type reads.
bool item_code(char code, bool native_sizes, char& kind, std::size_t& size) noexcept {
  auto const integer = [&](char k, std::size_t native, std::size_t standard) {
    kind = k;
    size = native_sizes ? native : standard;
    return true;
  };
  switch (code) {
    case '?':
      return integer('b', sizeof(bool), 1);
    case 'b':
      return integer('i', 1, 1);
    case 'B':
      return integer('u', 1, 1);
    case 'h':
      return integer('i', sizeof(short), 2);
    case 'H':
      return integer('u', sizeof(unsigned short), 2);
    case 'i':
      return integer('i', sizeof(int), 4);
    case 'I':
      return integer('u', sizeof(unsigned int), 4);
    case 'l':
      return integer('i', sizeof(long), 4);
    case 'L':
      return integer('u', sizeof(unsigned long), 4);
    case 'q':
      return integer('i', sizeof(long long), 8);
    case 'Q':
      return integer('u', sizeof(unsigned long long), 8);
    case 'n':
      return native_sizes && integer('i', sizeof(Py_ssize_t), 0);
    case 'N':
      return native_sizes && integer('u', sizeof(std::size_t), 0);
    case 'e':
      return integer('f', 2, 2);
    case 'f':
      return integer('f', sizeof(float), 4);
    case 'd':
      return integer('f', sizeof(double), 8);
    default:
      return false;
  }
}

}  // namespace

bool item_format(char const* format, char& kind, std::size_t& size) noexcept {
  if (format == nullptr) format = "B";
  char order = '@';
  switch (*format) {
    case '@':
    case '=':
    case '<':
    case '>':
    case '!':
      order = *format++;
      break;
    default:
      break;
  }
  bool const native_order =
      order == '@' || order == '=' || (little_endian ? order == '<' : order == '>' || order == '!');
  bool const complex = *format == 'Z';
  if (complex) ++format;
  if (*format == '\0' || !item_code(*format, order == '@', kind, size)) return false;
  if (format[1] != '\0') return false;  // one item, no repeat count or struct
  if (complex) {
    if (kind != 'f') return false;
    kind = 'c';
    size *= 2;
  }
  // The byte order matters only to items of more than one byte.
  return size == 1 || native_order;
}

bool buffer_format_matches(char const* format, char kind, std::size_t itemsize) noexcept {
  char item_kind = 0;
  std::size_t size = 0;
  return item_format(format, item_kind, size) && item_kind == kind && size == itemsize;
}

bool read_contiguous_items(PyObject* source, Py_buffer& view, char kind, std::size_t itemsize,
                           Py_ssize_t length) noexcept {
  if (PyObject_GetBuffer(source, &view, PyBUF_RECORDS_RO) < 0) {
    PyErr_Clear();
    return false;
  }
  bool const fits = view.ndim == 1 && view.itemsize == static_cast<Py_ssize_t>(itemsize) &&
                    (length < 0 || view.shape[0] == length) &&
                    (view.shape[0] <= 1 || view.strides[0] == view.itemsize) &&
                    view.suboffsets == nullptr &&
                    buffer_format_matches(view.format, kind, itemsize);
  if (!fits) PyBuffer_Release(&view);
  return fits;
}

}  // namespace detail

// --- buffer_info ---------------------------------------------------------------------------

namespace {

Py_buffer no_view() noexcept {
  Py_buffer view;
  std::memset(&view, 0, sizeof view);
  return view;
}

}  // namespace

buffer_info::buffer_info() noexcept : view_(no_view()) {}

namespace {

void check_description(Py_ssize_t itemsize, Py_ssize_t ndim, std::size_t shape,
                       std::size_t strides) {
  if (ndim < 0 || shape != static_cast<std::size_t>(ndim) ||
      strides != static_cast<std::size_t>(ndim)) {
    throw std::invalid_argument("buffer_info: the shape and the strides need ndim entries each");
  }
  if (itemsize <= 0) throw std::invalid_argument("buffer_info: the item size must be positive");
}

}  // namespace

buffer_info::buffer_info(void* ptr_, Py_ssize_t itemsize_, std::string format_, Py_ssize_t ndim_,
                         std::vector<Py_ssize_t> shape_, std::vector<Py_ssize_t> strides_,
                         bool readonly_)
    : ptr(ptr_),
      itemsize(itemsize_),
      format(std::move(format_)),
      ndim(ndim_),
      shape(std::move(shape_)),
      strides(std::move(strides_)),
      readonly(readonly_),
      view_(no_view()) {
  check_description(itemsize, ndim, shape.size(), strides.size());
}

buffer_info::buffer_info(void* ptr_, Py_ssize_t itemsize_, std::string format_,
                         std::vector<Py_ssize_t> shape_, std::vector<Py_ssize_t> strides_,
                         bool readonly_)
    : ptr(ptr_),
      itemsize(itemsize_),
      format(std::move(format_)),
      ndim(static_cast<Py_ssize_t>(shape_.size())),
      shape(std::move(shape_)),
      strides(std::move(strides_)),
      readonly(readonly_),
      view_(no_view()) {
  check_description(itemsize, ndim, shape.size(), strides.size());
}

buffer_info::buffer_info(Py_buffer const& view)
    : ptr(view.buf),
      itemsize(view.itemsize),
      format(view.format != nullptr ? view.format : "B"),
      ndim(view.ndim),
      readonly(view.readonly != 0),
      view_(view) {
  std::size_t const n = static_cast<std::size_t>(view.ndim);
  if (view.shape != nullptr) {
    shape.assign(view.shape, view.shape + n);
  } else if (n == 1) {
    shape.push_back(view.len / view.itemsize);  // a simple buffer: one dimension of bytes
  }
  if (view.strides != nullptr) {
    strides.assign(view.strides, view.strides + n);
  } else {
    // Without strides the items are in C order.
    strides.resize(n);
    Py_ssize_t step = itemsize;
    for (std::size_t i = n; i-- > 0;) {
      strides[i] = step;
      step *= shape[i];
    }
  }
}

buffer_info::buffer_info(buffer_info&& other) noexcept
    : ptr(other.ptr),
      itemsize(other.itemsize),
      format(std::move(other.format)),
      ndim(other.ndim),
      shape(std::move(other.shape)),
      strides(std::move(other.strides)),
      readonly(other.readonly),
      view_(other.view_) {
  other.view_.obj = nullptr;
}

buffer_info& buffer_info::operator=(buffer_info&& other) noexcept {
  if (this != &other) {
    release();
    ptr = other.ptr;
    itemsize = other.itemsize;
    format = std::move(other.format);
    ndim = other.ndim;
    shape = std::move(other.shape);
    strides = std::move(other.strides);
    readonly = other.readonly;
    view_ = other.view_;
    other.view_.obj = nullptr;
  }
  return *this;
}

buffer_info::~buffer_info() { release(); }

void buffer_info::release() noexcept {
  if (view_.obj != nullptr) PyBuffer_Release(&view_);  // which clears view_.obj
}

Py_ssize_t buffer_info::size() const noexcept {
  Py_ssize_t n = 1;
  for (Py_ssize_t extent : shape) n *= extent;
  return n;
}

namespace {

// Whether the items lie without gaps with the last dimension (C order) or the first one
// (Fortran order) varying fastest. Dimensions of one item have any stride; no items at all
// are contiguous whatever the strides.
template <class Order>
bool contiguous(buffer_info const& info, Order order) noexcept {
  if (info.size() == 0) return true;
  Py_ssize_t expected = info.itemsize;
  std::size_t const n = info.shape.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t const i = order(k, n);
    if (info.shape[i] != 1 && info.strides[i] != expected) return false;
    expected *= info.shape[i];
  }
  return true;
}

}  // namespace

bool buffer_info::c_contiguous() const noexcept {
  return contiguous(*this, [](std::size_t k, std::size_t n) { return n - 1 - k; });
}
bool buffer_info::f_contiguous() const noexcept {
  return contiguous(*this, [](std::size_t k, std::size_t) { return k; });
}

// --- buffer --------------------------------------------------------------------------------

namespace {

// The pending error as one object, and back (Python 3.11 keeps it as three).
PyObject* raised_error() noexcept {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
}

void restore_error(PyObject* error) noexcept {
  if (error == nullptr) return;
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(error))), error,
                PyException_GetTraceback(error));
}

PyObject* checked_exporter(PyObject* source) {
  if (!PyObject_CheckBuffer(source)) {
    PyErr_Format(PyExc_TypeError, "a Python %s does not export a buffer", Py_TYPE(source)->tp_name);
    throw_error_already_set();
  }
  return source;
}

}  // namespace

buffer::buffer(api::object const& exporter)
    : api::object(detail::borrowed_ref(checked_exporter(exporter.ptr()))) {}
buffer::buffer(detail::borrowed_reference p) : api::object(p) {}
buffer::buffer(detail::new_reference p) : api::object(p) {}
buffer::buffer(detail::new_non_null_reference p) : api::object(p) {}

buffer_info buffer::request(bool writable) const {
  Py_buffer view;
  if (PyObject_GetBuffer(ptr(), &view, writable ? PyBUF_RECORDS : PyBUF_RECORDS_RO) == 0) {
    return buffer_info(view);
  }
  if (writable && !PyErr_ExceptionMatches(PyExc_BufferError)) {
    // Exporters refuse writable views of read-only memory in their own ways (NumPy raises
    // ValueError): that refusal is the interpreter's BufferError here, as for bytes.
    PyObject* const refusal = raised_error();
    if (PyObject_GetBuffer(ptr(), &view, PyBUF_RECORDS_RO) == 0) {
      bool const read_only = view.readonly != 0;
      PyBuffer_Release(&view);
      if (read_only) {
        Py_XDECREF(refusal);
        PyErr_Format(PyExc_BufferError,
                     "a writable buffer was asked of read-only memory (a %.200s)",
                     Py_TYPE(ptr())->tp_name);
        throw_error_already_set();
      }
    }
    PyErr_Clear();
    restore_error(refusal);
  }
  throw_error_already_set();
}

}  // namespace corvane::python
