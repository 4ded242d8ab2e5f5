// Compile-time signatures: the parameter list of any C++ callable (function pointers, member
// function pointers, lambdas and other callable objects) and the static signature_entry
// arrays built from it, once per signature.
#ifndef CORVANE_PYTHON_DETAIL_CALLABLE_SIGNATURE_HPP
#define CORVANE_PYTHON_DETAIL_CALLABLE_SIGNATURE_HPP

#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/detail/result_converter.hpp>
#include <corvane/python/function.hpp>
#include <corvane/python/type_id.hpp>

#include <type_traits>

namespace corvane::python::detail {

template <class... T>
struct type_list {
  static constexpr unsigned size = sizeof...(T);
};

// callable_traits<F>::signature is type_list<R, A...>: the result, then the parameters as
// Python passes them (a member function's object first).
template <class F, class Enable = void>
struct callable_traits;

template <class R, class... A>
struct callable_traits<R (*)(A...)> {
  using signature = type_list<R, A...>;
};
template <class R, class... A>
struct callable_traits<R (*)(A...) noexcept> : callable_traits<R (*)(A...)> {};
template <class R, class... A>
struct callable_traits<R(A...)> : callable_traits<R (*)(A...)> {};

#define CORVANE_PYTHON_MEMBER_TRAITS(qualifiers, self)         \
  template <class R, class C, class... A>                      \
  struct callable_traits<R (C::*)(A...) qualifiers> {          \
    using signature = type_list<R, self, A...>;                \
  };                                                           \
  template <class R, class C, class... A>                      \
  struct callable_traits<R (C::*)(A...) qualifiers noexcept> { \
    using signature = type_list<R, self, A...>;                \
  };
CORVANE_PYTHON_MEMBER_TRAITS(, C&)
CORVANE_PYTHON_MEMBER_TRAITS(const, C const&)
CORVANE_PYTHON_MEMBER_TRAITS(&, C&)
CORVANE_PYTHON_MEMBER_TRAITS(const&, C const&)
#undef CORVANE_PYTHON_MEMBER_TRAITS

// A callable object answers with the signature of its call operator, without the object.
template <class Sig>
struct drop_object;
template <class R, class C, class... A>
struct drop_object<type_list<R, C, A...>> {
  using type = type_list<R, A...>;
};

template <class F>
struct callable_traits<F, std::void_t<decltype(&F::operator())>> {
  using signature =
      typename drop_object<typename callable_traits<decltype(&F::operator())>::signature>::type;
};

template <class F>
using signature_of = typename callable_traits<std::decay_t<F>>::signature;

// The readable name of a parameter or result type, without const, volatile and reference.
template <class T>
inline char const* type_name() {
  using bare = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_void<bare>::value) {
    return "void";
  } else if constexpr (signature_type_name<bare>::exists) {
    return signature_type_name<bare>::get();
  } else {
    return type_id<bare>().name();
  }
}

template <class T>
inline signature_entry parameter_entry() {
  using converter_type = converter::arg_from_python<T>;
  return signature_entry{type_name<typename named_parameter<T>::type>(),
                         &converter_type::get_pytype, converter_type::is_lvalue};
}

template <class R, class Converter>
inline signature_entry result_entry() {
  return signature_entry{type_name<R>(), &Converter::get_pytype, false};
}

// Converter is what converts the result: result_converter<R>, or a call policy's choice.
template <class Sig, class Converter = void>
struct signature_elements;

template <class R, class... A, class Converter>
struct signature_elements<type_list<R, A...>, Converter> {
  using converter_type =
      std::conditional_t<std::is_void<Converter>::value, result_converter<R>, Converter>;
  // Entry 0 is the result as converted to Python; the array ends with a null name.
  static signature_entry const* get() {
    static signature_entry const elements[] = {result_entry<R, converter_type>(),
                                               parameter_entry<A>()...,
                                               signature_entry{nullptr, nullptr, false}};
    return elements;
  }
  static signature_info info() {
    signature_entry const* elements = get();
    return signature_info{elements, elements};
  }
};

}  // namespace corvane::python::detail

#endif
