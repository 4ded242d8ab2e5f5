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

namespace corvane::python {

namespace detail {

// Every policy derives from it, so that extras can tell a policy from a keyword or a docstring.
struct call_policy_tag {};

template <class T>
struct is_call_policy : std::is_base_of<call_policy_tag, std::decay_t<T>> {};

// Argument `n` (from 1) of the call, or the result for 0; null with IndexError when there is
// no such argument.
inline PyObject* argument_or_result(PyObject* args, PyObject* result, std::size_t n) {
  if (n == 0) return result;
  if (n > static_cast<std::size_t>(PyTuple_GET_SIZE(args))) {
    PyErr_SetString(PyExc_IndexError,
                    "Corvane.Python: argument index of a call policy out of range");
    return nullptr;
  }
  return PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(n - 1));
}

inline bool keep_alive(PyObject* args, PyObject* result, std::size_t custodian, std::size_t ward) {
  PyObject* const nurse = argument_or_result(args, result, custodian);
  PyObject* const patient = nurse != nullptr ? argument_or_result(args, result, ward) : nullptr;
  return patient != nullptr && objects::make_nurse_and_patient(nurse, patient) != nullptr;
}

}  // namespace detail

struct default_call_policies : detail::call_policy_tag {
  static constexpr bool releases_gil = false;

  // Before the call, with the converted arguments: false (with the Python error set) fails it.
  static bool precall(PyObject* /*args*/) { return true; }
  // After the call, with its converted result (a new reference, or null when it failed): the
  // result to return, or null with the Python error set.
  static PyObject* postcall(PyObject* /*args*/, PyObject* result) { return result; }

  template <class R>
  using result_converter = detail::result_converter<R>;
};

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
  static bool precall(PyObject* args) {
    return Base::precall(args) && detail::keep_alive(args, nullptr, Custodian, Ward);
  }
};

template <std::size_t Custodian, std::size_t Ward, class Base = default_call_policies>
struct with_custodian_and_ward_postcall : Base {
  static_assert(Custodian != Ward, "a custodian keeps another object alive");
  static PyObject* postcall(PyObject* args, PyObject* result) {
    result = Base::postcall(args, result);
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
