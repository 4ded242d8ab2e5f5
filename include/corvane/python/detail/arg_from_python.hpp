// How a caller turns one Python argument into the C++ parameter it passes. For a parameter
// declared as T, arg_from_python<T> is built from the borrowed argument and answers:
//   bool convertible() const    does the argument convert (no Python error is set when not)
//   operator()()                the value or reference passed as T (may throw)
//   raise_unconvertible(obj)    throws error_already_set with the converter TypeError for an
//                               object that does not convert (static)
//   static get_pytype()         the Python type expected, for signatures (may return null)
//   static constexpr is_lvalue  the parameter refers to an existing C++ object it may change
// Python-object parameters are specialised here, those of the typed wrappers (dict, list, ...)
// in wrapper_parameters.hpp; every other parameter type goes through the converter registry:
//   T, T const&        rvalue conversion, the value built in the converter's own storage
//   T&                 lvalue conversion: an existing C++ object
//   T*, T const*       lvalue conversion; None is a null pointer (char const*: a str's text)
#ifndef CORVANE_PYTHON_DETAIL_ARG_FROM_PYTHON_HPP
#define CORVANE_PYTHON_DETAIL_ARG_FROM_PYTHON_HPP

#include <corvane/python/builtin_from_python.hpp>
#include <corvane/python/detail/rvalue_from_python_data.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/instance_holder.hpp>
#include <corvane/python/object_core.hpp>
#include <corvane/python/registry.hpp>

#include <new>
#include <string>
#include <type_traits>

namespace corvane::python::converter {

namespace detail {

template <class T>
using remove_cvref_t = std::remove_cv_t<std::remove_reference_t<T>>;

// A check that declines may leave the interpreter's error set (the char converter does for a
// str that has no UTF-8 form); declining is not an error.
inline void forget_declined_check() noexcept {
  if (PyErr_Occurred() != nullptr) PyErr_Clear();
}

// The Python type the converters of T expect, for signatures: asked when they are built.
template <class T>
PyTypeObject const* expected_pytype() {
  registration const* converters = registry::query(type_id<T>());
  return converters != nullptr ? converters->expected_from_python_type() : nullptr;
}

// The built-in rvalue converters whose work compiled code can do itself: for each such type,
// a test that accepts part of what the built-in converter accepts (the common objects: ints,
// floats, str and bytes), the value it then gives (builtin_from_python.hpp), and a test that
// holds only for objects the built-in converter refuses. Other objects go through the
// registry like every other type.
template <class T, class = void>
struct builtin_rvalue {
  static constexpr bool exists = false;
};

template <class T>
struct is_builtin_integer
    : std::integral_constant<
          bool, std::is_same<T, signed char>::value || std::is_same<T, unsigned char>::value ||
                    std::is_same<T, short>::value || std::is_same<T, unsigned short>::value ||
                    std::is_same<T, int>::value || std::is_same<T, unsigned int>::value ||
                    std::is_same<T, long>::value || std::is_same<T, unsigned long>::value ||
                    std::is_same<T, long long>::value ||
                    std::is_same<T, unsigned long long>::value> {};

template <class T>
struct builtin_rvalue<T, std::enable_if_t<is_builtin_integer<T>::value>> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept { return PyLong_Check(source); }
  // A float first, the object an overload of an integer and a floating type is most often
  // refused here.
  static bool rejects(PyObject* source) noexcept {
    return PyFloat_CheckExact(source) ||
           (!PyLong_Check(source) && !builtin::has_index_slot(source));
  }
  static T value(PyObject* source) { return builtin::integer_value<T>(source); }
};

template <>
struct builtin_rvalue<bool> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept {
    return source == Py_None || PyLong_Check(source);
  }
  static bool rejects(PyObject* source) noexcept {
    return !accepts(source) && !builtin::has_index_slot(source);
  }
  static bool value(PyObject* source) { return builtin::truth_value(source); }
};

// Exact floats and ints only: a subclass may convert itself to float in its own way.
template <class T>
struct builtin_rvalue<T, std::enable_if_t<std::is_floating_point<T>::value>> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept {
    return PyFloat_CheckExact(source) || PyLong_CheckExact(source);
  }
  static bool rejects(PyObject* source) noexcept {
    return !PyFloat_Check(source) && !PyLong_Check(source) && !builtin::has_number_slot(source);
  }
  static T value(PyObject* source) {
    if (PyFloat_CheckExact(source)) return static_cast<T>(PyFloat_AS_DOUBLE(source));
    double const value = PyLong_AsDouble(source);
    if (value == -1.0 && PyErr_Occurred()) throw_error_already_set();
    return static_cast<T>(value);
  }
};

template <>
struct builtin_rvalue<std::string> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept {
    return PyUnicode_Check(source) || PyBytes_Check(source);
  }
  static bool rejects(PyObject* source) noexcept { return !accepts(source); }
  static std::string value(PyObject* source) {
    return PyBytes_Check(source) ? builtin::bytes_value(source) : builtin::utf8_value(source);
  }
};

// What a number parameter marked noconvert() takes: the objects its built-in converter
// accepts as numbers of their own kind, without asking them to convert (__index__, __float__,
// __complex__). An int parameter takes ints; bool None and ints; a floating one floats and
// ints; a complex one complex numbers, floats and ints (subclasses included, such as NumPy's
// float64, a float).
template <class T, class = void>
struct strict_number {
  static constexpr bool exists = false;
};

template <class T>
struct strict_number<T, std::enable_if_t<is_builtin_integer<T>::value>> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept { return PyLong_Check(source); }
};

template <>
struct strict_number<bool> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept {
    return source == Py_None || PyLong_Check(source);
  }
};

template <class T>
struct strict_number<T, std::enable_if_t<std::is_floating_point<T>::value>> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept {
    return PyFloat_Check(source) || PyLong_Check(source);
  }
};

// std::complex<U>, told by its shape without <complex>, which this header does without: a
// template of one floating-point type whose value_type that is, and which is two of them. The
// noconvert() mark holds only where the library's built-in converter is T's (the one of
// std::complex<U>): any other such type converts as it would unmarked.
template <template <class> class C, class U>
struct strict_number<C<U>, std::enable_if_t<std::is_floating_point<U>::value &&
                                            std::is_same<typename C<U>::value_type, U>::value &&
                                            sizeof(C<U>) == 2 * sizeof(U)>> {
  static constexpr bool exists = true;
  static bool accepts(PyObject* source) noexcept {
    return PyComplex_Check(source) || PyFloat_Check(source) || PyLong_Check(source);
  }
};

// The library's built-in converter of T, found once per module.
template <class T>
struct builtin_link {
  static rvalue_converter_link const* const value;
};
template <class T>
rvalue_converter_link const* const builtin_link<T>::value = builtin_rvalue_converter(type_id<T>());

// Whether a number parameter of type T marked noconvert() takes the object. The mark holds where
// the library's built-in converter is T's: the numbers' (and not another type's that looks
// like std::complex).
template <class T>
bool fits_strictly(PyObject* source) noexcept {
  return builtin_link<T>::value == nullptr || strict_number<T>::accepts(source);
}

// Where an instance of exactly T's class keeps its T, asked of its newest holder: the answer
// the library's search of the holders gives first, without the search. The class is trusted
// to be an exposed one, laid out as its instances are, only once that search has found a T in
// one of its instances. Null leaves the conversion to the registry, as for instances of other
// classes.
template <class T>
struct exact_instance {
  static void* find(PyObject* source, bool shared_ptr_flag) noexcept {
    if constexpr (!std::is_class<T>::value) {
      return nullptr;  // an enumeration's class object is no class of instances
    }
    registration const& converters = registered<T>::converters;
    PyTypeObject* const cls = Py_TYPE(source);
    if (cls != converters.class_object) return nullptr;
    if (cls == trusted) {
      instance_holder* const newest = objects::newest_holder(source);
      return newest != nullptr ? newest->find_held_object(converters.type, shared_ptr_flag)
                               : nullptr;
    }
    void* const found = objects::find_instance_impl(source, converters.type, shared_ptr_flag);
    if (found != nullptr) trusted = cls;
    return found;
  }

  static inline PyTypeObject const* trusted = nullptr;
};

// T or T const&: the value is built on first use and destroyed with the converter, unless it
// is a C++ object found inside the argument, which is used in place. While a built-in type's
// own converter is the first in line, the objects it accepts are converted right here.
template <class T>
class rvalue_arg_from_python {
 public:
  using value_type = remove_cvref_t<T>;
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() { return expected_pytype<value_type>(); }

  explicit rvalue_arg_from_python(PyObject* source)
      : source_(source), inline_(false), data_(stage1(source, inline_, true)) {}
  // With convert false (a parameter marked noconvert()), a number's converter accepts only
  // what strict_number<T> takes.
  rvalue_arg_from_python(PyObject* source, bool convert)
      : source_(source), inline_(false), data_(stage1(source, inline_, convert)) {}

  bool convertible() const noexcept { return data_.accepted != nullptr; }

  value_type const& operator()() {
    if constexpr (builtin_rvalue<value_type>::exists) {
      if (inline_) {
        value_type* const value = ::new (static_cast<void*>(data_.storage))
            value_type(builtin_rvalue<value_type>::value(source_));
        data_.accepted = value;
        inline_ = false;  // built: from now on the value is found in place
        return *value;
      }
    }
    return data_.value(source_, registered<value_type>::converters);
  }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    rvalue_from_python_stage1_data nothing{nullptr, nullptr};
    rvalue_from_python_stage2(source, nothing, registered<value_type>::converters);
    throw_error_already_set();  // not reached: stage 2 raises for an object nothing accepted
  }

 private:
  // Stage 1, where the built-in converter is the first in line and answers for the object
  // without being called: it accepts it (built inline, on first use, with the source as the
  // token), or it refuses it and nothing else can accept it (no other converter, and an
  // object of a class made by `type`, which holds no C++ object).
  // What builtin_rvalue<T> accepts, strict_number<T> takes too, and what it rejects nothing
  // takes: the convert flag is read only for the other objects, which go to the registry.
  static rvalue_from_python_stage1_data stage1(PyObject* source, bool& inline_conversion,
                                               bool convert) {
    if constexpr (builtin_rvalue<value_type>::exists) {
      rvalue_converter_link const* const builtin = builtin_link<value_type>::value;
      if (builtin != nullptr && registered<value_type>::converters.rvalue_converters == builtin) {
        if (builtin_rvalue<value_type>::accepts(source)) {
          inline_conversion = true;
          return rvalue_from_python_stage1_data{source, nullptr};
        }
        if (builtin->next == nullptr && Py_TYPE(Py_TYPE(source)) == &PyType_Type &&
            builtin_rvalue<value_type>::rejects(source)) {
          return rvalue_from_python_stage1_data{nullptr, nullptr};
        }
      }
      return other_numbers_stage1(source, convert);
    } else {
      return registry_stage1(source, convert);
    }
  }

  // Stage 1 of a built-in type's other objects (NumPy's scalars, say), kept out of the callers,
  // whose common arguments the inline part above answers.
  [[gnu::noinline]] static rvalue_from_python_stage1_data other_numbers_stage1(PyObject* source,
                                                                               bool convert) {
    return registry_stage1(source, convert);
  }

  static rvalue_from_python_stage1_data registry_stage1(PyObject* source,
                                                        [[maybe_unused]] bool convert) {
    if constexpr (strict_number<value_type>::exists) {
      if (!convert && !fits_strictly<value_type>(source)) {
        return rvalue_from_python_stage1_data{nullptr, nullptr};
      }
    }
    registration const& converters = registered<value_type>::converters;
    if constexpr (!builtin_rvalue<value_type>::exists) {
      if (void* const held = exact_instance<value_type>::find(source, converters.for_shared_ptr)) {
        return rvalue_from_python_stage1_data{held, nullptr};
      }
    }
    rvalue_from_python_stage1_data const data = rvalue_from_python_stage1(source, converters);
    if (data.accepted == nullptr) forget_declined_check();
    return data;
  }

  PyObject* source_;
  bool inline_;  // set by stage1, which runs after it is initialised
  rvalue_from_python_data<value_type> data_;
};

// T& to a non-const T: an existing object the function may change.
template <class T>
class reference_arg_from_python {
 public:
  using value_type = std::remove_reference_t<T>;
  static constexpr bool is_lvalue = true;
  static PyTypeObject const* get_pytype() {
    return expected_pytype<std::remove_cv_t<value_type>>();
  }

  explicit reference_arg_from_python(PyObject* source)
      : result_(exact_instance<std::remove_cv_t<value_type>>::find(source, false)) {
    if (result_ == nullptr) {
      result_ = get_lvalue_from_python(source, registered<value_type>::converters);
      if (result_ == nullptr) forget_declined_check();
    }
  }

  bool convertible() const noexcept { return result_ != nullptr; }
  T operator()() const noexcept { return *static_cast<value_type*>(result_); }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    throw_no_reference_from_python(source, registered<value_type>::converters);
  }

 private:
  void* result_;
};

// P (a pointer U*, or U* const&): an existing object, or null for None.
template <class P>
class pointer_arg_from_python {
 public:
  using pointer = std::remove_cv_t<std::remove_reference_t<P>>;
  using pointee = std::remove_pointer_t<pointer>;
  static constexpr bool is_lvalue = !std::is_const<pointee>::value;
  static PyTypeObject const* get_pytype() { return expected_pytype<std::remove_cv_t<pointee>>(); }

  explicit pointer_arg_from_python(PyObject* source)
      : is_none_(source == Py_None),
        result_(is_none_ ? nullptr
                         : exact_instance<std::remove_cv_t<pointee>>::find(source, false)) {
    if (!is_none_ && result_ == nullptr) {
      result_ = get_lvalue_from_python(source, registered<pointee>::converters);
      if (result_ == nullptr) forget_declined_check();
    }
  }

  bool convertible() const noexcept { return is_none_ || result_ != nullptr; }
  pointer operator()() const noexcept { return static_cast<pointer>(result_); }

  [[noreturn]] static void raise_unconvertible(PyObject* source) {
    throw_no_pointer_from_python(source, registered<pointee>::converters);
  }

 private:
  bool is_none_;
  void* result_;
};

template <class T>
struct is_pointer_parameter
    : std::integral_constant<bool, std::is_pointer<std::remove_reference_t<T>>::value &&
                                       (!std::is_reference<T>::value ||
                                        std::is_const<std::remove_reference_t<T>>::value)> {};

template <class T>
using select_arg_from_python =
    std::conditional_t<is_pointer_parameter<T>::value, pointer_arg_from_python<T>,
                       std::conditional_t<std::is_lvalue_reference<T>::value &&
                                              !std::is_const<std::remove_reference_t<T>>::value,
                                          reference_arg_from_python<T>, rvalue_arg_from_python<T>>>;

// Whether the converter of a parameter declared as T tells conversion from exact acceptance
// (takes the convert flag): T or T const& of a number type.
template <class T>
struct takes_convert_flag
    : std::integral_constant<
          bool, std::is_same<select_arg_from_python<T>, rvalue_arg_from_python<T>>::value &&
                    strict_number<remove_cvref_t<T>>::exists> {};

}  // namespace detail

// Every parameter type without a specialisation below converts through the registry.
template <class T, class Enable = void>
struct arg_from_python : detail::select_arg_from_python<T> {
  static_assert(!std::is_rvalue_reference<T>::value,
                "T&& parameters are not converted from Python; take T or T const&");
  explicit arg_from_python(PyObject* source) : detail::select_arg_from_python<T>(source) {}
  // A number parameter's, false for convert when it is marked noconvert().
  template <class U = T, std::enable_if_t<detail::takes_convert_flag<U>::value, int> = 0>
  arg_from_python(PyObject* source, bool convert)
      : detail::select_arg_from_python<T>(source, convert) {}
};

// Any Python object is accepted as it is.
struct python_object_arg_base {
  static constexpr bool is_lvalue = false;
  static PyTypeObject const* get_pytype() noexcept { return nullptr; }
  bool convertible() const noexcept { return true; }
  [[noreturn]] static void raise_unconvertible(PyObject*) { throw_error_already_set(); }
};

template <class T>
struct arg_from_python<T, std::enable_if_t<std::is_same<
                              std::remove_cv_t<std::remove_reference_t<T>>, api::object>::value>>
    : python_object_arg_base {
  explicit arg_from_python(PyObject* source) noexcept
      : value(python::detail::borrowed_ref(source)) {}
  api::object const& operator()() const noexcept { return value; }
  api::object value;
};

template <class T>
struct arg_from_python<
    T,
    std::enable_if_t<std::is_same<std::remove_cv_t<std::remove_reference_t<T>>, handle<>>::value>>
    : python_object_arg_base {
  explicit arg_from_python(PyObject* source) noexcept
      : value(python::detail::borrowed_ref(source)) {}
  handle<> const& operator()() const noexcept { return value; }
  handle<> value;
};

// A raw PyObject* parameter borrows the argument.
template <>
struct arg_from_python<PyObject*> : python_object_arg_base {
  explicit arg_from_python(PyObject* source) noexcept : source(source) {}
  PyObject* operator()() const noexcept { return source; }
  PyObject* source;
};
template <>
struct arg_from_python<PyObject* const&> : arg_from_python<PyObject*> {
  using arg_from_python<PyObject*>::arg_from_python;
};

}  // namespace corvane::python::converter

namespace corvane::python::detail {

// The type a parameter is named by in signatures: its own, but for the parameter types that
// stand for an instance (class_parameters.hpp), which name the class.
template <class T>
struct named_parameter {
  using type = T;
};

// A parameter or result type whose name in signatures is a text of its own rather than its C++
// name (typed arrays: "ndarray[float64, ndim=1]"): exists, and get() gives the text.
template <class T, class Enable = void>
struct signature_type_name {
  static constexpr bool exists = false;
};

}  // namespace corvane::python::detail

#include <corvane/python/detail/class_parameters.hpp>
#include <corvane/python/detail/wrapper_parameters.hpp>

#endif
