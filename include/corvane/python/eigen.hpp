// Eigen matrices and arrays as parameters and results (opt-in; needs Eigen 3.4, not in
// python.hpp). Every conversion goes through the typed-array core (array_core.hpp): an argument
// is any object that exports a buffer or a DLPack tensor, of the matrix's element type, with two
// dimensions of the matrix's extents (a vector: one dimension, or two as a column (n, 1) or a
// row (1, n)); fixed extents must match, dynamic ones are any.
//
//   Eigen::Matrix / Eigen::Array, by value or const&   one copy into the matrix, from any memory
//                                         order; an argument of another dtype is converted
//                                         through NumPy first (not under noconvert())
//   Eigen::Map<M const, O, S>             a view of the argument's memory, no copy; refused when
//   Eigen::Map<M, O, S>                   its strides do not fit S (by default: contiguous in
//                                         M's storage order); a Map of M needs writable memory
//   Eigen::Ref<M const, O, S>             a view when the strides fit S (by default the inner
//                                         stride is 1: a Fortran-order array for a column-major
//                                         matrix, a column slice of one), otherwise a copy made
//                                         for the call (refused under noconvert())
//   Eigen::Ref<M, O, S>                   a view of writable memory that fits S, refused
//                                         otherwise (never a copy: the changes must reach it)
//
// A refused argument lets the next overload try, and the ArgumentError says what was required:
// "required ndarray[float64, shape=(3, *), F]; given float64, shape (3, 4), C order, writable:
// ...". Signatures name the parameter types that way too.
//
// Results: a matrix or array returned by value is moved into a heap object that the resulting
// NumPy array owns (its data pointer is the matrix's), in the matrix's own storage order: ndim
// 1 for a vector, 2 otherwise. A returned Map, Ref, or reference to a matrix is copied into a
// new matrix the same way, so that the result never outlives memory it does not own; a
// function that hands out a view of memory it keeps returns a py::ndarray made with the owner
// (ndarray.hpp). Results need NumPy: without it they raise ImportError.
#ifndef CORVANE_PYTHON_EIGEN_HPP
#define CORVANE_PYTHON_EIGEN_HPP

#include <corvane/python/array_core.hpp>
#include <corvane/python/capsule.hpp>
#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/ndarray.hpp>

#include <Eigen/Core>

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::python {
namespace detail::eigen {

template <class T>
using bare_t = std::remove_cv_t<std::remove_reference_t<T>>;

// Eigen::Matrix and Eigen::Array: the plain objects that own their elements.
template <class T>
struct is_plain : std::false_type {};
template <class S, int R, int C, int O, int MR, int MC>
struct is_plain<Eigen::Matrix<S, R, C, O, MR, MC>> : std::true_type {};
template <class S, int R, int C, int O, int MR, int MC>
struct is_plain<Eigen::Array<S, R, C, O, MR, MC>> : std::true_type {};

template <class T>
struct is_map : std::false_type {};
template <class M, int O, class S>
struct is_map<Eigen::Map<M, O, S>>
    : std::integral_constant<bool, is_plain<std::remove_const_t<M>>::value> {};

template <class T>
struct is_ref : std::false_type {};
template <class M, int O, class S>
struct is_ref<Eigen::Ref<M, O, S>>
    : std::integral_constant<bool, is_plain<std::remove_const_t<M>>::value> {};

// The matrix type a Map or Ref refers to (const for a read-only one), and its alignment option.
template <class T>
struct target_of;
template <class M, int O, class S>
struct target_of<Eigen::Map<M, O, S>> {
  using type = M;
  using stride = S;
  static constexpr int options = O;
};
template <class M, int O, class S>
struct target_of<Eigen::Ref<M, O, S>> {
  using type = M;
  using stride = S;
  static constexpr int options = O;
};

template <class T, class = void>
struct target_of_or_self {
  using type = T;
};
template <class T>
struct target_of_or_self<T, std::enable_if_t<is_map<T>::value || is_ref<T>::value>> {
  using type = typename target_of<T>::type;
};

// What a plain type asks of an array, at compile time.
template <class M>
struct shape_of {
  using scalar = typename M::Scalar;
  static constexpr bool vector = M::IsVectorAtCompileTime != 0;
  static constexpr bool row_major = M::IsRowMajor != 0;
  static constexpr int dims = vector ? 1 : 2;
  // Eigen::Dynamic is -1, the requirements' "any extent".
  static constexpr std::int64_t extents[2] = {
      vector ? std::int64_t{M::SizeAtCompileTime} : std::int64_t{M::RowsAtCompileTime},
      std::int64_t{M::ColsAtCompileTime}};
  // A column vector is also taken as (n, 1), a row vector as (1, n).
  static constexpr int vector_axis = !vector ? -1 : M::ColsAtCompileTime == 1 ? 0 : 1;
  static constexpr arrays::order storage = vector      ? arrays::order::any
                                           : row_major ? arrays::order::c
                                                       : arrays::order::f;

  static constexpr arrays::requirements make(bool writable, arrays::order layout) {
    return arrays::requirements{dtype::of<scalar>(), writable, layout, dims, extents, vector_axis};
  }
  // What the converters acquire (any order: the strides are checked here) ...
  static constexpr arrays::requirements readable = make(false, arrays::order::any);
  static constexpr arrays::requirements writable = make(true, arrays::order::any);
  // ... and what their ArgumentError and signatures name: the storage order of M.
  static constexpr arrays::requirements shown_readable = make(false, storage);
  static constexpr arrays::requirements shown_writable = make(true, storage);
};

// The extents and element strides of an acquired array as a matrix of M's shape: the array
// meets M's requirements, so it has one dimension, or two.
struct matrix_layout {
  Eigen::Index rows;
  Eigen::Index cols;
  Py_ssize_t row_stride;  // in bytes
  Py_ssize_t col_stride;
};

template <class M>
matrix_layout layout_of(arrays::array_record const& record) noexcept {
  using shape = shape_of<M>;
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(sizeof(typename M::Scalar));
  if constexpr (shape::vector) {
    // A vector's one extent is on the array's only axis, or on the vector axis of a column or
    // row; along the other axis of the matrix there is one element.
    int const axis = record.ndim == 1 ? 0 : shape::vector_axis;
    Eigen::Index const n = static_cast<Eigen::Index>(record.shape[axis]);
    Py_ssize_t const step = record.strides[axis];
    if constexpr (M::ColsAtCompileTime == 1) {
      return matrix_layout{n, 1, step, n * itemsize};
    } else {
      return matrix_layout{1, n, n * itemsize, step};
    }
  } else {
    return matrix_layout{static_cast<Eigen::Index>(record.shape[0]),
                         static_cast<Eigen::Index>(record.shape[1]), record.strides[0],
                         record.strides[1]};
  }
}

// Copies the elements of an acquired array into `m` (sized to fit), in m's storage order: one
// block when the array is contiguous in that order.
template <class M>
void copy_into(M& m, arrays::array_record const& record) {
  using scalar = typename M::Scalar;
  matrix_layout const layout = layout_of<M>(record);
  m.resize(layout.rows, layout.cols);
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(sizeof(scalar));
  Eigen::Index const inner = M::IsRowMajor ? layout.cols : layout.rows;
  Eigen::Index const outer = M::IsRowMajor ? layout.rows : layout.cols;
  Py_ssize_t const inner_step = M::IsRowMajor ? layout.col_stride : layout.row_stride;
  Py_ssize_t const outer_step = M::IsRowMajor ? layout.row_stride : layout.col_stride;
  char const* const base = static_cast<char const*>(record.data);
  scalar* out = m.data();
  if ((inner <= 1 || inner_step == itemsize) && (outer <= 1 || outer_step == inner * itemsize)) {
    if (m.size() != 0) std::memcpy(out, base, static_cast<std::size_t>(m.size()) * sizeof(scalar));
    return;
  }
  for (Eigen::Index o = 0; o < outer; ++o) {
    char const* item = base + o * outer_step;
    for (Eigen::Index i = 0; i < inner; ++i, item += inner_step) {
      std::memcpy(out++, item, sizeof(scalar));
    }
  }
}

// Whether an acquired array is viewed by an Eigen map of M with strides S (and alignment
// `options`) as it is, and if so those strides in elements.
struct view_strides {
  Eigen::Index inner;
  Eigen::Index outer;
};

template <class M, class S, int Options>
bool view_fits(arrays::array_record const& record, view_strides& strides) noexcept {
  using scalar = typename M::Scalar;
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(sizeof(scalar));
  matrix_layout const layout = layout_of<M>(record);
  Eigen::Index const inner_size = M::IsRowMajor ? layout.cols : layout.rows;
  Eigen::Index const outer_size = M::IsRowMajor ? layout.rows : layout.cols;
  Py_ssize_t inner_bytes = M::IsRowMajor ? layout.col_stride : layout.row_stride;
  Py_ssize_t outer_bytes = M::IsRowMajor ? layout.row_stride : layout.col_stride;
  if (inner_bytes % itemsize != 0 || outer_bytes % itemsize != 0) return false;
  if (Options != Eigen::Unaligned &&
      reinterpret_cast<std::uintptr_t>(record.data) % static_cast<std::uintptr_t>(Options) != 0) {
    return false;
  }
  constexpr int inner_fixed = S::InnerStrideAtCompileTime;  // 0: the default, 1
  constexpr int outer_fixed = S::OuterStrideAtCompileTime;  // 0: inner size x inner stride
  constexpr Eigen::Index wanted_inner =
      inner_fixed == Eigen::Dynamic || inner_fixed == 0 ? 1 : Eigen::Index{inner_fixed};
  Eigen::Index inner = static_cast<Eigen::Index>(inner_bytes / itemsize);
  Eigen::Index outer = static_cast<Eigen::Index>(outer_bytes / itemsize);
  // A stride along an extent of one is never used, and none is for no elements: they are
  // taken to be what S wants.
  bool const empty = inner_size == 0 || outer_size == 0;
  if (inner_size <= 1 || empty) inner = wanted_inner;
  if (inner < 0 || (inner_fixed != Eigen::Dynamic && inner != wanted_inner)) return false;
  Eigen::Index const packed = inner_size * inner;
  if (shape_of<M>::vector || outer_size <= 1 || empty) {
    outer = outer_fixed > 0 ? Eigen::Index{outer_fixed} : packed;
  }
  if (outer < 0 || (outer_fixed == 0 && outer != packed) ||
      (outer_fixed > 0 && outer != outer_fixed)) {
    return false;
  }
  strides.inner = inner;
  strides.outer = outer;
  return true;
}

template <class S>
S make_stride(view_strides strides) {
  constexpr int inner_fixed = S::InnerStrideAtCompileTime;
  constexpr int outer_fixed = S::OuterStrideAtCompileTime;
  Eigen::Index const outer = outer_fixed == Eigen::Dynamic ? strides.outer : outer_fixed;
  Eigen::Index const inner = inner_fixed == Eigen::Dynamic ? strides.inner : inner_fixed;
  if constexpr (std::is_same<S, Eigen::InnerStride<inner_fixed>>::value) {
    return S(inner);
  } else if constexpr (std::is_same<S, Eigen::OuterStride<outer_fixed>>::value) {
    return S(outer);
  } else {
    return S(outer, inner);
  }
}

// A map of M with strides S over an acquired array that view_fits.
template <class Map, class Target, class S>
Map map_of(arrays::array_record const& record, view_strides strides) {
  using scalar = typename std::remove_const_t<Target>::Scalar;
  using pointer = std::conditional_t<std::is_const<Target>::value, scalar const*, scalar*>;
  matrix_layout const layout = layout_of<std::remove_const_t<Target>>(record);
  return Map(static_cast<pointer>(record.data), layout.rows, layout.cols, make_stride<S>(strides));
}

// Holds one record for a converter and lets it go after the call, with the lock held.
class held_record {
 public:
  explicit held_record(arrays::array_record* record) noexcept : record_(record) {}
  held_record(held_record const&) = delete;
  held_record& operator=(held_record const&) = delete;
  ~held_record() { reset(); }
  arrays::array_record* get() const noexcept { return record_; }
  void reset() noexcept {
    if (record_ != nullptr) arrays::drop_reference_holding_lock(record_);
    record_ = nullptr;
  }

 private:
  arrays::array_record* record_;
};

// The result of a plain matrix: moved into a heap object that a capsule deletes, viewed by the
// NumPy array that owns the capsule.
template <class M>
PyObject* matrix_to_python(M&& value) {
  using plain = bare_t<M>;
  using shape = shape_of<plain>;
  using scalar = typename plain::Scalar;
  PyObject* capsule = nullptr;
  plain* kept = nullptr;
  try {
    kept = new plain(std::forward<M>(value));
    capsule = python::detail::new_capsule(
        kept, [](void* p) { delete static_cast<plain*>(p); }, nullptr);
  } catch (error_already_set const&) {
    delete kept;
    return nullptr;
  } catch (std::bad_alloc const&) {
    delete kept;
    PyErr_NoMemory();
    return nullptr;
  }
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(sizeof(scalar));
  Py_ssize_t extents[2];
  Py_ssize_t strides[2];
  if constexpr (shape::vector) {
    extents[0] = static_cast<Py_ssize_t>(kept->size());
    strides[0] = itemsize;
  } else {
    extents[0] = static_cast<Py_ssize_t>(kept->rows());
    extents[1] = static_cast<Py_ssize_t>(kept->cols());
    strides[0] = plain::IsRowMajor ? extents[1] * itemsize : itemsize;
    strides[1] = plain::IsRowMajor ? itemsize : extents[0] * itemsize;
  }
  arrays::array_record* record = nullptr;
  try {
    record = arrays::wrap_memory(kept->data(), dtype::of<scalar>(), shape::dims, extents, strides,
                                 false, capsule);
  } catch (error_already_set const&) {
    Py_DECREF(capsule);
    return nullptr;
  }
  Py_DECREF(capsule);
  PyObject* const result = arrays::to_python(record, arrays::framework::numpy);
  arrays::drop_reference_holding_lock(record);
  return result;
}

}  // namespace detail::eigen

namespace detail {

// Signatures name a matrix parameter or result by what it asks of an array.
template <class T>
struct signature_type_name<T, std::enable_if_t<eigen::is_plain<T>::value>> {
  static constexpr bool exists = true;
  static char const* get() {
    return arrays::type_text(eigen::shape_of<T>::shown_readable, arrays::framework::none);
  }
};
template <class T>
struct signature_type_name<T,
                           std::enable_if_t<eigen::is_map<T>::value || eigen::is_ref<T>::value>> {
  static constexpr bool exists = true;
  static char const* get() {
    using plain = std::remove_const_t<typename T::PlainObject>;
    using shape = eigen::shape_of<plain>;
    constexpr bool writes = !std::is_const<typename eigen::target_of<T>::type>::value;
    return arrays::type_text(writes ? shape::shown_writable : shape::shown_readable,
                             arrays::framework::none);
  }
};

}  // namespace detail

// Matrices, maps and references touch no Python object: release_gil functions take them by
// value (the argument's memory stays held by the converter until the lock is taken back).
template <class T>
struct safe_without_gil<
    T, std::enable_if_t<detail::eigen::is_plain<T>::value || detail::eigen::is_map<T>::value ||
                        detail::eigen::is_ref<T>::value>> : std::true_type {};

namespace converter {

// A matrix or array by value or by const reference: one copy of the argument's elements.
template <class A>
struct arg_from_python<
    A, std::enable_if_t<python::detail::eigen::is_plain<python::detail::eigen::bare_t<A>>::value>> {
  using matrix = python::detail::eigen::bare_t<A>;
  using shape = python::detail::eigen::shape_of<matrix>;
  static_assert(!std::is_lvalue_reference<A>::value ||
                    std::is_const<std::remove_reference_t<A>>::value,
                "an Eigen matrix parameter the function changes is an Eigen::Ref<M>: a "
                "reference to a matrix would be to a copy");
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }

  // Outside a call's dispatch (py::extract) a conversion is made at once; a parameter's
  // converter gets the call's flag, and defers it to the dispatch's second pass.
  explicit arg_from_python(PyObject* source)
      : arg_from_python(source, arrays::conversion::allowed) {}
  arg_from_python(PyObject* source, bool convert)
      : arg_from_python(source, arrays::parameter_mode(convert)) {}
  arg_from_python(PyObject* source, arrays::conversion mode) {
    python::detail::eigen::held_record const record(arrays::acquire(source, shape::readable, mode));
    if (record.get() == nullptr) return;
    python::detail::eigen::copy_into(value_.emplace(), *record.get());
  }

  bool convertible() const noexcept { return value_.has_value(); }
  matrix& operator()() noexcept { return *value_; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    arrays::raise_refused(source, shape::readable, arrays::conversion::allowed);
  }

 private:
  std::optional<matrix> value_;
};

// Eigen::Map<M> and Eigen::Map<M const>: a view of the argument's memory, or refused.
template <class A>
struct arg_from_python<
    A, std::enable_if_t<python::detail::eigen::is_map<python::detail::eigen::bare_t<A>>::value>> {
  using map = python::detail::eigen::bare_t<A>;
  using target = typename python::detail::eigen::target_of<map>::type;
  using matrix = std::remove_const_t<target>;
  using shape = python::detail::eigen::shape_of<matrix>;
  static constexpr bool writes = !std::is_const<target>::value;
  static constexpr arrays::requirements const& required =
      writes ? shape::writable : shape::readable;
  static constexpr arrays::requirements const& shown =
      writes ? shape::shown_writable : shape::shown_readable;
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }

  explicit arg_from_python(PyObject* source)
      : arg_from_python(source, arrays::conversion::allowed) {}
  arg_from_python(PyObject* source, bool convert)
      : arg_from_python(source, arrays::parameter_mode(convert)) {}
  arg_from_python(PyObject* source, arrays::conversion mode)
      : record_(arrays::acquire(source, required, mode)) {
    if (record_.get() == nullptr) return;
    python::detail::eigen::view_strides strides{};
    if (!python::detail::eigen::view_fits<matrix,
                                          typename python::detail::eigen::target_of<map>::stride,
                                          python::detail::eigen::target_of<map>::options>(
            *record_.get(), strides)) {
      arrays::may_copy(source, *record_.get(), shown, mode, false);
      record_.reset();
      return;
    }
    value_.emplace(
        python::detail::eigen::map_of<map, target,
                                      typename python::detail::eigen::target_of<map>::stride>(
            *record_.get(), strides));
  }

  bool convertible() const noexcept { return value_.has_value(); }
  map& operator()() noexcept { return *value_; }

  // What the refusal says: the order a view needs (no copy is offered).
  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    arrays::raise_refused(source, shown,
                          writes ? arrays::conversion::allowed : arrays::conversion::none);
  }

 private:
  python::detail::eigen::held_record record_;
  std::optional<map> value_;
};

// Eigen::Ref<M const>: a view when the strides fit, else a copy for the call; Eigen::Ref<M>: a
// view of writable memory, or refused.
template <class A>
struct arg_from_python<
    A, std::enable_if_t<python::detail::eigen::is_ref<python::detail::eigen::bare_t<A>>::value>> {
  using ref = python::detail::eigen::bare_t<A>;
  using target = typename python::detail::eigen::target_of<ref>::type;
  using matrix = std::remove_const_t<target>;
  using shape = python::detail::eigen::shape_of<matrix>;
  using stride = typename python::detail::eigen::target_of<ref>::stride;
  static constexpr int options = python::detail::eigen::target_of<ref>::options;
  using map = Eigen::Map<target, options, stride>;
  static constexpr bool writes = !std::is_const<target>::value;
  static constexpr arrays::requirements const& required =
      writes ? shape::writable : shape::readable;
  static constexpr arrays::requirements const& shown =
      writes ? shape::shown_writable : shape::shown_readable;
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }

  explicit arg_from_python(PyObject* source)
      : arg_from_python(source, arrays::conversion::allowed) {}
  arg_from_python(PyObject* source, bool convert)
      : arg_from_python(source, arrays::parameter_mode(convert)) {}
  arg_from_python(PyObject* source, arrays::conversion mode)
      : record_(arrays::acquire(source, required, mode)) {
    if (record_.get() == nullptr) return;
    python::detail::eigen::view_strides strides{};
    if (python::detail::eigen::view_fits<matrix, stride, options>(*record_.get(), strides)) {
      value_.emplace(python::detail::eigen::map_of<map, target, stride>(*record_.get(), strides));
      return;
    }
    if (!arrays::may_copy(source, *record_.get(), shown, mode, !writes)) {
      record_.reset();
      return;
    }
    if constexpr (!writes) {
      // The copy lives in the converter for the call; the argument is let go at once.
      python::detail::eigen::copy_into(copy_.emplace(), *record_.get());
      record_.reset();
      value_.emplace(*copy_);
    }
  }

  bool convertible() const noexcept { return value_.has_value(); }
  ref& operator()() noexcept { return *value_; }

  // What the refusal says: a writable reference needs the order its view takes.
  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    arrays::raise_refused(source, writes ? shown : required, arrays::conversion::allowed);
  }

 private:
  python::detail::eigen::held_record record_;
  std::optional<matrix> copy_;
  std::optional<ref> value_;
};

// A matrix or array converted to Python wherever it is (an element of a container, say):
// copied into the result's own heap object.
template <class S, int R, int C, int O, int MR, int MC>
struct to_python_value<Eigen::Matrix<S, R, C, O, MR, MC>> {
  static PyObject* convert(Eigen::Matrix<S, R, C, O, MR, MC> const& value) {
    return python::detail::eigen::matrix_to_python(value);
  }
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
};
template <class S, int R, int C, int O, int MR, int MC>
struct to_python_value<Eigen::Array<S, R, C, O, MR, MC>> {
  static PyObject* convert(Eigen::Array<S, R, C, O, MR, MC> const& value) {
    return python::detail::eigen::matrix_to_python(value);
  }
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
};

}  // namespace converter

namespace detail {

// A function's result, or an element of a returned container. A matrix returned by value
// comes as the caller's temporary: it is moved into the result's heap object, so that its
// elements are not copied. A matrix that lives on (a returned reference, an element of a
// container), a Map and a Ref are copied into a new matrix of the plain type.
template <class R>
struct result_converter<R, std::enable_if_t<eigen::is_plain<eigen::bare_t<R>>::value ||
                                            eigen::is_map<eigen::bare_t<R>>::value ||
                                            eigen::is_ref<eigen::bare_t<R>>::value>> {
  using value_type = eigen::bare_t<R>;
  using plain = std::remove_const_t<typename eigen::target_of_or_self<value_type>::type>;
  static PyObject* convert(value_type const& value) {
    if constexpr (eigen::is_plain<value_type>::value) {
      return eigen::matrix_to_python(value);
    } else {
      return eigen::matrix_to_python(plain(value));
    }
  }
  template <class V = value_type, class = std::enable_if_t<eigen::is_plain<V>::value>>
  static PyObject* convert(V&& value) {
    return eigen::matrix_to_python(std::move(value));
  }
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
};

}  // namespace detail
}  // namespace corvane::python

#endif
