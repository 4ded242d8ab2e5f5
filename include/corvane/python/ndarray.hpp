// Typed n-dimensional arrays: py::ndarray<T, Constraints...> (opt-in; not in python.hpp).
//
// As a parameter, an ndarray accepts any object that exports a PEP 3118 buffer or a DLPack
// tensor (__dlpack__, CPU memory only): NumPy arrays, memoryview, array.array, bytes (for
// uint8/int8 const), this library's own results; with no copy when it fits.
//
//   T               bool, the fixed-width integers, float, double, std::complex<float|double>;
//                   `T const` accepts read-only memory, plain T requires writable memory;
//                   void (or left out: py::ndarray<>) accepts any dtype, told by dtype().
//   py::ndim<N>     exactly N dimensions
//   py::shape<-1,3> exactly these extents (-1: any), and so as many dimensions
//   py::c_contig, py::f_contig, py::any_contig     the memory order
//   py::numpy       results become NumPy arrays (otherwise a memoryview, which needs no NumPy)
//   py::dlpack      results become the library's array object: buffer protocol and __dlpack__
//
// An argument of another dtype or memory order (never another ndim or shape, which no copy
// mends) is converted by one copy through numpy.asarray when NumPy can be imported, for a
// read-only parameter (T const, or any dtype) not marked py::arg(...).noconvert(); a writable
// parameter is never given a copy, whose changes would not reach the argument. A refused
// argument lets the next overload try; the ArgumentError then has a line per refused array
// argument saying what was required and what was given.
//
// An ndarray holds its source (the buffer stays held, a DLPack tensor undeleted) for as long as
// any copy of it lives, wherever it is stored. Copies share one record whose count is atomic:
// they may be made and destroyed while the interpreter lock is let go (release_gil functions
// take ndarray parameters by value); the last copy takes the lock to let the source go.
//
// py::vectorize(f): f of scalars becomes a function over arrays with NumPy's broadcasting: each
// argument is an array (converted to the parameter's dtype as a `T const` ndarray parameter
// is) or a Python number; the result is a new NumPy array of the broadcast shape in C order,
// computed over the operands' own strides. Numbers alone give a 0-d array; shapes that do not
// broadcast raise NumPy's ValueError.
//
// Access: data() (T*, or T const*), ndim(), shape(i), stride(i) in elements, byte_stride(i) in
// bytes, size(), itemsize(), dtype(), readonly(), writable(); view() gives v(i, j) indexing of
// the compile-time ndim (view<N>() when only known at run time); for any dtype,
// data_as<U>() and view_as<U, N>() check the dtype first.
//
// New arrays: ndarray<double, py::numpy>::empty({rows, cols}) or zeros({...}) (for any dtype,
// empty(py::dtype::of<float>(), {...})); from C++ memory with an owner (a py::capsule with a
// deleter, or any Python object) ndarray<double, py::numpy>(data, {n, 3}, owner); from a moved
// std::vector, which the result owns without a copy; views of an array (sliced, transposed,
// reshaped) that keep the array's source alive. Making a new array needs the interpreter lock.
#ifndef CORVANE_PYTHON_NDARRAY_HPP
#define CORVANE_PYTHON_NDARRAY_HPP

#include <corvane/python/array_core.hpp>
#include <corvane/python/capsule.hpp>
#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/detail/callable_signature.hpp>
#include <corvane/python/gil.hpp>
#include <corvane/python/object_core.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::python {

// --- Constraints
// ----------------------------------------------------------------------------------

template <int N>
struct ndim {
  static_assert(N >= 0, "ndim<N> takes a number of dimensions");
};
template <std::int64_t... Extents>
struct shape {};
struct c_contig {};
struct f_contig {};
struct any_contig {};
struct numpy {};
struct dlpack {};

// Extents or strides given at run time: a braced list, or a pointer and a count.
// Only for the full expression that passes it, like the braced list itself.
class extents {
 public:
  extents(std::initializer_list<Py_ssize_t> list) noexcept  // NOLINT: reads as the list
      : list_(list), data_(nullptr), size_(list.size()) {}
  extents(Py_ssize_t const* data, std::size_t size) noexcept : data_(data), size_(size) {}
  template <class A>
  extents(std::vector<Py_ssize_t, A> const& values) noexcept  // NOLINT: reads as the list
      : data_(values.data()), size_(values.size()) {}

  Py_ssize_t const* data() const noexcept { return data_ != nullptr ? data_ : list_.begin(); }
  std::size_t size() const noexcept { return size_; }
  Py_ssize_t operator[](std::size_t i) const noexcept { return data()[i]; }

 private:
  std::initializer_list<Py_ssize_t> list_;
  Py_ssize_t const* data_;
  std::size_t size_;
};

namespace detail {

template <class C>
struct array_constraint {
  static constexpr bool exists = false;
};
template <int N>
struct array_constraint<ndim<N>> {
  static constexpr bool exists = true;
  static constexpr int dims = N;
};
template <std::int64_t... E>
struct array_constraint<shape<E...>> {
  static constexpr bool exists = true;
  static constexpr int dims = static_cast<int>(sizeof...(E));
};
template <>
struct array_constraint<c_contig> {
  static constexpr bool exists = true;
  static constexpr arrays::order layout = arrays::order::c;
};
template <>
struct array_constraint<f_contig> {
  static constexpr bool exists = true;
  static constexpr arrays::order layout = arrays::order::f;
};
template <>
struct array_constraint<any_contig> {
  static constexpr bool exists = true;
  static constexpr arrays::order layout = arrays::order::contiguous;
};
template <>
struct array_constraint<numpy> {
  static constexpr bool exists = true;
  static constexpr arrays::framework target = arrays::framework::numpy;
};
template <>
struct array_constraint<dlpack> {
  static constexpr bool exists = true;
  static constexpr arrays::framework target = arrays::framework::dlpack;
};

template <class C, class = void>
struct constraint_dims : std::integral_constant<int, -1> {};
template <class C>
struct constraint_dims<C, std::void_t<decltype(array_constraint<C>::dims)>>
    : std::integral_constant<int, array_constraint<C>::dims> {};

template <class C, class = void>
struct constraint_layout : std::integral_constant<int, -1> {};
template <class C>
struct constraint_layout<C, std::void_t<decltype(array_constraint<C>::layout)>>
    : std::integral_constant<int, static_cast<int>(array_constraint<C>::layout)> {};

template <class C, class = void>
struct constraint_target : std::integral_constant<int, -1> {};
template <class C>
struct constraint_target<C, std::void_t<decltype(array_constraint<C>::target)>>
    : std::integral_constant<int, static_cast<int>(array_constraint<C>::target)> {};

template <class C>
struct shape_extents {
  static constexpr std::int64_t const* value = nullptr;
};
template <std::int64_t... E>
struct shape_extents<shape<E...>> {
  static constexpr std::int64_t values[sizeof...(E) == 0 ? 1 : sizeof...(E)] = {E...};
  static constexpr std::int64_t const* value = sizeof...(E) == 0 ? nullptr : values;
};

constexpr int combine(std::initializer_list<int> values, char const*& conflict) {
  int chosen = -1;
  for (int v : values) {
    if (v < 0) continue;
    if (chosen >= 0 && chosen != v) conflict = "conflicting array constraints";
    chosen = v;
  }
  return chosen;
}

// The extents of the first py::shape among the constraints (null without one), chosen by type:
// comparing the addresses of constants is not a constant expression in every build.
template <class C>
struct is_shape : std::false_type {};
template <std::int64_t... E>
struct is_shape<shape<E...>> : std::true_type {};
template <class... C>
struct first_shape {
  static constexpr std::int64_t const* value = nullptr;
};
template <class C0, class... C>
struct first_shape<C0, C...>
    : std::conditional_t<is_shape<C0>::value, shape_extents<C0>, first_shape<C...>> {};

// Everything the constraints of an ndarray say, at compile time.
template <class T, class... C>
struct array_traits {
  static_assert((array_constraint<C>::exists && ... && true),
                "ndarray constraints are py::ndim<N>, py::shape<...>, py::c_contig, "
                "py::f_contig, py::any_contig, py::numpy and py::dlpack");
  using element = std::remove_const_t<T>;
  static constexpr bool any_dtype = std::is_void<element>::value;
  static_assert(any_dtype || arrays::element_dtype<element>::exists,
                "ndarray elements are bool, the fixed-width integers, float, double and "
                "std::complex<float|double>");

  static constexpr char const* no_conflict() {
    char const* conflict = nullptr;
    combine({constraint_dims<C>::value..., -1}, conflict);
    combine({constraint_layout<C>::value..., -1}, conflict);
    combine({constraint_target<C>::value..., -1}, conflict);
    return conflict;
  }
  static_assert(no_conflict() == nullptr,
                "two constraints of an ndarray disagree (ndim, shape, order or framework)");

  static constexpr int dims = [] {
    char const* ignored = nullptr;
    return combine({constraint_dims<C>::value..., -1}, ignored);
  }();
  static constexpr arrays::order layout = [] {
    char const* ignored = nullptr;
    int const chosen = combine({constraint_layout<C>::value..., -1}, ignored);
    return chosen < 0 ? arrays::order::any : static_cast<arrays::order>(chosen);
  }();
  static constexpr arrays::framework target = [] {
    char const* ignored = nullptr;
    int const chosen = combine({constraint_target<C>::value..., -1}, ignored);
    return chosen < 0 ? arrays::framework::none : static_cast<arrays::framework>(chosen);
  }();
  static constexpr bool writable = !std::is_const<T>::value && !any_dtype;

  static constexpr dtype type() {
    if constexpr (any_dtype) {
      return dtype();
    } else {
      return dtype::of<element>();
    }
  }
  static constexpr arrays::requirements required{type(), writable, layout, dims,
                                                 first_shape<C...>::value};
};

// The element type of ndarray<E, C...>: E, or void (any dtype) when E is itself a constraint
// (py::ndarray<py::shape<-1>>).
template <class E>
struct array_element {
  using type = std::conditional_t<array_constraint<std::remove_cv_t<E>>::exists, void, E>;
};
template <class E, class... C>
struct traits_of {
  using type = std::conditional_t<array_constraint<std::remove_cv_t<E>>::exists,
                                  array_traits<void, E, C...>, array_traits<E, C...>>;
};

[[noreturn]] inline void array_misuse(char const* what) { throw std::invalid_argument(what); }

}  // namespace detail

// A typed view of an array's memory with N indices; strides are in bytes.
template <class T, int N>
class array_view {
 public:
  array_view(T* data, Py_ssize_t const* shape, Py_ssize_t const* strides) noexcept
      : data_(reinterpret_cast<char*>(const_cast<std::remove_const_t<T>*>(data))) {
    for (int i = 0; i < N; ++i) {
      shape_[i] = shape[i];
      strides_[i] = strides[i];
    }
  }

  template <class... I>
  T& operator()(I... index) const noexcept {
    static_assert(sizeof...(I) == N, "a view of N dimensions takes N indices");
    Py_ssize_t const indices[] = {static_cast<Py_ssize_t>(index)..., 0};
    Py_ssize_t offset = 0;
    for (int i = 0; i < N; ++i) offset += indices[i] * strides_[i];
    return *reinterpret_cast<T*>(data_ + offset);
  }

  static constexpr int ndim() noexcept { return N; }
  Py_ssize_t shape(int i) const noexcept { return shape_[i]; }

 private:
  char* data_;
  Py_ssize_t shape_[N == 0 ? 1 : N];
  Py_ssize_t strides_[N == 0 ? 1 : N];
};

template <class First = void, class... Constraints>
class ndarray {
 public:
  using traits = typename detail::traits_of<First, Constraints...>::type;
  using element_type = typename detail::array_element<First>::type;
  using T = element_type;
  using pointer =
      std::conditional_t<std::is_void<std::remove_const_t<T>>::value,
                         std::conditional_t<std::is_const<T>::value, void const*, void*>, T*>;

  // No array; is_valid() is false.
  ndarray() noexcept : record_(nullptr) {}

  // Takes over one reference of a record (from arrays::acquire, new_array, wrap_memory ...).
  explicit ndarray(arrays::array_record* adopted) noexcept : record_(adopted) {}

  // C++ memory that `owner` keeps alive (a py::capsule with a deleter, or any Python object):
  // byte strides, or C order when none are given. Needs the interpreter lock.
  template <class U = T, class = std::enable_if_t<!std::is_void<std::remove_const_t<U>>::value>>
  ndarray(U* data, extents shape, api::object const& owner, extents strides = {})
      : record_(nullptr) {
    check_shape(shape);
    if (strides.size() != 0 && strides.size() != shape.size()) {
      detail::array_misuse("an ndarray needs as many strides as extents");
    }
    record_ = arrays::wrap_memory(const_cast<std::remove_const_t<U>*>(data), traits::type(),
                                  static_cast<int>(shape.size()), shape.data(),
                                  strides.size() != 0 ? strides.data() : nullptr,
                                  std::is_const<T>::value, owner.ptr());
  }

  // The same for any dtype, named at run time.
  template <class U = T, class = std::enable_if_t<std::is_void<std::remove_const_t<U>>::value>>
  ndarray(pointer data, python::dtype type, extents shape, api::object const& owner,
          extents strides = {})
      : record_(nullptr) {
    check_shape(shape);
    record_ = arrays::wrap_memory(const_cast<void*>(static_cast<void const*>(data)), type,
                                  static_cast<int>(shape.size()), shape.data(),
                                  strides.size() != 0 ? strides.data() : nullptr,
                                  std::is_const<T>::value, owner.ptr());
  }

  // Takes over the elements of a vector without a copy, in C order of `shape` (one dimension
  // of all of them when no shape is given). Needs the interpreter lock.
  template <class U = T, class E = std::remove_const_t<U>,
            class = std::enable_if_t<!std::is_void<E>::value>>
  explicit ndarray(std::vector<E>&& values) : ndarray(std::move(values), {}) {}

  template <class U = T, class E = std::remove_const_t<U>,
            class = std::enable_if_t<!std::is_void<E>::value>>
  ndarray(std::vector<E>&& values, extents shape) : record_(nullptr) {
    Py_ssize_t const whole[] = {static_cast<Py_ssize_t>(values.size())};
    if (shape.size() == 0) shape = extents(whole, 1);
    check_shape(shape);
    Py_ssize_t count = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) count *= shape[i];
    if (count != static_cast<Py_ssize_t>(values.size())) {
      detail::array_misuse("the shape of an ndarray does not fit the size of its vector");
    }
    auto* const kept = new std::vector<E>(std::move(values));
    PyObject* const owner = make_owner(kept);
    record_ = arrays::wrap_memory(kept->data(), traits::type(), static_cast<int>(shape.size()),
                                  shape.data(), nullptr, std::is_const<T>::value, owner);
    Py_DECREF(owner);
  }

  // New arrays, uninitialised or zeroed, in the order of the constraints (C unless f_contig).
  template <class U = T, class = std::enable_if_t<!std::is_void<std::remove_const_t<U>>::value>>
  static ndarray empty(extents shape) {
    return make(traits::type(), shape, false);
  }
  template <class U = T, class = std::enable_if_t<!std::is_void<std::remove_const_t<U>>::value>>
  static ndarray zeros(extents shape) {
    return make(traits::type(), shape, true);
  }
  static ndarray empty(python::dtype type, extents shape) { return make(type, shape, false); }
  static ndarray zeros(python::dtype type, extents shape) { return make(type, shape, true); }

  // The same array as another ndarray type that asks no more of it: one of any dtype, or of
  // the same dtype (read-only from writable) with another framework tag.
  template <
      class E2, class... C2,
      class = std::enable_if_t<
          !std::is_same<ndarray<E2, C2...>, ndarray>::value &&
          traits::dims<0 && traits::layout == arrays::order::any &&
                       (traits::any_dtype ||
                        std::is_same<T, typename ndarray<E2, C2...>::element_type>::value ||
                        std::is_same<T, typename ndarray<E2, C2...>::element_type const>::value)>>
          ndarray(ndarray<E2, C2...> const& other) noexcept  // NOLINT: the same array
      : record_(other.record()) {
    if (record_ != nullptr) arrays::add_reference(record_);
  }

  ndarray(ndarray const& other) noexcept : record_(other.record_) {
    if (record_ != nullptr) arrays::add_reference(record_);
  }
  ndarray(ndarray&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  ndarray& operator=(ndarray const& other) noexcept {
    ndarray copy(other);
    std::swap(record_, copy.record_);
    return *this;
  }
  ndarray& operator=(ndarray&& other) noexcept {
    std::swap(record_, other.record_);
    return *this;
  }
  ~ndarray() {
    if (record_ != nullptr) arrays::drop_reference(record_);
  }

  bool is_valid() const noexcept { return record_ != nullptr; }
  explicit operator bool() const noexcept { return record_ != nullptr; }

  pointer data() const noexcept { return static_cast<pointer>(record_->data); }
  // An empty ndarray (is_valid() false) has no dimensions and no elements; the other accessors
  // need an array.
  int ndim() const noexcept { return record_ != nullptr ? record_->ndim : 0; }
  Py_ssize_t shape(int i) const noexcept { return record_->shape[i]; }
  Py_ssize_t const* shape_data() const noexcept { return record_->shape; }
  Py_ssize_t byte_stride(int i) const noexcept { return record_->strides[i]; }
  Py_ssize_t const* byte_strides() const noexcept { return record_->strides; }
  Py_ssize_t stride(int i) const noexcept {
    return record_->strides[i] / static_cast<Py_ssize_t>(record_->type.itemsize());
  }
  Py_ssize_t size() const noexcept {
    if (record_ == nullptr) return 0;
    Py_ssize_t count = 1;
    for (int i = 0; i < record_->ndim; ++i) count *= record_->shape[i];
    return count;
  }
  std::size_t itemsize() const noexcept { return record_->type.itemsize(); }
  python::dtype dtype() const noexcept { return record_->type; }
  bool readonly() const noexcept { return record_->readonly; }
  bool writable() const noexcept { return !record_->readonly; }
  // The object whose memory this is, borrowed (the copy, after a conversion).
  PyObject* source() const noexcept { return record_->source; }
  arrays::array_record* record() const noexcept { return record_; }
  // Gives up the record: the caller owns the reference this array had.
  arrays::array_record* release() noexcept {
    arrays::array_record* const record = record_;
    record_ = nullptr;
    return record;
  }

  // A view of the compile-time number of dimensions.
  template <class U = T, class = std::enable_if_t<!std::is_void<std::remove_const_t<U>>::value>>
  array_view<U, traits::dims> view() const {
    static_assert(traits::dims >= 0,
                  "view() needs the number of dimensions from py::ndim or py::shape; "
                  "use view<N>()");
    return array_view<U, traits::dims>(data(), record_->shape, record_->strides);
  }
  template <int N, class U = T,
            class = std::enable_if_t<!std::is_void<std::remove_const_t<U>>::value>>
  array_view<U, N> view() const {
    if (record_->ndim != N) detail::array_misuse("the view has another number of dimensions");
    return array_view<U, N>(data(), record_->shape, record_->strides);
  }

  // Typed access to an array of any dtype, after checking the dtype.
  template <class U>
  U* data_as() const {
    if (record_->type != python::dtype::of<U>()) {
      detail::array_misuse("the array's dtype is not the one asked for");
    }
    if (!std::is_const<U>::value && record_->readonly) {
      detail::array_misuse("the array is read-only");
    }
    return static_cast<U*>(record_->data);
  }
  template <class U, int N>
  array_view<U, N> view_as() const {
    U* const typed = data_as<U>();
    if (record_->ndim != N) detail::array_misuse("the view has another number of dimensions");
    return array_view<U, N>(typed, record_->shape, record_->strides);
  }

  // Views sharing this array's memory, which keep its source alive. Need the interpreter lock.
  template <class... D>
  ndarray<T, D...> sliced(int axis, Py_ssize_t start, Py_ssize_t stop, Py_ssize_t step = 1) const {
    if (axis < 0 || axis >= record_->ndim || step <= 0 || start < 0 || stop < start ||
        stop > record_->shape[axis]) {
      detail::array_misuse("the slice does not lie inside the array");
    }
    std::vector<Py_ssize_t> dims(record_->shape, record_->shape + record_->ndim);
    std::vector<Py_ssize_t> strides(record_->strides, record_->strides + record_->ndim);
    dims[static_cast<std::size_t>(axis)] = (stop - start + step - 1) / step;
    strides[static_cast<std::size_t>(axis)] *= step;
    char* const first = static_cast<char*>(record_->data) + start * record_->strides[axis];
    return ndarray<T, D...>(arrays::wrap_view(record_, first, record_->type, record_->ndim,
                                              dims.data(), strides.data(), record_->readonly));
  }
  template <class... D>
  ndarray<T, D...> transposed() const {
    std::vector<Py_ssize_t> dims(record_->shape, record_->shape + record_->ndim);
    std::vector<Py_ssize_t> strides(record_->strides, record_->strides + record_->ndim);
    std::reverse(dims.begin(), dims.end());
    std::reverse(strides.begin(), strides.end());
    return ndarray<T, D...>(arrays::wrap_view(record_, record_->data, record_->type, record_->ndim,
                                              dims.data(), strides.data(), record_->readonly));
  }
  // Of an array in C order only.
  template <class... D>
  ndarray<T, D...> reshaped(extents shape) const {
    Py_ssize_t count = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) count *= shape[i];
    if (count != size()) detail::array_misuse("the new shape has another size");
    Py_ssize_t expected = static_cast<Py_ssize_t>(itemsize());
    for (int i = record_->ndim - 1; i >= 0; --i) {
      if (record_->shape[i] != 1 && record_->strides[i] != expected) {
        detail::array_misuse("only an array in C order is reshaped without a copy");
      }
      expected *= record_->shape[i];
    }
    return ndarray<T, D...>(arrays::wrap_view(record_, record_->data, record_->type,
                                              static_cast<int>(shape.size()), shape.data(), nullptr,
                                              record_->readonly));
  }

 private:
  static void check_shape(extents shape) {
    if (traits::dims >= 0 && static_cast<int>(shape.size()) != traits::dims) {
      detail::array_misuse("the shape has another number of dimensions than the ndarray type");
    }
    if (traits::required.shape != nullptr) {
      for (std::size_t i = 0; i < shape.size(); ++i) {
        if (traits::required.shape[i] >= 0 && traits::required.shape[i] != shape[i]) {
          detail::array_misuse("the shape differs from the ndarray type's");
        }
      }
    }
  }

  static ndarray make(python::dtype type, extents shape, bool zeroed) {
    check_shape(shape);
    return ndarray(
        arrays::new_array(type, static_cast<int>(shape.size()), shape.data(),
                          traits::layout == arrays::order::f ? arrays::order::f : arrays::order::c,
                          zeroed, traits::target));
  }

  template <class V>
  static PyObject* make_owner(V* kept) {
    try {
      return python::detail::new_capsule(
          kept, [](void* p) { delete static_cast<V*>(p); }, nullptr);
    } catch (...) {
      delete kept;
      throw;
    }
  }

  arrays::array_record* record_;
};

// Copies of an ndarray count atomically and touch no Python object unless they are the last.
template <class E, class... C>
struct safe_without_gil<ndarray<E, C...>> : std::true_type {};

namespace detail {

template <class T>
struct is_ndarray : std::false_type {};
template <class T, class... C>
struct is_ndarray<ndarray<T, C...>> : std::true_type {};

template <class T, class... C>
struct signature_type_name<ndarray<T, C...>> {
  static constexpr bool exists = true;
  static char const* get() {
    using traits = typename ndarray<T, C...>::traits;
    return arrays::type_text(traits::required, traits::target);
  }
};

}  // namespace detail

namespace converter {

// An ndarray parameter (by value or by reference): the record is acquired when the converter
// is made and released when it is destroyed, after the call, with the lock held; the parameter
// itself is a copy that only counts.
template <class A>
struct arg_from_python<
    A, std::enable_if_t<python::detail::is_ndarray<detail::remove_cvref_t<A>>::value>> {
  using array = detail::remove_cvref_t<A>;
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }

  // Outside a call (py::extract, the items of a container) no second pass over overloads
  // follows: an argument that a conversion fits is converted at once.
  explicit arg_from_python(PyObject* source)
      : arg_from_python(source, arrays::conversion::allowed) {}
  arg_from_python(PyObject* source, bool convert)
      : arg_from_python(source, arrays::parameter_mode(convert)) {}
  arg_from_python(PyObject* source, arrays::conversion mode)
      : value_(arrays::acquire(source, array::traits::required, mode)) {}
  arg_from_python(arg_from_python const&) = delete;
  arg_from_python& operator=(arg_from_python const&) = delete;
  ~arg_from_python() {
    if (arrays::array_record* const record = value_.release()) {
      arrays::drop_reference_holding_lock(record);
    }
  }

  bool convertible() const noexcept { return value_.is_valid(); }
  array& operator()() noexcept { return value_; }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    arrays::raise_refused(source, array::traits::required, arrays::conversion::allowed);
  }

 private:
  array value_;
};

template <class T, class... C>
struct to_python_value<ndarray<T, C...>> {
  static PyObject* convert(ndarray<T, C...> const& value) {
    using traits = typename ndarray<T, C...>::traits;
    return arrays::to_python(value.record(), traits::target);
  }
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
};

}  // namespace converter

// --- vectorize
// --------------------------------------------------------------------------------------

namespace detail {

// One operand of a vectorized function: the record of an array, or of a number taken as a 0-d
// array; borrowed from its converter for the call.
template <class T>
class broadcast_operand {
 public:
  explicit broadcast_operand(arrays::array_record* record) noexcept : record_(record) {}
  arrays::array_record const* record() const noexcept { return record_; }

 private:
  arrays::array_record* record_;
};

template <class T>
struct is_broadcast_operand : std::false_type {};
template <class T>
struct is_broadcast_operand<broadcast_operand<T>> : std::true_type {};

template <class T>
struct signature_type_name<broadcast_operand<T>> {
  static constexpr bool exists = true;
  static char const* get() {
    return arrays::type_text(array_traits<T const>::required, arrays::framework::none);
  }
};

template <class F, class R, class... A>
class vectorized_function {
  static_assert(!std::is_void<R>::value, "a vectorized function returns the result's elements");
  static_assert(sizeof...(A) != 0, "a vectorized function takes at least one scalar");
  using result_type = std::remove_cv_t<std::remove_reference_t<R>>;
  static constexpr std::size_t n = sizeof...(A);

 public:
  explicit vectorized_function(F f) : f_(std::move(f)) {}

  ndarray<result_type, numpy> operator()(
      broadcast_operand<std::remove_cv_t<std::remove_reference_t<A>>>... operands) const {
    arrays::array_record const* const records[] = {operands.record()...};
    int ndim = 0;
    Py_ssize_t shape[arrays::max_broadcast_dimensions];
    Py_ssize_t strides[n * arrays::max_broadcast_dimensions];
    arrays::broadcast(records, n, ndim, shape, strides);
    auto result =
        ndarray<result_type, numpy>::empty(extents(shape, static_cast<std::size_t>(ndim)));
    result_type* const out = result.data();
    Py_ssize_t const count = result.size();
    char* pointers[n];
    for (std::size_t k = 0; k < n; ++k) pointers[k] = static_cast<char*>(records[k]->data);
    Py_ssize_t index[arrays::max_broadcast_dimensions] = {};
    for (Py_ssize_t i = 0; i < count; ++i) {
      out[i] = apply(pointers, std::index_sequence_for<A...>());
      for (int d = ndim - 1; d >= 0; --d) {
        for (std::size_t k = 0; k < n; ++k) pointers[k] += strides[k * ndim + d];
        if (++index[d] < shape[d]) break;
        for (std::size_t k = 0; k < n; ++k) pointers[k] -= strides[k * ndim + d] * shape[d];
        index[d] = 0;
      }
    }
    return result;
  }

 private:
  template <std::size_t... I>
  result_type apply(char* const* pointers, std::index_sequence<I...>) const {
    return static_cast<result_type>(
        f_(*reinterpret_cast<std::remove_cv_t<std::remove_reference_t<A>> const*>(pointers[I])...));
  }

  F f_;
};

template <class F, class R, class... A>
vectorized_function<F, R, A...> make_vectorized(F f, type_list<R, A...>) {
  return vectorized_function<F, R, A...>(std::move(f));
}

}  // namespace detail

template <class F>
auto vectorize(F f) {
  return detail::make_vectorized(std::move(f), detail::signature_of<F>());
}

namespace converter {

// A vectorized function's operand: an array as for a `T const` ndarray parameter, or a Python
// int, float or complex, converted as a T parameter converts it and taken as a 0-d array.
template <class A>
struct arg_from_python<
    A, std::enable_if_t<python::detail::is_broadcast_operand<detail::remove_cvref_t<A>>::value>> {
  using operand = detail::remove_cvref_t<A>;
  template <class T>
  static T element_of(python::detail::broadcast_operand<T> const*);
  using element = decltype(element_of(static_cast<operand const*>(nullptr)));
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }

  // Outside a call, as for an ndarray parameter: a conversion is made at once.
  explicit arg_from_python(PyObject* source)
      : arg_from_python(source, arrays::conversion::allowed) {}
  arg_from_python(PyObject* source, bool convert)
      : arg_from_python(source, arrays::parameter_mode(convert)) {}
  arg_from_python(PyObject* source, arrays::conversion mode) : record_(nullptr) {
    if (PyLong_Check(source) || PyFloat_Check(source) || PyComplex_Check(source)) {
      arg_from_python<element> scalar(source);
      if (!scalar.convertible()) return;
      value_ = scalar();
      record_ =
          arrays::wrap_memory(&value_, dtype::of<element>(), 0, nullptr, nullptr, true, Py_None);
      return;
    }
    record_ = arrays::acquire(source, python::detail::array_traits<element const>::required, mode);
  }
  arg_from_python(arg_from_python const&) = delete;
  arg_from_python& operator=(arg_from_python const&) = delete;
  ~arg_from_python() {
    if (record_ != nullptr) arrays::drop_reference_holding_lock(record_);
  }

  bool convertible() const noexcept { return record_ != nullptr; }
  operand operator()() const noexcept { return operand(record_); }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    arrays::raise_refused(source, python::detail::array_traits<element const>::required,
                          arrays::conversion::allowed);
  }

 private:
  arrays::array_record* record_;
  element value_{};
};

}  // namespace converter
}  // namespace corvane::python

#endif
