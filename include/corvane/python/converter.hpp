// Conversion between C++ and Python values: the registry and the conversions that walk it
// (registry.hpp, from_python.hpp, to_python.hpp), and what extension modules write with them:
//
//   extract<T>(obj)                     a C++ value (or reference, or pointer) from a Python object
//   cast<T>(obj)                        the same value at once, or the conversion's TypeError
//   isinstance<T>(obj)                  obj is an instance of T's exposed class or typed wrapper
//   to_python_converter<T, C>()         registers C::convert(T const&) as T's conversion to Python
//   rvalue_from_python<T, C>()          registers C::convertible / C::construct to build T values
//   implicitly_convertible<S, T>()      a Python object that converts to S also converts to T
#ifndef CORVANE_PYTHON_CONVERTER_HPP
#define CORVANE_PYTHON_CONVERTER_HPP

#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/detail/converter_functions.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/object.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/to_python.hpp>

#include <type_traits>
#include <utility>

namespace corvane::python {

// extract<T>(obj): check() tells whether obj converts to T, and never leaves a Python error
// set; get() (or the conversion to T) gives the result or throws error_already_set with the
// converter TypeError. T may be a value type (copied), T const& (valid while the extract
// lives), T& (an existing C++ object) or a pointer (an existing object, or null for None;
// char const* is the text of a str). It converts exactly as a parameter of type T does: it
// owns the source object and the parameter conversion over it.
template <class T>
class extract {
  static_assert(!std::is_rvalue_reference<T>::value, "extract<T&&> is not supported");
  using converter_type = converter::arg_from_python<T>;

 public:
  using result_type =
      std::conditional_t<std::is_reference<T>::value, decltype(std::declval<converter_type&>()()),
                         std::remove_cv_t<T>>;

  // A null source is the failure of the call that produced it: throws error_already_set.
  explicit extract(PyObject* source)
      : source_(python::detail::borrowed_ref(python::detail::expect_non_null(source))),
        converter_(source) {}
  explicit extract(api::object const& source) : extract(source.ptr()) {}

  bool check() const noexcept { return converter_.convertible(); }

  result_type get() const {
    if (!converter_.convertible()) converter_type::raise_unconvertible(source_.ptr());
    return converter_();
  }
  result_type operator()() const { return get(); }
  operator result_type() const { return get(); }  // NOLINT: extract reads as the value

 private:
  api::object source_;  // keeps alive what the conversion may point into
  mutable converter_type converter_;
};

// The value of `source` converted as a parameter of type T is, or error_already_set with the
// conversion's TypeError: cast<int>(o), cast<Shape&>(o) (the C++ object inside o), cast<Shape*>(o)
// (null for None). T const& is refused: it would refer to a value built for the conversion, which
// is gone when cast returns; cast<T> gives the value itself.
template <class T>
T cast(api::object const& source) {
  static_assert(!(std::is_reference<T>::value && std::is_const<std::remove_reference_t<T>>::value),
                "cast<T const&> would refer to a value that dies with the cast: use cast<T>");
  return extract<T>(source)();
}

// Whether `source` is an instance (of a subclass, too) of T's Python type: the class exposed for
// the C++ class T, or the type of a typed wrapper (py::list, py::dict, py::str, ...); false for a
// C++ type with neither. An instance check that raises counts as false.
template <class T>
bool isinstance(api::object const& source) {
  if constexpr (std::is_same<T, api::object>::value) {
    return true;
  } else if constexpr (python::detail::wrapper_type<T>::exists) {
    return converter::detail::is_instance(source.ptr(), python::detail::wrapper_type<T>::get());
  } else {
    PyTypeObject* const cls = converter::registered<T>::converters.class_object;
    return cls != nullptr && converter::detail::is_instance(source.ptr(), cls);
  }
}

// Conversion classes, with static members:
//   to Python:   PyObject* convert(T const&)             a new reference, or null with an error
//   from Python: bool convertible(PyObject*)             accepts? must neither raise nor build
//                T construct(PyObject*)                  builds the value; may throw
//   either one:  PyTypeObject const* get_pytype()        optional, the Python type produced or
//                                                        expected, for signatures
// Helpers are constructed once, while a module initialises; they register with the
// construction and hold nothing afterwards.

// Makes Conversion::convert T's conversion to Python. A second conversion for the same T is
// ignored with a RuntimeWarning.
template <class T, class Conversion>
struct to_python_converter {
  to_python_converter() {
    converter::registry::insert(&converter::detail::to_python_function<T, Conversion>, type_id<T>(),
                                converter::detail::pytype_getter<Conversion>());
  }
};

// Where a new from-Python converter goes among those of the same type.
enum class converter_order {
  before_existing,  // tried first (and a later one is tried before it)
  after_existing,   // a fallback, tried after all others
};

template <class T, class Conversion>
struct rvalue_from_python {
  explicit rvalue_from_python(converter_order order = converter_order::before_existing) {
    auto const check = &converter::detail::rvalue_check<Conversion>;
    auto const construct = &converter::detail::rvalue_construct<T, Conversion>;
    auto const getter = converter::detail::pytype_getter<Conversion>();
    if (order == converter_order::before_existing) {
      converter::registry::insert(check, construct, type_id<T>(), getter);
    } else {
      converter::registry::push_back(check, construct, type_id<T>(), getter);
    }
  }
};

// A Python object that converts to Source also converts to Target, by Target(source): tried
// after Target's own converters. Chains of implicit conversions that lead back to a type being
// converted stop there. It leaves the Python type Target expects in signatures unchanged.
template <class Source, class Target>
void implicitly_convertible() {
  static_assert(std::is_constructible<Target, Source const&>::value,
                "Target must be constructible from Source const&");
  converter::registry::push_back(&converter::detail::implicit_check<Source>,
                                 &converter::detail::implicit_construct<Source, Target>,
                                 type_id<Target>(), nullptr);
}

}  // namespace corvane::python

#endif
