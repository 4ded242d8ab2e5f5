// The buffer protocol from C++: py::buffer, any object that exports a buffer (bytes, bytearray,
// array.array, memoryview, NumPy arrays, instances of classes bound with def_buffer), and
// py::buffer_info, one view of such memory or a description of C++ memory that a class exports
// (class_::def_buffer). py::memoryview wraps Python's memoryview; py::format_descriptor<T> gives
// the struct-module format of an element type.
//
//   double total(py::buffer b) {
//     py::buffer_info const info = b.request();   // released when info goes
//     ...                                         // info.ptr, info.shape, info.strides
//   }
//   py::memoryview view = py::memoryview::from_memory(data, size, /*readonly=*/true);
#ifndef CORVANE_PYTHON_BUFFER_HPP
#define CORVANE_PYTHON_BUFFER_HPP

#include <corvane/python/bytes.hpp>
#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/detail/typed_wrapper.hpp>
#include <corvane/python/format_descriptor.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/wrappers.hpp>

#include <complex>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace corvane::python {

// One view of a buffer: what request() of an exporter gave (the view is released when the
// buffer_info is destroyed: it is move-only), or a description of C++ memory that a class's
// def_buffer function returns (then it holds nothing). Strides are in bytes.
class CORVANE_PYTHON_DECL buffer_info {
 public:
  void* ptr = nullptr;
  Py_ssize_t itemsize = 0;
  std::string format;
  Py_ssize_t ndim = 0;
  std::vector<Py_ssize_t> shape;
  std::vector<Py_ssize_t> strides;
  bool readonly = false;

  buffer_info() noexcept;
  // A description of memory; shape and strides have ndim entries each (std::invalid_argument
  // otherwise).
  buffer_info(void* ptr, Py_ssize_t itemsize, std::string format, Py_ssize_t ndim,
              std::vector<Py_ssize_t> shape, std::vector<Py_ssize_t> strides,
              bool readonly = false);
  // Memory of elements of type T, its format from format_descriptor<T>; memory of const
  // elements is read-only.
  template <class T,
            class = std::enable_if_t<detail::has_format_descriptor<std::remove_cv_t<T>>::value>>
  buffer_info(T* ptr, std::vector<Py_ssize_t> shape, std::vector<Py_ssize_t> strides,
              bool readonly = false)
      : buffer_info(const_cast<void*>(static_cast<void const*>(ptr)),
                    static_cast<Py_ssize_t>(sizeof(T)),
                    format_descriptor<std::remove_cv_t<T>>::format(), std::move(shape),
                    std::move(strides), readonly || std::is_const<T>::value) {}
  // The same with ndim the number of entries of the shape.
  buffer_info(void* ptr, Py_ssize_t itemsize, std::string format, std::vector<Py_ssize_t> shape,
              std::vector<Py_ssize_t> strides, bool readonly = false);
  // Takes over `view`, filled by PyObject_GetBuffer: it is released with this buffer_info.
  explicit buffer_info(Py_buffer const& view);

  buffer_info(buffer_info&& other) noexcept;
  buffer_info& operator=(buffer_info&& other) noexcept;
  buffer_info(buffer_info const&) = delete;
  buffer_info& operator=(buffer_info const&) = delete;
  ~buffer_info();

  // The number of items: the product of the shape (1 for no dimensions).
  Py_ssize_t size() const noexcept;
  // Whether the items lie in row-major (C) or column-major (Fortran) order without gaps.
  bool c_contiguous() const noexcept;
  bool f_contiguous() const noexcept;
  // The object whose buffer is held (borrowed), or null for a description of C++ memory.
  PyObject* exporter() const noexcept { return view_.obj; }
  // Releases the held buffer now (nothing when none is held); the fields stay as they were.
  void release() noexcept;

 private:
  Py_buffer view_;  // view_.obj is null when no buffer is held
};

// Any object that exports a buffer. As a parameter it accepts exactly those objects (others do
// not fit, so that the next overload is tried).
class CORVANE_PYTHON_DECL buffer : public api::object {
 public:
  // An exporter of a buffer; anything else raises TypeError.
  explicit buffer(api::object const& exporter);
  explicit buffer(python::detail::borrowed_reference p);
  explicit buffer(python::detail::new_reference p);
  explicit buffer(python::detail::new_non_null_reference p);

  // A strided view with its format (PyBUF_RECORDS_RO, or PyBUF_RECORDS when writable): what the
  // exporter's own refusal raises (BufferError for a writable request of read-only memory).
  buffer_info request(bool writable = false) const;
};

namespace detail {
class CORVANE_PYTHON_DECL memoryview_base : public api::object {
 public:
  memoryview_base(memoryview_base const& other);
  memoryview_base(memoryview_base&& other);
  memoryview_base& operator=(memoryview_base const& other);
  memoryview_base& operator=(memoryview_base&& other);
  ~memoryview_base();

  // The bytes of the memory, in C order.
  python::bytes tobytes() const;
  // Releases the view of the exporter's buffer now; the memoryview is unusable after it.
  void release() const;
  // The attributes of Python's memoryview, read through the object (ValueError once released).
  Py_ssize_t nbytes() const;
  bool readonly() const;
  std::string format() const;
  Py_ssize_t itemsize() const;
  Py_ssize_t ndim() const;
  std::vector<Py_ssize_t> shape() const;
  std::vector<Py_ssize_t> strides() const;

 protected:
  explicit memoryview_base(borrowed_reference p);
  explicit memoryview_base(new_reference p);
  explicit memoryview_base(new_non_null_reference p);
  explicit memoryview_base(api::object const& exporter);  // memoryview(exporter)
  // A memoryview of `size` bytes of C++ memory, which must outlive it.
  static new_reference from_memory_(void* memory, Py_ssize_t size, bool readonly);
};
}  // namespace detail

// Python's memoryview.
class memoryview : public detail::typed_wrapper<detail::memoryview_base> {
  using base = detail::typed_wrapper<detail::memoryview_base>;

 public:
  // memoryview(exporter): a view of any object exporting a buffer (TypeError otherwise).
  template <class T>
  explicit memoryview(T const& exporter)
      : base(detail::construct_base, api::detail::as_object(exporter)) {}

  // A view of `size` bytes at `memory` (format "B"), which nothing else keeps alive: the memory
  // must outlive the view and every object made from it.
  static memoryview from_memory(void* memory, std::size_t size, bool readonly = false) {
    return memoryview(from_memory_(memory, static_cast<Py_ssize_t>(size), readonly));
  }
  static memoryview from_memory(void const* memory, std::size_t size) {
    return from_memory(const_cast<void*>(memory), size, true);
  }

  // Adopting a reference to any object: py::borrowed(p) or a reference tag.
  using base::base;
};

namespace detail {
template <>
struct wrapper_type<memoryview> {
  static constexpr bool exists = true;
  static PyTypeObject* get() noexcept { return &PyMemoryView_Type; }
};
}  // namespace detail

}  // namespace corvane::python

namespace corvane::python::converter {

// A py::buffer parameter (by value or const reference): any object exporting a buffer.
template <class T>
struct arg_from_python<T,
                       std::enable_if_t<std::is_same<detail::remove_cvref_t<T>, buffer>::value>> {
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }

  explicit arg_from_python(PyObject* source)
      : accepted_(PyObject_CheckBuffer(source) != 0),
        value_(python::detail::borrowed_ref(source)) {}

  bool convertible() const noexcept { return accepted_; }
  buffer& operator()() noexcept { return value_; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    PyErr_Format(PyExc_TypeError, "a Python %s does not export a buffer", Py_TYPE(source)->tp_name);
    throw_error_already_set();
  }

 private:
  bool accepted_;
  buffer value_;
};

}  // namespace corvane::python::converter

#endif
