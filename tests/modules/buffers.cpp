// The module of tests/python/test_buffers.py: the buffer protocol both ways. The wrappers of
// bytes, bytearray and memoryview; py::buffer parameters and the buffer_info they give; classes
// exporting C++ memory with def_buffer (a row-major matrix of doubles, a read-only one, and a
// one-dimensional exporter of any bytes, format and stride that is not iterable, so that only the
// containers' one-copy path can convert it); std::vector and std::array parameters.
#include <corvane/python.hpp>
#include <corvane/python/buffer.hpp>
#include <corvane/python/complex.hpp>
#include <corvane/python/stl.hpp>

#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = corvane::python;

namespace {

// --- wrappers --------------------------------------------------------------------------------

py::tuple bytes_facts(py::bytes const& b) {
  std::string const copy(b);
  return py::make_tuple(b.size(), py::bytes(copy), b.view() == copy, b.decode("latin-1"));
}

py::bytes bytes_from(std::string const& text, std::size_t cut) {
  return py::bytes(text.data(), cut);  // the first `cut` bytes, embedded zeros included
}

py::bytes bytes_of_view(std::string_view text) { return py::bytes(text); }

// Fills every byte through data(), then grows by `more` zero bytes and appends 'z'.
py::bytearray bytearray_work(py::bytearray a, char fill, std::size_t more) {
  std::memset(a.data(), fill, a.size());
  a.resize(a.size() + more);
  a.append('z');
  a.extend(std::string_view("!?"));
  return a;
}

void bytearray_resize(py::bytearray const& a, std::size_t size) { a.resize(size); }

std::string bytearray_text(py::bytearray const& a) { return std::string(a); }

py::tuple memoryview_facts(py::memoryview const& m) {
  return py::make_tuple(m.nbytes(), m.readonly(), m.format(), m.itemsize(), m.ndim(),
                        py::tuple(py::object(std::vector<Py_ssize_t>(m.shape()))),
                        py::tuple(py::object(std::vector<Py_ssize_t>(m.strides()))), m.tobytes());
}

void memoryview_release(py::memoryview const& m) { m.release(); }

py::memoryview memoryview_of(py::object const& exporter) { return py::memoryview(exporter); }

// C++ memory that memoryviews of it (from_memory) read and write.
char storage[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

py::memoryview storage_view(bool readonly) {
  return py::memoryview::from_memory(storage, sizeof storage, readonly);
}

py::bytes storage_bytes() { return py::bytes(storage, sizeof storage); }

// --- py::buffer ------------------------------------------------------------------------------

std::uintptr_t address_of(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

py::dict describe(py::buffer const& b, bool writable) {
  py::buffer_info const info = b.request(writable);
  py::dict d;
  d["itemsize"] = info.itemsize;
  d["format"] = info.format;
  d["ndim"] = info.ndim;
  d["shape"] = py::tuple(py::object(info.shape));
  d["strides"] = py::tuple(py::object(info.strides));
  d["readonly"] = info.readonly;
  d["address"] = address_of(info.ptr);
  d["size"] = info.size();
  d["c_contiguous"] = info.c_contiguous();
  d["f_contiguous"] = info.f_contiguous();
  return d;
}

// The C++ element type whose format a buffer's format is, by buffer_format_matches.
template <class T>
bool is_format_of(py::buffer_info const& info) {
  return py::detail::buffer_format_matches(info.format.c_str(), py::format_descriptor<T>::kind,
                                           sizeof(T)) &&
         info.itemsize == static_cast<Py_ssize_t>(sizeof(T));
}

char const* element_type(py::buffer const& b) {
  py::buffer_info const info = b.request();
  if (is_format_of<bool>(info)) return "bool";
  if (is_format_of<std::int8_t>(info)) return "int8";
  if (is_format_of<std::uint8_t>(info)) return "uint8";
  if (is_format_of<std::int16_t>(info)) return "int16";
  if (is_format_of<std::uint16_t>(info)) return "uint16";
  if (is_format_of<std::int32_t>(info)) return "int32";
  if (is_format_of<std::uint32_t>(info)) return "uint32";
  if (is_format_of<std::int64_t>(info)) return "int64";
  if (is_format_of<std::uint64_t>(info)) return "uint64";
  if (is_format_of<float>(info)) return "float32";
  if (is_format_of<double>(info)) return "float64";
  if (is_format_of<std::complex<float>>(info)) return "complex64";
  if (is_format_of<std::complex<double>>(info)) return "complex128";
  return "none";
}

bool format_matches(std::string const& format, char kind, std::size_t itemsize) {
  return py::detail::buffer_format_matches(format.c_str(), kind, itemsize);
}

std::string format_of(std::string const& type) {
  if (type == "bool") return py::format_descriptor<bool>::format();
  if (type == "int8") return py::format_descriptor<std::int8_t>::format();
  if (type == "uint16") return py::format_descriptor<std::uint16_t>::format();
  if (type == "int32") return py::format_descriptor<std::int32_t>::format();
  if (type == "int64") return py::format_descriptor<std::int64_t>::format();
  if (type == "long long") return py::format_descriptor<long long>::format();
  if (type == "uint64") return py::format_descriptor<std::uint64_t>::format();
  if (type == "float32") return py::format_descriptor<float>::format();
  if (type == "float64") return py::format_descriptor<double>::format();
  if (type == "complex64") return py::format_descriptor<std::complex<float>>::format();
  return py::format_descriptor<std::complex<double>>::format();
}

// A buffer_info kept across calls: the exporter's buffer stays held until drop_held().
std::optional<py::buffer_info> held;

void hold(py::buffer const& b) { held.emplace(b.request()); }
void drop_held() { held.reset(); }
// A moved-from buffer_info holds nothing; the one moved to releases it.
void hold_moved(py::buffer const& b) {
  py::buffer_info first = b.request();
  py::buffer_info second(std::move(first));
  held.emplace(std::move(second));
}

char const* kind(py::object const&) { return "object"; }
char const* kind(py::buffer const&) { return "buffer"; }

// Asks `exporter` for a buffer with PEP 3118 flags and reports what the view says (None for a
// field left null).
py::tuple request_with(py::object const& exporter, int flags) {
  Py_buffer view;
  if (PyObject_GetBuffer(exporter.ptr(), &view, flags) < 0) py::throw_error_already_set();
  auto const sizes = [&view](Py_ssize_t const* values) {
    if (values == nullptr) return py::object();
    return py::object(std::vector<Py_ssize_t>(values, values + view.ndim));
  };
  py::tuple const facts =
      py::make_tuple(view.format != nullptr ? py::object(std::string(view.format)) : py::object(),
                     view.ndim, sizes(view.shape), sizes(view.strides), view.itemsize, view.len,
                     view.readonly != 0, address_of(view.buf), view.obj == exporter.ptr());
  PyBuffer_Release(&view);
  return facts;
}

// --- def_buffer ------------------------------------------------------------------------------

// A row-major matrix of doubles, its element (i, j) at i * cols + j.
struct Matrix {
  Matrix(Py_ssize_t rows_, Py_ssize_t cols_)
      : rows(rows_), cols(cols_), data(static_cast<std::size_t>(rows_ * cols_)) {
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<double>(k);
  }
  double get(Py_ssize_t i, Py_ssize_t j) const {
    return data[static_cast<std::size_t>(i * cols + j)];
  }
  void set(Py_ssize_t i, Py_ssize_t j, double v) {
    data[static_cast<std::size_t>(i * cols + j)] = v;
  }
  std::uintptr_t address() const { return address_of(data.data()); }

  Py_ssize_t rows;
  Py_ssize_t cols;
  std::vector<double> data;
};

py::buffer_info matrix_buffer(Matrix& m) {
  auto const item = static_cast<Py_ssize_t>(sizeof(double));
  return py::buffer_info(m.data.data(), {m.rows, m.cols}, {m.cols * item, item});
}

// The same memory declared read-only: its buffer is a view of const doubles.
struct ReadOnlyMatrix : Matrix {
  using Matrix::Matrix;
};

// Any bytes with any format, item size and stride, in one dimension; not iterable. `step` is
// the stride in items: 2 exports every other item.
struct Samples {
  Samples(py::bytes const& raw_, std::string format_, Py_ssize_t itemsize_, Py_ssize_t step_)
      : raw(raw_.view()), format(std::move(format_)), itemsize(itemsize_), step(step_) {}
  std::string raw;
  std::string format;
  Py_ssize_t itemsize;
  Py_ssize_t step;
};

py::buffer_info samples_buffer(Samples& s) {
  Py_ssize_t const count = static_cast<Py_ssize_t>(s.raw.size()) / (s.itemsize * s.step);
  return py::buffer_info(s.raw.data(), s.itemsize, s.format, 1, {count}, {s.itemsize * s.step});
}

// One double, exported as a buffer of no dimensions.
struct Scalar {
  double value = 0.5;
};

// --- containers ------------------------------------------------------------------------------

template <class T>
T echo(T const& value) {
  return value;
}

}  // namespace

CORVANE_PYTHON_MODULE(buffers) {
  py::def("bytes_facts", &bytes_facts);
  py::def("bytes_from", &bytes_from);
  py::def("bytes_of_view", &bytes_of_view);
  py::def("bytearray_work", &bytearray_work);
  py::def("bytearray_resize", &bytearray_resize);
  py::def("bytearray_text", &bytearray_text);
  py::def("memoryview_facts", &memoryview_facts);
  py::def("memoryview_release", &memoryview_release);
  py::def("memoryview_of", &memoryview_of);
  py::def("storage_view", &storage_view);
  py::def("storage_bytes", &storage_bytes);

  py::def("describe", &describe, py::arg("b"), py::arg("writable") = false);
  py::def("element_type", &element_type);
  py::def("format_matches", &format_matches);
  py::def("format_of", &format_of);
  py::def("hold", &hold);
  py::def("hold_moved", &hold_moved);
  py::def("drop_held", &drop_held);
  py::def("kind", static_cast<char const* (*)(py::object const&)>(&kind));
  py::def("kind", static_cast<char const* (*)(py::buffer const&)>(&kind));
  py::def("request_with", &request_with);
  py::scope().attr("PyBUF_SIMPLE") = PyBUF_SIMPLE;
  py::scope().attr("PyBUF_WRITABLE") = PyBUF_WRITABLE;
  py::scope().attr("PyBUF_FORMAT") = PyBUF_FORMAT;
  py::scope().attr("PyBUF_ND") = PyBUF_ND;
  py::scope().attr("PyBUF_STRIDES") = PyBUF_STRIDES;
  py::scope().attr("PyBUF_C_CONTIGUOUS") = PyBUF_C_CONTIGUOUS;
  py::scope().attr("PyBUF_F_CONTIGUOUS") = PyBUF_F_CONTIGUOUS;
  py::scope().attr("PyBUF_ANY_CONTIGUOUS") = PyBUF_ANY_CONTIGUOUS;
  py::scope().attr("PyBUF_RECORDS_RO") = PyBUF_RECORDS_RO;
  py::scope().attr("PyBUF_FULL") = PyBUF_FULL;

  py::class_<Matrix>("Matrix", py::init<Py_ssize_t, Py_ssize_t>())
      .def("get", &Matrix::get)
      .def("set", &Matrix::set)
      .def("address", &Matrix::address)
      .def_buffer(&matrix_buffer);
  py::class_<ReadOnlyMatrix>("ReadOnlyMatrix", py::init<Py_ssize_t, Py_ssize_t>())
      .def("get", &ReadOnlyMatrix::get)
      .def("address", &ReadOnlyMatrix::address)
      .def_buffer([](ReadOnlyMatrix& m) {
        auto const item = static_cast<Py_ssize_t>(sizeof(double));
        double const* const data = m.data.data();
        return py::buffer_info(data, {m.rows, m.cols}, {m.cols * item, item});
      });
  py::class_<Samples>("Samples", py::init<py::bytes, std::string, Py_ssize_t, Py_ssize_t>())
      .def_buffer(&samples_buffer);

  py::class_<Scalar>("Scalar").def_readonly("value", &Scalar::value).def_buffer([](Scalar& s) {
    return py::buffer_info(&s.value, {}, {});
  });

  py::def("vector_double", &echo<std::vector<double>>);
  py::def("vector_float", &echo<std::vector<float>>);
  py::def("vector_int64", &echo<std::vector<std::int64_t>>);
  py::def("vector_int32", &echo<std::vector<std::int32_t>>);
  py::def("vector_uint8", &echo<std::vector<std::uint8_t>>);
  py::def("vector_bool", &echo<std::vector<bool>>);
  py::def("vector_complex", &echo<std::vector<std::complex<double>>>);
  py::def("array_double", &echo<std::array<double, 3>>);
}
