// The machinery behind extract<T>: rvalue conversion with storage owned by the extractor, or
// lvalue conversion for references and pointers. Users name extract<T> (converter.hpp).
#ifndef CORVANE_PYTHON_DETAIL_EXTRACT_HPP
#define CORVANE_PYTHON_DETAIL_EXTRACT_HPP

#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/detail/object_core.hpp>
#include <corvane/python/detail/rvalue_from_python_data.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/registry.hpp>

#include <type_traits>

namespace corvane {
namespace python {
namespace converter {
namespace detail {

// T by value (a copy) or T const& (a reference into the extractor, or to the C++ object found
// inside the Python object).
template <class T>
class extract_rvalue {
 public:
  using value_type = remove_cvref_t<T>;
  using result_type =
      std::conditional_t<std::is_reference<T>::value, value_type const&, value_type>;

  explicit extract_rvalue(PyObject* source)
      : source_(python::borrowed(source)), data_(source, registered<value_type>::converters) {
    if (data_.accepted == nullptr) forget_declined_check();
  }

  bool check() const noexcept { return data_.accepted != nullptr; }

  result_type get() const { return data_.value(source_.ptr(), registered<value_type>::converters); }

 private:
  api::object source_;
  mutable rvalue_from_python_data<value_type> data_;
};

// T& to a non-const T: the C++ object inside the Python object.
template <class T>
class extract_reference {
 public:
  using value_type = std::remove_reference_t<T>;
  using result_type = value_type&;

  explicit extract_reference(PyObject* source)
      : source_(python::borrowed(source)),
        result_(get_lvalue_from_python(source, registered<value_type>::converters)) {
    if (result_ == nullptr) forget_declined_check();
  }

  bool check() const noexcept { return result_ != nullptr; }

  result_type get() const {
    if (result_ == nullptr) {
      throw_no_reference_from_python(source_.ptr(), registered<value_type>::converters);
    }
    return *static_cast<value_type*>(result_);
  }

 private:
  api::object source_;
  void* result_;
};

// U* or U const*: the C++ object inside the Python object, null for None.
template <class T>
class extract_pointer {
 public:
  using result_type = std::remove_cv_t<T>;
  using pointee = std::remove_pointer_t<result_type>;

  explicit extract_pointer(PyObject* source)
      : source_(python::borrowed(source)),
        result_(source == Py_None ? nullptr
                                  : get_lvalue_from_python(source, registered<pointee>::converters)) {
    if (result_ == nullptr && !source_.is_none()) forget_declined_check();
  }

  bool check() const noexcept { return result_ != nullptr || source_.is_none(); }

  result_type get() const {
    if (result_ == nullptr && !source_.is_none()) {
      throw_no_pointer_from_python(source_.ptr(), registered<pointee>::converters);
    }
    return static_cast<result_type>(result_);
  }

 private:
  api::object source_;
  void* result_;
};

template <class T>
using select_extract = std::conditional_t<
    std::is_pointer<std::remove_cv_t<T>>::value, extract_pointer<T>,
    std::conditional_t<std::is_lvalue_reference<T>::value &&
                           !std::is_const<std::remove_reference_t<T>>::value,
                       extract_reference<T>, extract_rvalue<T>>>;

}  // namespace detail
}  // namespace converter
}  // namespace python
}  // namespace corvane

#endif
