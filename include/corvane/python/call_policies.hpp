// Call policies: extra arguments of def, class_::def, add_property and make_function that say
// how a result is handed to Python and which objects keep which others alive.
//
//   py::return_internal_reference<N = 1>()   the result refers into argument N and keeps it alive
//   py::return_value_policy<P>()             P: reference_existing_object, manage_new_object,
//                                            copy_const_reference, copy_non_const_reference,
//                                            return_by_value
//   py::with_custodian_and_ward<C, W>()      argument C keeps argument W alive (from the call on)
//   py::with_custodian_and_ward_postcall<C, W>()   the same after the call; 0 is the result
//   py::release_gil()                        the C++ function runs without the interpreter lock
//
// Each takes a further policy to compose with: return_internal_reference<1,
// with_custodian_and_ward<1, 2>>(). Arguments count from 1; for a method, 1 is the instance.
#ifndef CORVANE_PYTHON_CALL_POLICIES_HPP
#define CORVANE_PYTHON_CALL_POLICIES_HPP

#include <corvane/python/detail/result_converter.hpp>
#include <corvane/python/life_support.hpp>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace corvane::python {

// The arguments of one call as a policy sees them: borrowed references, in order (for a method,
// the instance first), without a tuple. A policy written against the argument tuple takes
// them as `PyObject* args` and still works (see detail::policy_precall); an argument tuple
// also converts to a view of its items.
class argument_view {
 public:
  argument_view(PyObject* const* items, std::size_t size) noexcept : items_(items), size_(size) {}
  argument_view(PyObject* tuple) noexcept  // NOLINT: a tuple is a view of its items
      : items_(&PyTuple_GET_ITEM(tuple, 0)),
        size_(static_cast<std::size_t>(PyTuple_GET_SIZE(tuple))) {}

  std::size_t size() const noexcept { return size_; }
  PyObject* operator[](std::size_t i) const noexcept { return items_[i]; }
  PyObject* const* begin() const noexcept { return items_; }
  PyObject* const* end() const noexcept { return items_ + size_; }

 private:
  PyObject* const* items_;
  std::size_t size_;
};

namespace detail {

// Every policy from it, so that extras can tell a policy from a keyword or a docstring.
struct call_policy_tag {};

template <class T>
struct is_call_policy : std::is_base_of<call_policy_tag, std::decay_t<T>> {};

// Argument `n` (from 1) of the call, or the result for 0; null with IndexError when there is
// no such argument.
inline PyObject* argument_or_result(argument_view args, PyObject* result, std::size_t n) {
  if (n == 0) return result;
  if (n > args.size()) {
    PyErr_SetString(PyExc_IndexError,
                    "Corvane.Python: argument index of a call policy out of range");
    return nullptr;
  }
  return args[n - 1];
}

inline bool keep_alive(argument_view args, PyObject* result, std::size_t custodian,
                       std::size_t ward) {
  PyObject* const nurse = argument_or_result(args, result, custodian);
  PyObject* const patient = nurse != nullptr ? argument_or_result(args, result, ward) : nullptr;
  return patient != nullptr && objects::make_nurse_and_patient(nurse, patient) != nullptr;
}

}  // namespace detail

struct default_call_policies : detail::call_policy_tag {
  static constexpr bool releases_gil = false;

  // Before the call, with the converted arguments: false (with the Python error set) fails it.
  static bool precall(argument_view /*args*/) { return true; }
  // After the call, with its converted result (a new reference, or null when it failed): the
  // result to return, or null with the Python error set.
  static PyObject* postcall(argument_view /*args*/, PyObject* result) { return result; }

  template <class R>
  using result_converter = detail::result_converter<R>;
};

namespace detail {

// The arguments packed into a new tuple, for a policy that takes the tuple; throws
// error_already_set when it cannot be made.
inline handle<> argument_tuple(argument_view args) {
  handle<> tuple(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
  for (std::size_t i = 0; i < args.size(); ++i) {
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), Py_NewRef(args[i]));
  }
  return tuple;
}

template <class Policy, class = void>
struct precall_takes_view : std::false_type {};
template <class Policy>
struct precall_takes_view<Policy, decltype(void(Policy::precall(std::declval<argument_view>())))>
    : std::true_type {};

template <class Policy, class = void>
struct postcall_takes_view : std::false_type {};
template <class Policy>
struct postcall_takes_view<Policy, decltype(void(Policy::postcall(std::declval<argument_view>(),
                                                                  std::declval<PyObject*>())))>
    : std::true_type {};

// Policy's precall and postcall with the call's arguments. A policy written against the
// argument tuple (`static bool precall(PyObject* args)`) hides the view-taking ones it
// derives: it is given a tuple made for it.
template <class Policy>
bool policy_precall(argument_view args) {
  if constexpr (precall_takes_view<Policy>::value) {
    return Policy::precall(args);
  } else {
    return Policy::precall(argument_tuple(args).get());
  }
}

template <class Policy>
PyObject* policy_postcall(argument_view args, PyObject* result) {
  if constexpr (postcall_takes_view<Policy>::value) {
    return Policy::postcall(args, result);
  } else {
    handle<> tuple;
    try {
      tuple = argument_tuple(args);
    } catch (...) {
      Py_XDECREF(result);  // the result is the postcall's to give back or release
      throw;
    }
    return Policy::postcall(tuple.get(), result);
  }
}

}  // namespace detail

// --- return value policies ------------------------------------------------------------------

// A returned T* or T& (an object of an exposed class) refers to an object that outlives the
// call: the instance refers to it and does not own it.
struct reference_existing_object {
  template <class R>
  using apply = detail::reference_result<R>;
};

// A returned T* is a new object that the instance takes over.
struct manage_new_object {
  template <class R>
  using apply = detail::new_object_result<R>;
};

// A returned T const& (T&) is copied into a new instance.
struct copy_const_reference {
  template <class R>
  using apply = detail::copy_result<R, true>;
};
struct copy_non_const_reference {
  template <class R>
  using apply = detail::copy_result<R, false>;
};

// A result of any kind is converted by value.
struct return_by_value {
  template <class R>
  using apply = detail::value_result<R>;
};

template <class ResultPolicy, class Base = default_call_policies>
struct return_value_policy : Base {
  template <class R>
  using result_converter = typename ResultPolicy::template apply<R>;
};

// --- life support ------------------------------------------------------------------------

template <std::size_t Custodian, std::size_t Ward, class Base = default_call_policies>
struct with_custodian_and_ward : Base {
  static_assert(Custodian != 0 && Ward != 0 && Custodian != Ward,
                "with_custodian_and_ward ties two different arguments; the result is "
                "with_custodian_and_ward_postcall's");
  static bool precall(argument_view args) {
    return detail::policy_precall<Base>(args) && detail::keep_alive(args, nullptr, Custodian, Ward);
  }
};

template <std::size_t Custodian, std::size_t Ward, class Base = default_call_policies>
struct with_custodian_and_ward_postcall : Base {
  static_assert(Custodian != Ward, "a custodian keeps another object alive");
  static PyObject* postcall(argument_view args, PyObject* result) {
    result = detail::policy_postcall<Base>(args, result);
    if (result == nullptr) return nullptr;
    if (!detail::keep_alive(args, result, Custodian, Ward)) {
      Py_DECREF(result);
      return nullptr;
    }
    return result;
  }
};

template <std::size_t Owner = 1, class Base = default_call_policies>
struct return_internal_reference : with_custodian_and_ward_postcall<0, Owner, Base> {
  static_assert(Owner != 0, "the result refers into an argument");
  template <class R>
  using result_converter = detail::reference_result<R>;
};

// --- the interpreter lock -------------------------------------------------------------------

// The C++ function runs without the interpreter lock, so that other Python threads run
// meanwhile; the arguments are converted before and the result after, with the lock held. It
// takes no Python object, and by value only types whose copies and destruction touch none
// (safe_without_gil, in gil.hpp): its by-value parameters are made and destroyed unlocked.
template <class Base = default_call_policies>
struct release_gil_policy : Base {
  static constexpr bool releases_gil = true;
};
using release_gil = release_gil_policy<>;

}  // namespace corvane::python

#endif
