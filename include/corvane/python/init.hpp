// Constructors of exposed classes, given to class_ (class.hpp) or its def:
//
//   py::init<double, std::string>(py::arg("r"), py::arg("name") = "", "doc")   T(double, string)
//   py::init<double, std::string>(py::trailing_args(py::arg("name") = ""))    the last one only
//   py::init(&make_circle)       a factory returning T, std::unique_ptr<T> or std::shared_ptr<T>
//   py::no_init                  no constructor: the class cannot be instantiated from Python
#ifndef CORVANE_PYTHON_INIT_HPP
#define CORVANE_PYTHON_INIT_HPP

#include <corvane/python/def.hpp>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace corvane::python {

namespace detail {

// T(A...) with the keywords and docstring of the __init__ that calls it.
template <class... A>
struct constructor_spec {
  template <class... Extras>
  explicit constructor_spec(Extras const&... given) {
    using parsed_type = binding_extras<Extras...>;
    constexpr std::size_t named = parsed_type::keyword_count;
    static_assert(named <= sizeof...(A), "more keywords than constructor parameters");
    if constexpr (named != 0 && named != sizeof...(A) && !parsed_type::trailing) {
      keyword_list_check<keywords_given<named>, parameters<sizeof...(A)>>::check();
    }
    parsed_type const parsed(given...);
    keyword_count = parsed_type::keyword_count;
    for (std::size_t i = 0; i < keyword_count; ++i) keywords[i] = parsed.keywords[i];
    doc = parsed.doc;
  }

  std::pair<keyword const*, keyword const*> keyword_range() const {
    return {keywords, keywords + keyword_count};
  }

  keyword keywords[sizeof...(A) == 0 ? 1 : sizeof...(A)];
  std::size_t keyword_count = 0;
  char const* doc = nullptr;
};

// A factory F whose result the new instance holds.
template <class F>
struct factory_spec {
  F factory;
};

template <class T>
struct is_init_extra
    : std::integral_constant<bool, is_keyword_extra<T>::value || is_doc<T>::value> {};

}  // namespace detail

// The constructor T(A...), with keywords for its parameters (all of them, or the last ones
// within trailing_args) and a docstring.
template <class... A, class... Extras,
          class = std::enable_if_t<(detail::is_init_extra<Extras>::value && ...)>>
detail::constructor_spec<A...> init(Extras const&... extras) {
  return detail::constructor_spec<A...>(extras...);
}

// A factory constructor: the instance holds what `factory` returns.
template <class F, class = std::enable_if_t<!detail::is_init_extra<std::decay_t<F>>::value>>
detail::factory_spec<std::decay_t<F>> init(F&& factory) {
  return detail::factory_spec<std::decay_t<F>>{std::forward<F>(factory)};
}

struct no_init_t {};
inline constexpr no_init_t no_init{};

}  // namespace corvane::python

#endif
