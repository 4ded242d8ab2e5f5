// Exposing C++ callables: make_function turns a function pointer, member function pointer,
// lambda or other callable into a function object; def binds one into the current scope with
// keywords and a docstring; raw_function passes the arguments through untouched.
//
//   py::def("add", &add, py::arg("a"), py::arg("b") = 1, "Adds two numbers.");
//   py::def("label", &label, py::trailing_args(py::arg("count") = 1));   // the last one only
//   py::def("add", &add, "a"_a, "b"_a = 1);   // with `using namespace corvane::python::literals`
#ifndef CORVANE_PYTHON_DEF_HPP
#define CORVANE_PYTHON_DEF_HPP

#include <corvane/python/call_policies.hpp>
#include <corvane/python/detail/caller.hpp>
#include <corvane/python/function.hpp>

#include <array>
#include <cstddef>
#include <memory>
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
// value that cannot be converted fails the binding it is given to. arg("x").noconvert() makes
// the parameter take only what its converter accepts without converting: an int parameter
// then refuses a NumPy integer or another object with __index__, a float parameter anything
// but float and int. The default, if any, follows: arg("x").noconvert() = 3.
class arg {
 public:
  explicit arg(char const* name) : keyword_(name) {}

  arg& noconvert(bool strict = true) noexcept {
    keyword_.noconvert = strict;
    return *this;
  }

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

// Keywords written "x"_a, for a module that opts in with
//   using namespace corvane::python::literals;
//   py::def("add", &add, "a"_a, "b"_a = 1);
namespace literals {
inline arg operator""_a(char const* name, std::size_t) { return arg(name); }
}  // namespace literals

namespace detail {

// Keywords for the last parameters of a callable only, made by trailing_args.
template <std::size_t N>
struct trailing_keywords {
  std::array<keyword, N> keywords;
};

}  // namespace detail

// Keywords that name the last parameters only, leaving the ones before them to be passed by
// position alone: for `label(std::string const& name, int count)`,
// `py::trailing_args(py::arg("count") = 1)` names `count`. A plain list of arg(...) names every
// parameter instead, from the first one on.
template <class... Args, class = std::enable_if_t<(std::is_same<Args, arg>::value && ...)>>
detail::trailing_keywords<sizeof...(Args)> trailing_args(Args const&... args) {
  static_assert(sizeof...(Args) != 0, "trailing_args(...) takes one arg(...) or more");
  return {{{args.keyword()...}}};
}

namespace detail {

template <class T>
struct is_arg : std::is_same<std::decay_t<T>, arg> {};

template <class T>
struct is_trailing_keywords : std::false_type {};
template <std::size_t N>
struct is_trailing_keywords<trailing_keywords<N>> : std::true_type {};

// How many keywords an extra brings: one for an arg, N for trailing_args of N.
template <class T>
struct keywords_in : std::integral_constant<std::size_t, is_arg<T>::value> {};
template <std::size_t N>
struct keywords_in<trailing_keywords<N>> : std::integral_constant<std::size_t, N> {};

template <class T>
struct is_keyword_extra
    : std::integral_constant<bool,
                             is_arg<T>::value || is_trailing_keywords<std::decay_t<T>>::value> {};

template <class T>
struct is_doc : std::integral_constant<bool, std::is_same<std::decay_t<T>, char const*>::value ||
                                                 std::is_same<std::decay_t<T>, char*>::value> {};

template <class T>
struct is_binding_extra
    : std::integral_constant<bool, is_keyword_extra<T>::value || is_doc<T>::value ||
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
// (for every parameter, or within trailing_args for the last ones), a docstring, and at most
// one call policy.
template <class... Extras>
struct binding_extras {
  static constexpr std::size_t keyword_count =
      (std::size_t(0) + ... + keywords_in<std::decay_t<Extras>>::value);
  // The keywords name the last parameters only (trailing_args), not every one.
  static constexpr bool trailing =
      (std::size_t(0) + ... + is_trailing_keywords<std::decay_t<Extras>>::value) != 0;
  static_assert((is_binding_extra<Extras>::value && ... && true),
                "after the callable come arg(...) keywords, a char const* docstring and a call "
                "policy");
  static_assert(!trailing || (std::size_t(0) + ... + is_keyword_extra<Extras>::value) == 1,
                "trailing_args(...) holds every keyword of a binding: put each arg(...) inside "
                "the one trailing_args(...)");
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
  template <std::size_t N>
  void take(trailing_keywords<N> const& group, std::size_t& next) {
    for (keyword const& k : group.keywords) keywords[next++] = k;
  }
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

template <class T>
struct back_reference;

// The counts a refused keyword list shows in the diagnostic: the compiler prints them as the
// template arguments of the keyword_list_check it instantiates, keywords_given<1> and
// parameters<2> for one keyword given to a function of two parameters.
template <std::size_t N>
struct keywords_given {
  static constexpr std::size_t count = N;
};
template <std::size_t N>
struct parameters {
  static constexpr std::size_t count = N;
};
template <std::size_t N>
struct parameters_after_self {
  static constexpr std::size_t count = N;
};

template <class Given, class Expected>
struct keyword_list_check {
  // The assertion sits in a function, not in the class, so that a refusal is the one message:
  // a class whose instantiation failed would be reported again where it is used.
  static void check() {
    static_assert(Given::count == Expected::count,
                  "arg(...) keywords name the parameters in order from the first one (a "
                  "method's from the one after the instance): give one for each parameter, N of "
                  "them for the parameters<N> or parameters_after_self<N> of this "
                  "instantiation, or name only the last ones with trailing_args(arg(...), ...)");
  }
};

// The class of the object a parameter refers to: T for T, T&, T const*, std::shared_ptr<T> and
// back_reference<T&>.
template <class P>
struct referred_class {
  using type = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<P>>>;
};
template <class P>
struct referred_class<P&> : referred_class<P> {};
template <class P>
struct referred_class<P const> : referred_class<P> {};
template <class U>
struct referred_class<std::shared_ptr<U>> : referred_class<U> {};
template <class U>
struct referred_class<back_reference<U&>> : referred_class<U> {};

// Whether the first parameter of Sig (type_list<R, A...>) takes the instance of class Self (or
// of a base or a derived class of it, such as a wrapper class).
template <class Self, class Sig>
struct first_is_instance : std::false_type {};
template <class Self, class R, class First, class... A>
struct first_is_instance<Self, type_list<R, First, A...>> {
  using referred = typename referred_class<First>::type;
  static constexpr bool value =
      std::is_class<referred>::value &&
      (std::is_base_of<referred, Self>::value || std::is_base_of<Self, referred>::value);
};

// Checks, at compile time, that the keywords of F's binding name every parameter, or every one
// after the instance when F is a member function or a function bound in class Self whose first
// parameter takes the instance; trailing_args names the last ones on purpose.
template <class Self, class F, class Extras>
void check_keywords() {
  using signature = signature_of<F>;
  constexpr std::size_t count = signature::size - 1;
  constexpr std::size_t given = Extras::keyword_count;
  constexpr bool has_self =
      std::is_member_function_pointer<std::decay_t<F>>::value ||
      (!std::is_void<Self>::value && first_is_instance<Self, signature>::value);
  static_assert(given <= count, "more keywords than parameters");
  if constexpr (given == 0 || given == count || Extras::trailing) {
  } else if constexpr (has_self) {
    keyword_list_check<keywords_given<given>, parameters_after_self<count - 1>>::check();
  } else {
    keyword_list_check<keywords_given<given>, parameters<count>>::check();
  }
}

// The function object for f with the keywords and the call policy among `extras` (no keyword:
// no keyword table). `owner` and `name` name it when a default could not be converted. Self is
// the class f is bound in, void outside a class.
template <class Self = void, class F, class... Extras>
object function_with(F f, binding_extras<Extras...> const& extras, object const& owner = object(),
                     char const* name = nullptr) {
  using extras_type = binding_extras<Extras...>;
  using policies = typename extras_type::policies_type;
  check_keywords<Self, F, extras_type>();
  if constexpr (extras_type::keyword_count == 0) {
    return objects::function_object(make_caller<F, policies>(std::move(f)));
  } else {
    auto const keywords = extras.keyword_range();
    check_default_values(keywords.first, keywords.second, owner, name);
    return objects::function_object(make_caller<F, policies>(std::move(f)), keywords);
  }
}

}  // namespace detail

// A function object for f, with keywords for its parameters and a call policy.
template <
    class F, class... Extras,
    class = std::enable_if_t<(
        (detail::is_keyword_extra<Extras>::value || detail::is_call_policy<Extras>::value) && ...)>>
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
