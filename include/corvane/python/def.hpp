// Exposing C++ callables: make_function turns a function pointer, member function pointer,
// lambda or other callable into a function object; def binds one into the current scope with
// keywords and a docstring; raw_function passes the arguments through untouched.
//
//   py::def("add", &add, py::arg("a"), py::arg("b") = 1, "Adds two numbers.");
#ifndef CORVANE_PYTHON_DEF_HPP
#define CORVANE_PYTHON_DEF_HPP

#include <corvane/python/call_policies.hpp>
#include <corvane/python/detail/caller.hpp>
#include <corvane/python/function.hpp>

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace corvane::python {

namespace detail {
// The pending Python error as an exception instance, clearing it.
CORVANE_PYTHON_DECL handle<> take_pending_error();

// Raises the conversion error of the first default among [first, last) that could not be
// converted, naming the parameter and the function (`owner.name`, owner None outside a
// class; a null name for a function not bound yet).
CORVANE_PYTHON_DECL void check_default_values(keyword const* first, keyword const* last,
                                              api::object const& owner, char const* name);
}  // namespace detail

// A keyword for one parameter; arg("x") = value gives it a default, converted once now. A
// value that cannot be converted fails the binding it is given to.
class arg {
 public:
  explicit arg(char const* name) : keyword_(name) {}

  template <class T>
  arg& operator=(T const& value) {
    try {
      keyword_.default_value = handle<>(borrowed(api::detail::as_object(value).ptr()));
    } catch (error_already_set const&) {
      keyword_.default_error = detail::take_pending_error();
    }
    return *this;
  }

  detail::keyword const& keyword() const noexcept { return keyword_; }

 private:
  detail::keyword keyword_;
};

namespace detail {

template <class T>
struct is_arg : std::is_same<std::decay_t<T>, arg> {};

template <class T>
struct is_doc : std::integral_constant<bool, std::is_same<std::decay_t<T>, char const*>::value ||
                                                 std::is_same<std::decay_t<T>, char*>::value> {};

template <class T>
struct is_binding_extra : std::integral_constant<bool, is_arg<T>::value || is_doc<T>::value ||
                                                           is_call_policy<T>::value> {};

template <class... Extras>
struct first_policies {
  using type = default_call_policies;
};
template <class E, class... Extras>
struct first_policies<E, Extras...> {
  using type = std::conditional_t<is_call_policy<E>::value, std::decay_t<E>,
                                  typename first_policies<Extras...>::type>;
};

// What follows the callable in def, class_::def and make_function, in any order: keywords
// for the trailing parameters, a docstring, and at most one call policy.
template <class... Extras>
struct binding_extras {
  static constexpr std::size_t keyword_count = (std::size_t(0) + ... + is_arg<Extras>::value);
  static_assert((is_binding_extra<Extras>::value && ... && true),
                "after the callable come arg(...) keywords, a char const* docstring and a call "
                "policy");
  static_assert((std::size_t(0) + ... + is_call_policy<Extras>::value) <= 1,
                "one call policy at most: compose policies by nesting them");
  using policies_type = typename first_policies<Extras...>::type;

  explicit binding_extras(Extras const&... extras) {
    [[maybe_unused]] std::size_t next = 0;
    (take(extras, next), ...);
  }

  std::array<keyword, keyword_count == 0 ? 1 : keyword_count> keywords;
  char const* doc = nullptr;

  std::pair<keyword const*, keyword const*> keyword_range() const {
    return {keywords.data(), keywords.data() + keyword_count};
  }

 private:
  void take(arg const& a, std::size_t& next) { keywords[next++] = a.keyword(); }
  void take(char const* text, std::size_t&) { doc = text; }
  template <class Policy, class = std::enable_if_t<is_call_policy<Policy>::value>>
  void take(Policy const&, std::size_t&) {}
};

template <class F, class Policies = default_call_policies>
inline objects::py_function make_caller(F f) {
  using caller_type = caller_for<F, Policies>;
  return objects::py_function(
      new objects::caller_py_function_impl<caller_type>(caller_type(std::move(f))));
}

// The function object for f with the keywords and the call policy among `extras` (no keyword:
// no keyword table). `owner` and `name` name it when a default could not be converted.
template <class F, class... Extras>
object function_with(F f, binding_extras<Extras...> const& extras, object const& owner = object(),
                     char const* name = nullptr) {
  using extras_type = binding_extras<Extras...>;
  using policies = typename extras_type::policies_type;
  static_assert(extras_type::keyword_count <= signature_of<F>::size - 1,
                "more keywords than parameters");
  if constexpr (extras_type::keyword_count == 0) {
    return objects::function_object(make_caller<F, policies>(std::move(f)));
  } else {
    auto const keywords = extras.keyword_range();
    check_default_values(keywords.first, keywords.second, owner, name);
    return objects::function_object(make_caller<F, policies>(std::move(f)), keywords);
  }
}

}  // namespace detail

// A function object for f, with keywords for its trailing parameters and a call policy.
template <class F, class... Extras,
          class = std::enable_if_t<
              ((detail::is_arg<Extras>::value || detail::is_call_policy<Extras>::value) && ...)>>
inline object make_function(F f, Extras const&... extras) {
  return detail::function_with(std::move(f), detail::binding_extras<Extras...>(extras...));
}

// Binds f under `name` in the current scope (the module being initialised, or what a scope
// made current). A second def of the same name adds an overload, tried first.
template <class F, class... Extras,
          class = std::enable_if_t<!api::is_object_like<std::decay_t<F>>::value>>
inline void def(char const* name, F f, Extras const&... extras) {
  detail::binding_extras<Extras...> const bound(extras...);
  detail::scope_setattr_doc(name, detail::function_with(std::move(f), bound, object(), name),
                            bound.doc);
}

// Binds a function object made elsewhere (by make_function or raw_function), or any other
// value, under `name` in the current scope.
inline void def(char const* name, object const& fn, char const* doc = nullptr) {
  detail::scope_setattr_doc(name, fn, doc);
}

namespace detail {

// Gives a raw callable the argument tuple and the keyword dictionary (empty when none).
template <class F>
struct raw_dispatcher {
  using result_type = decltype(std::declval<F&>()(std::declval<object>(), std::declval<object>()));

  PyObject* operator()(PyObject* args, PyObject* keywords) {
    object positional(borrowed_ref(args));
    object named =
        keywords != nullptr ? object(borrowed_ref(keywords)) : object(new_ref(PyDict_New()));
    return invoke_and_convert<result_type>(f, positional, named);
  }

  F f;
};

// What the raw caller reports: an object result and parameters that cannot be listed.
using raw_signature = type_list<object>;

}  // namespace detail

// A function that receives (args, kwargs) as objects, accepting at least min_args positional
// and keyword arguments together.
template <class F>
inline object raw_function(F f, std::size_t min_args = 0) {
  using impl = objects::full_py_function_impl<detail::raw_dispatcher<F>, detail::raw_signature>;
  return detail::make_raw_function(
      objects::py_function(new impl(detail::raw_dispatcher<F>{std::move(f)},
                                    static_cast<unsigned>(min_args), objects::raw_arity)));
}

}  // namespace corvane::python

#endif
