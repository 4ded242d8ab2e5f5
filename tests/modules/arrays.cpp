// The module of tests/python/test_arrays.py: py::ndarray parameters of every dtype and
// constraint, results from C++ memory (owners, moved vectors, new arrays, views), DLPack both
// ways, arrays stored in C++ objects, and arrays used without the interpreter lock.
#include <corvane/python.hpp>
#include <corvane/python/complex.hpp>
#include <corvane/python/ndarray.hpp>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace py = corvane::python;

namespace {

// What a parameter saw of its argument: dtype, extents, byte strides, read-only flag and the
// address of the first element, so that a test can tell a view from a copy.
py::tuple describe(py::ndarray<> const& a) {
  // The rank is known only at run time, so extents and strides are gathered in lists and turned
  // into tuples at the end. A zero-dimensional array skips the loop and gives two empty tuples.
  py::list shape;
  py::list strides;
  for (int i = 0; i < a.ndim(); ++i) {
    shape.append(a.shape(i));
    strides.append(a.byte_stride(i));
  }
  // For a 2 by 3 C-ordered float64 array the shape is (2, 3), the strides are (24, 8) and the item
  // size is 8. The address goes out as an integer, so Python can compare it with the address of
  // its own array.
  return py::make_tuple(std::string(a.dtype().name()), py::tuple(shape), py::tuple(strides),
                        a.readonly(), reinterpret_cast<std::uintptr_t>(a.data()),
                        static_cast<std::size_t>(a.itemsize()));
}

std::uintptr_t address_of(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Each element of a writable array of any dtype changed in place (bool: negated), through a
// typed view of strides in bytes, and the sum of a read-only one as a double.
template <class T>
T next(T value) {
  // Adding one to a bool and casting back gives true for both inputs, so bool needs negation for
  // the change to be visible in each element.
  if constexpr (std::is_same<T, bool>::value) {
    return !value;
  } else {
    // Small integers are promoted to int by the addition, and the cast brings them back: a uint8
    // of 255 becomes 256 and then 0. For complex types T(1) raises only the real part.
    return static_cast<T>(value + T(1));
  }
}

// Registered once per dtype by def_dtype. T is not const, so the parameter asks for writable
// memory, and the results land in the caller's array instead of being returned.
template <class T>
void increment(py::ndarray<T, py::ndim<1>> a) {
  auto v = a.view();
  for (Py_ssize_t i = 0; i < a.shape(0); ++i) v(i) = next(v(i));
}

// The parameter type leaves the rank open, so the body checks it and answers -1 for anything but
// one dimension.
template <class T>
double total(py::ndarray<T const> a) {
  double sum = 0;
  auto const* data = a.data();
  if (a.ndim() != 1) return -1;
  for (Py_ssize_t i = 0; i < a.shape(0); ++i) {
    // The step is counted in bytes from the first element, so gaps and reversed arrays work: with
    // int32 and a byte stride of -4, item 2 lies 8 bytes before data.
    T const& item =
        *reinterpret_cast<T const*>(reinterpret_cast<char const*>(data) + i * a.byte_stride(0));
    if constexpr (std::is_same<T, std::complex<float>>::value ||
                  std::is_same<T, std::complex<double>>::value) {
      // The imaginary part weighs ten times the real one, so swapped parts change the sum: 1+2i
      // adds 21, while 2+1i would add 12.
      sum += static_cast<double>(item.real()) + 10 * static_cast<double>(item.imag());
    } else {
      sum += static_cast<double>(item);
    }
  }
  return sum;
}

// Instantiates both templates for one dtype and joins the name to the prefixes, so "int8" yields
// increment_int8 and total_int8 in Python.
template <class T>
void def_dtype(char const* name) {
  py::def((std::string("increment_") + name).c_str(), &increment<T>);
  py::def((std::string("total_") + name).c_str(), &total<T>);
}

double sum_1d(py::ndarray<double const, py::ndim<1>> a) {
  double sum = 0;
  double const* data = a.data();
  // This stride counts elements, unlike byte_stride in total, so it can index a double pointer
  // directly. For every second item of an array it is 2, and the loop reads data[0], data[2],
  // data[4].
  Py_ssize_t const step = a.stride(0);
  for (Py_ssize_t i = 0; i < a.shape(0); ++i) sum += data[i * step];
  return sum;
}

// Rows are weighted by their number from one, so exchanged axes show up: [[1, 2], [3, 4]] gives
// 1*3 + 2*7 = 17, its transpose 1*4 + 2*6 = 16.
double sum_2d(py::ndarray<double const, py::ndim<2>> a) {
  auto v = a.view();
  double sum = 0;
  for (Py_ssize_t i = 0; i < v.shape(0); ++i) {
    for (Py_ssize_t j = 0; j < v.shape(1); ++j) sum += (i + 1) * v(i, j);
  }
  return sum;
}

Py_ssize_t rows_of_3(py::ndarray<double const, py::shape<-1, 3>> a) { return a.shape(0); }
// This function and the next three return the address they received. Equal to the address of the
// caller's array, it means the memory was passed through; different, it means the constraint was
// met by a copy.
std::uintptr_t c_only(py::ndarray<double const, py::c_contig> a) { return address_of(a.data()); }
std::uintptr_t f_only(py::ndarray<double const, py::f_contig> a) { return address_of(a.data()); }
std::uintptr_t contiguous(py::ndarray<double const, py::any_contig> a) {
  return address_of(a.data());
}
std::uintptr_t any_dtype_address(py::ndarray<> a) { return address_of(a.data()); }

// The flat index ignores strides, so the elements must lie without gaps. Their order does not
// matter, because each gets the same value.
void fill(py::ndarray<double> a, double value) {
  auto* data = a.data();
  for (Py_ssize_t i = 0; i < a.size(); ++i) data[i] = value;  // C order in the tests
}

// Overloads chosen by dtype, each without a copy.
std::string kind_of(py::ndarray<float const, py::ndim<1>> a) {
  return "float32 at " + std::to_string(address_of(a.data()));
}
std::string kind_of(py::ndarray<double const, py::ndim<1>> a) {
  return "float64 at " + std::to_string(address_of(a.data()));
}

// One function for every floating dtype, dispatching on the dtype told at run time.
template <class T>
double scaled_sum(py::ndarray<> const& a, double factor) {
  // T must match the run-time dtype, which scaled compares before it picks an instantiation. The
  // loop also walks the elements by flat index and does not look at strides.
  T const* data = a.data_as<T const>();
  double sum = 0;
  for (Py_ssize_t i = 0; i < a.size(); ++i) sum += factor * static_cast<double>(data[i]);
  return sum;
}
// The type fixes one dimension but no dtype, so an integer array gets as far as the body and ends
// in the exception below.
double scaled(py::ndarray<py::shape<-1>> a, double factor) {
  if (a.dtype() == py::dtype::of<float>()) return scaled_sum<float>(a, factor);
  if (a.dtype() == py::dtype::of<double>()) return scaled_sum<double>(a, factor);
  throw std::invalid_argument(std::string("no scaled sum of ") + a.dtype().name());
}

// Results.
std::uintptr_t last_vector_data = 0;
// Grows by one for each block freed and is never reset, so a test compares readings taken before
// and after.
int owned_blocks_deleted = 0;

py::ndarray<double, py::numpy> vector_result(Py_ssize_t n) {
  std::vector<double> values(static_cast<std::size_t>(n));
  std::iota(values.begin(), values.end(), 0.0);
  // Must be read before the move, which leaves values without its buffer. Moving a vector hands
  // over the same allocation, so the result should start at this address if nothing was copied.
  last_vector_data = address_of(values.data());
  return py::ndarray<double, py::numpy>(std::move(values));
}
py::ndarray<double> vector_memoryview(Py_ssize_t n) {
  std::vector<double> values(static_cast<std::size_t>(n), 1.5);
  last_vector_data = address_of(values.data());
  return py::ndarray<double>(std::move(values));
}
py::ndarray<std::int32_t, py::dlpack> vector_dlpack(Py_ssize_t rows, Py_ssize_t cols) {
  // The vector is flat and the shape is given separately, so its length must equal rows * cols: 2
  // by 3 makes six values, 0 to 5.
  std::vector<std::int32_t> values(static_cast<std::size_t>(rows * cols));
  std::iota(values.begin(), values.end(), 0);
  last_vector_data = address_of(values.data());
  return py::ndarray<std::int32_t, py::dlpack>(std::move(values), {rows, cols});
}

// A block freed by its capsule, counted.
py::ndarray<double, py::numpy, py::ndim<2>> owned_block(Py_ssize_t rows, Py_ssize_t cols) {
  auto* const block = new double[static_cast<std::size_t>(rows * cols)];
  for (Py_ssize_t i = 0; i < rows * cols; ++i) block[i] = static_cast<double>(i);
  last_vector_data = address_of(block);
  // The capsule carries the block as a void pointer, so its deleter casts back to double before
  // delete[], the counterpart of the new[] above. The array below receives the capsule as owner,
  // so the block lives as long as something still refers to the capsule.
  py::capsule owner(block, [](void* p) {
    delete[] static_cast<double*>(p);
    ++owned_blocks_deleted;
  });
  return py::ndarray<double, py::numpy, py::ndim<2>>(block, {rows, cols}, owner);
}

// Memory of any Python object (a bytearray here), which the result keeps alive.
py::ndarray<std::uint8_t const, py::numpy> bytes_of(py::object owner) {
  char* const data = PyByteArray_AsString(owner.ptr());
  if (data == nullptr) py::throw_error_already_set();
  // The length comes from the bytearray itself and not from a terminator, so zero bytes inside the
  // data are counted. The element type is const, since the result is meant for reading only.
  return py::ndarray<std::uint8_t const, py::numpy>(reinterpret_cast<std::uint8_t*>(data),
                                                    {PyByteArray_Size(owner.ptr())}, owner);
}

py::ndarray<double, py::numpy> zeros_2d(Py_ssize_t rows, Py_ssize_t cols) {
  return py::ndarray<double, py::numpy>::zeros({rows, cols});
}
py::ndarray<float, py::numpy, py::f_contig> empty_fortran(Py_ssize_t rows, Py_ssize_t cols) {
  // The memory starts out unset, so the loops below must write each element before the array is
  // returned.
  auto a = py::ndarray<float, py::numpy, py::f_contig>::empty({rows, cols});
  // The array type does not fix a rank, so the view is told it here. Indexing by (i, j) through
  // the view leaves the column-major layout to its strides; row 2, column 3 receives 23.
  auto v = a.view<2>();
  for (Py_ssize_t i = 0; i < rows; ++i) {
    for (Py_ssize_t j = 0; j < cols; ++j) v(i, j) = static_cast<float>(10 * i + j);
  }
  return a;
}
// The element type is void because the dtype is picked at run time, by comparing the name with
// those of three candidates. Any other name throws.
py::ndarray<void, py::numpy> zeros_of(std::string const& name, Py_ssize_t n) {
  for (py::dtype type : {py::dtype::of<std::int16_t>(), py::dtype::of<float>(),
                         py::dtype::of<std::complex<double>>()}) {
    if (name == type.name()) return py::ndarray<void, py::numpy>::zeros(type, {n});
  }
  throw std::invalid_argument("no such dtype here: " + name);
}
py::ndarray<double> zeros_memoryview(Py_ssize_t n) { return py::ndarray<double>::zeros({n}); }

// Views that share memory with the argument and keep it alive.
py::ndarray<double, py::numpy> inner(py::ndarray<double, py::ndim<1>> a) {
  // Drops the first and last elements: with five elements the range is 1 to 4, which leaves three.
  return a.sliced<py::numpy>(0, 1, a.shape(0) - 1);
}
py::ndarray<double const, py::numpy> every_other(py::ndarray<double const, py::ndim<1>> a) {
  return a.sliced<py::numpy>(0, 0, a.shape(0), 2);
}
py::ndarray<double, py::numpy> transposed(py::ndarray<double, py::ndim<2>> a) {
  return a.transposed<py::numpy>();
}
// The C-contiguous constraint lets a new shape be laid over the same memory. The row count is an
// integer division, so cols must be a nonzero divisor of the size: 12 elements with 4 columns give
// 3 rows.
py::ndarray<double, py::numpy> as_rows(py::ndarray<double, py::c_contig> a, Py_ssize_t cols) {
  return a.reshaped<py::numpy>({a.size() / cols, cols});
}
py::ndarray<double, py::numpy> same(py::ndarray<double, py::numpy> a) { return a; }
// The conversion happens in the return: the parameter has no framework tag and the result is
// tagged for DLPack. The next two do the same with the dtype left to run time and with const
// elements.
py::ndarray<double, py::dlpack> exported(py::ndarray<double> a) { return a; }
py::ndarray<void, py::dlpack> exported_any(py::ndarray<> a) { return a; }
py::ndarray<double const, py::dlpack> exported_readonly(py::ndarray<double const> a) { return a; }

// An array kept in a C++ object past the call.
struct Keeper {
  // Default-constructed at first, which holding reports as false until keep or an assignment from
  // Python stores an array.
  py::ndarray<double const> kept;
  void keep(py::ndarray<double const> a) { kept = std::move(a); }
  // Assigning an empty array gives up this object's hold on the memory without destroying the
  // Keeper.
  void drop() { kept = py::ndarray<double const>(); }
  double total() const {
    double sum = 0;
    for (Py_ssize_t i = 0; i < kept.size(); ++i) sum += kept.data()[i];
    return sum;
  }
  bool holding() const { return kept.is_valid(); }
};

}  // namespace

// Several C++ functions are registered more than once under different names, so that one body can
// be tested with different argument rules or with the interpreter lock released.
CORVANE_PYTHON_MODULE(arrays) {
  def_dtype<bool>("bool");
  def_dtype<std::int8_t>("int8");
  def_dtype<std::int16_t>("int16");
  def_dtype<std::int32_t>("int32");
  def_dtype<std::int64_t>("int64");
  def_dtype<std::uint8_t>("uint8");
  def_dtype<std::uint16_t>("uint16");
  def_dtype<std::uint32_t>("uint32");
  def_dtype<std::uint64_t>("uint64");
  def_dtype<float>("float32");
  def_dtype<double>("float64");
  def_dtype<std::complex<float>>("complex64");
  def_dtype<std::complex<double>>("complex128");

  py::def("describe", &describe);
  py::def("sum_1d", &sum_1d);
  // Same body as sum_1d, but noconvert refuses an argument that would first have to be converted,
  // such as an array of another dtype.
  py::def("strict_sum", &sum_1d, py::arg("a").noconvert());
  // Conversions outside a call: no second pass over overloads follows, so they convert at once.
  py::def("extracted_sum", [](py::object const& o) {
    py::extract<py::ndarray<double const, py::ndim<1>>> a(o);
    // check comes first, so an object that cannot become such an array gives -1 instead of an
    // exception from the extraction.
    return a.check() ? sum_1d(a()) : -1.0;
  });
  py::def("sum_2d", &sum_2d);
  py::def("rows_of_3", &rows_of_3);
  py::def("c_only", &c_only);
  py::def("f_only", &f_only);
  py::def("contiguous", &contiguous);
  py::def("strict_c_only", &c_only, py::arg("a").noconvert());
  py::def("strict_f_only", &f_only, py::arg("a").noconvert());
  py::def("strict_contiguous", &contiguous, py::arg("a").noconvert());
  py::def("any_dtype_address", &any_dtype_address);
  py::def("fill", &fill);
  // The name kind_of stands for two functions, so its address is ambiguous until a cast picks one
  // signature. Both go under one Python name, and the dtype of the argument decides between them.
  py::def("kind_of", static_cast<std::string (*)(py::ndarray<float const, py::ndim<1>>)>(&kind_of));
  py::def("kind_of",
          static_cast<std::string (*)(py::ndarray<double const, py::ndim<1>>)>(&kind_of));
  py::def("scaled", &scaled);

  py::def("vector_result", &vector_result);
  py::def("vector_memoryview", &vector_memoryview);
  py::def("vector_dlpack", &vector_dlpack);
  py::def("owned_block", &owned_block);
  // A lambda reads the variable at each call, so Python sees its current value and not the one at
  // import.
  py::def("owned_blocks_deleted", [] { return owned_blocks_deleted; });
  py::def("last_vector_data", [] { return last_vector_data; });
  py::def("bytes_of", &bytes_of);
  py::def("zeros_2d", &zeros_2d);
  py::def("empty_fortran", &empty_fortran);
  py::def("zeros_of", &zeros_of);
  py::def("zeros_memoryview", &zeros_memoryview);

  py::def("inner", &inner);
  py::def("every_other", &every_other);
  py::def("transposed", &transposed);
  py::def("as_rows", &as_rows);
  py::def("same", &same);
  py::def("exported", &exported);
  py::def("exported_readonly", &exported_readonly);
  py::def("exported_any", &exported_any);

  // The body of sum_1d reads only raw memory and the array's own description and calls no Python
  // API, which is what running without the lock requires.
  py::def("unlocked_sum", &sum_1d, py::release_gil());
  // Here fill takes its array by value, so an ndarray handle is also copied and destroyed while
  // the lock is released.
  py::def(
      "unlocked_fill", [](py::ndarray<double> const& a, double v) { fill(a, v); },
      py::release_gil());

  // Functions of scalars over arrays.
  py::def("hypot", py::vectorize([](double x, double y) { return std::sqrt(x * x + y * y); }));
  // The three parameters have different types, so each input array has its own dtype. Widening x
  // first makes the product a double; float times int32 would be rounded to float. With 2.5, 4 and
  // 0.5 the result is 10.5.
  py::def("affine", py::vectorize([](float x, std::int32_t scale, double shift) {
            return static_cast<double>(x) * scale + shift;
          }));
  // The result type differs from the input type: int64 goes in and bool comes out, with zero
  // counted as not positive.
  py::def("is_positive", py::vectorize([](std::int64_t x) { return x > 0; }));
  // Multiplying by i is a quarter turn, so 1+2i becomes -2+1i.
  py::def("rotate",
          py::vectorize([](std::complex<double> z) { return z * std::complex<double>(0, 1); }));

  // Besides the methods, kept itself is readable and assignable, so Python can take the stored
  // array out or replace it without calling keep.
  py::class_<Keeper>("Keeper")
      .def("keep", &Keeper::keep)
      .def("drop", &Keeper::drop)
      .def("total", &Keeper::total)
      .def("holding", &Keeper::holding)
      .def_readwrite("kept", &Keeper::kept);
}
