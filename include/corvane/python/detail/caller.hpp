// Callers: the code generated per C++ signature that converts the arguments (an array, or the
// items of an argument tuple), calls the C++ callable and converts its result, and the three
// py_function_impl_base kinds that wrap them for function objects.
#ifndef CORVANE_PYTHON_DETAIL_CALLER_HPP
#define CORVANE_PYTHON_DETAIL_CALLER_HPP

#include <corvane/python/call_policies.hpp>
#include <corvane/python/detail/callable_signature.hpp>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane::python {
namespace detail {

template <class F, class Sig, class Policies = default_call_policies>
struct caller;

// A Python object that a function touches while it runs without the interpreter lock would
// be counted or freed unsafely.
template <class T>
struct holds_python_object
    : std::integral_constant<
          bool, api::is_object_like<std::remove_cv_t<std::remove_reference_t<T>>>::value ||
                    std::is_same<std::remove_cv_t<std::remove_reference_t<T>>, handle<>>::value ||
                    std::is_same<std::remove_cv_t<std::remove_reference_t<T>>, PyObject*>::value> {
};

// A by-value parameter of a function that runs without the interpreter lock is made from its
// converted argument and destroyed around the call expression, which is all inside the unlocked
// stretch; only a type whose copies and destruction touch no Python object can be taken so. A
// reference binds to the converted argument, which is made before the lock is let go and
// destroyed after it is taken again. Instantiated for each parameter, so that the compiler's
// note names the type it refuses.
template <class Parameter>
struct unlocked_parameter {
  static_assert(std::is_reference<Parameter>::value || holds_python_object<Parameter>::value ||
                    safe_without_gil<std::remove_cv_t<Parameter>>::value,
                "a function that runs without the interpreter lock (release_gil) would copy and "
                "destroy this by-value parameter without the lock: take it by const reference, or, "
                "when its copies and destruction touch no Python object, declare it with "
                "corvane::python::safe_without_gil");
  static constexpr bool value = true;
};

template <bool ReleasesGil, class... A>
struct unlocked_parameters : std::true_type {};
template <class... A>
struct unlocked_parameters<true, A...>
    : std::integral_constant<bool, (unlocked_parameter<A>::value && ... && true)> {};

// One argument for a parameter's converter: the object, and whether the converter may convert
// it (false for a parameter marked noconvert()).
struct argument_source {
  PyObject* object;
  bool convert;
};

// Whether the converter of a parameter declared as A tells conversion from exact acceptance:
// it then has a constructor taking the convert flag beside the object.
template <class A>
struct converts_on_request : std::is_constructible<converter::arg_from_python<A>, PyObject*, bool> {
};

// The number parameters among those: what a marked one takes is told by the caller before any
// converter is made (converter::detail::fits_strictly), so that their converters are made as
// for an unmarked parameter, with the common call's code unchanged.
template <class A>
struct strict_number_parameter : converter::detail::takes_convert_flag<A> {};

// The converter of a parameter declared as A, made from an argument_source: given the convert
// flag when it takes one (but for a number's, told by the caller), which the others do without.
template <class A, bool = converts_on_request<A>::value && !strict_number_parameter<A>::value>
struct parameter_converter : converter::arg_from_python<A> {
  explicit parameter_converter(argument_source source)
      : converter::arg_from_python<A>(source.object, source.convert) {}
};
template <class A>
struct parameter_converter<A, false> : converter::arg_from_python<A> {
  explicit parameter_converter(argument_source source)
      : converter::arg_from_python<A>(source.object) {}
};

template <class F, class R, class... A, class Policies>
struct caller<F, type_list<R, A...>, Policies> {
  static_assert(!Policies::releases_gil ||
                    !(holds_python_object<R>::value || ... || holds_python_object<A>::value),
                "a function that runs without the interpreter lock (release_gil) cannot take or "
                "return Python objects");
  static_assert(unlocked_parameters<Policies::releases_gil, A...>::value);
  using signature_type = type_list<R, A...>;
  using result_converter_type = std::conditional_t<std::is_void<R>::value, void,
                                                   typename Policies::template result_converter<R>>;
  static constexpr unsigned arity = sizeof...(A);

  explicit caller(F f) : f(std::move(f)) {}

  // Whether some parameter's converter takes the convert flag: only then are the positions
  // marked noconvert() read.
  static constexpr bool reads_noconvert = (converts_on_request<A>::value || ... || false);
  // The number parameters' marks are checked before the conversions; the converters of other
  // types are given their flags.
  static constexpr bool checks_numbers = (strict_number_parameter<A>::value || ... || false);
  static constexpr bool passes_flags =
      ((converts_on_request<A>::value && !strict_number_parameter<A>::value) || ... || false);

  // Null without a Python error: these arguments do not fit. Bit i of `noconvert` set: the
  // argument at position i is to be taken without conversion.
  PyObject* operator()(PyObject* const* args, std::size_t count, std::uint64_t noconvert = 0) {
    if (count != arity) return nullptr;
    return call(args, noconvert, std::index_sequence_for<A...>());
  }
  PyObject* operator()(PyObject* args, PyObject*) {
    return (*this)(&PyTuple_GET_ITEM(args, 0), static_cast<std::size_t>(PyTuple_GET_SIZE(args)));
  }

  static signature_info signature() {
    return signature_elements<signature_type, result_converter_type>::info();
  }

  F f;

 private:
  template <std::size_t... I>
  PyObject* call(PyObject* const* args, [[maybe_unused]] std::uint64_t noconvert,
                 std::index_sequence<I...>) {
    (void)args;
    if constexpr (checks_numbers) {
      if (noconvert != 0 && !numbers_fit_strictly<I...>(args, noconvert)) return nullptr;
    }
    [[maybe_unused]] std::conditional_t<passes_flags, std::tuple<parameter_converter<A>...>,
                                        std::tuple<converter::arg_from_python<A>...>>
    converted(make_source<I>(args, noconvert)...);
    if (!(std::get<I>(converted).convertible() && ... && true)) return nullptr;
    argument_view const view(args, arity);
    if (!policy_precall<Policies>(view)) return nullptr;
    PyObject* const result = invoke_and_convert<R, result_converter_type, Policies::releases_gil>(
        f, std::get<I>(converted)()...);
    return policy_postcall<Policies>(view, result);
  }

  // Whether every number parameter marked noconvert() has an argument of its own kind. Out of
  // the call's code: only a function with marks asks.
  template <std::size_t... I>
  [[gnu::noinline]] static bool numbers_fit_strictly(PyObject* const* args,
                                                     std::uint64_t noconvert) {
    return (number_fits_strictly<A, I>(args, noconvert) && ...);
  }
  template <class P, std::size_t I>
  static bool number_fits_strictly(PyObject* const* args, std::uint64_t noconvert) {
    if constexpr (strict_number_parameter<P>::value) {
      return ((noconvert >> I) & 1) == 0 ||
             converter::detail::fits_strictly<converter::detail::remove_cvref_t<P>>(args[I]);
    } else {
      return true;
    }
  }

  // What the converter at position I is made from: the object alone, or with its flag.
  template <std::size_t I>
  static auto make_source(PyObject* const* args, [[maybe_unused]] std::uint64_t noconvert) {
    if constexpr (passes_flags) {
      return argument_source{args[I], ((noconvert >> I) & 1) == 0};
    } else {
      return args[I];
    }
  }
};

template <class Caller, class = void>
struct reads_noconvert_positions : std::false_type {};
template <class Caller>
struct reads_noconvert_positions<Caller, std::enable_if_t<Caller::reads_noconvert>>
    : std::true_type {};

template <class F, class Policies = default_call_policies>
using caller_for = caller<F, signature_of<F>, Policies>;

}  // namespace detail

namespace objects {

// Calls a caller with the positions marked noconvert() when it reads them (the generated
// callers do when some parameter's converter takes the flag), without them otherwise.
template <class Caller>
PyObject* call_caller(Caller& c, PyObject* const* args, std::size_t count,
                      [[maybe_unused]] std::uint64_t noconvert) {
  if constexpr (python::detail::reads_noconvert_positions<Caller>::value) {
    return c(args, count, noconvert);
  } else {
    return c(args, count);
  }
}

// A caller of fixed arity with its own signature.
template <class Caller>
struct caller_py_function_impl final : py_function_impl_base {
  explicit caller_py_function_impl(Caller c) : caller_(std::move(c)) {}
  PyObject* operator()(PyObject* args, PyObject*) override { return call_array_form(args); }
  PyObject* vectorcall(PyObject* const* args, std::size_t count) override {
    return caller_(args, count);
  }
  PyObject* vectorcall_marked(PyObject* const* args, std::size_t count) override {
    return call_caller(caller_, args, count, noconvert_positions_);
  }
  unsigned min_arity() const override { return Caller::arity; }
  unsigned max_arity() const override { return Caller::arity; }
  signature_info signature() const override { return Caller::signature(); }
  Caller caller_;
};

// A caller that reports the arity and signature of Sig instead of its own.
template <class Caller, class Sig>
struct signature_py_function_impl final : py_function_impl_base {
  explicit signature_py_function_impl(Caller c) : caller_(std::move(c)) {}
  PyObject* operator()(PyObject* args, PyObject*) override { return call_array_form(args); }
  PyObject* vectorcall(PyObject* const* args, std::size_t count) override {
    return caller_(args, count);
  }
  PyObject* vectorcall_marked(PyObject* const* args, std::size_t count) override {
    return call_caller(caller_, args, count, noconvert_positions_);
  }
  unsigned min_arity() const override { return Sig::size - 1; }
  unsigned max_arity() const override { return Sig::size - 1; }
  signature_info signature() const override {
    return python::detail::signature_elements<Sig>::info();
  }
  Caller caller_;
};

// A callable taking (args, keywords) directly, with an explicit arity range.
template <class Caller, class Sig>
struct full_py_function_impl final : py_function_impl_base {
  full_py_function_impl(Caller c, unsigned min_arity, unsigned max_arity)
      : caller_(std::move(c)),
        min_arity_(min_arity),
        max_arity_(max_arity > min_arity ? max_arity : min_arity) {}
  PyObject* operator()(PyObject* args, PyObject* keywords) override {
    return caller_(args, keywords);
  }
  unsigned min_arity() const override { return min_arity_; }
  unsigned max_arity() const override { return max_arity_; }
  signature_info signature() const override {
    return python::detail::signature_elements<Sig>::info();
  }
  Caller caller_;
  unsigned min_arity_;
  unsigned max_arity_;
};

}  // namespace objects
}  // namespace corvane::python

#endif
