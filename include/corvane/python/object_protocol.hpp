// The Python object protocol on api::object: attribute, item and slice access, the binary and
// in-place operators and the rich comparisons. Each forwards to one C-API call and turns its
// failure into error_already_set. `/` is floor division, Python's `//`.
#ifndef CORVANE_PYTHON_OBJECT_PROTOCOL_HPP
#define CORVANE_PYTHON_OBJECT_PROTOCOL_HPP

#include <corvane/python/object_core.hpp>

#include <iosfwd>
#include <type_traits>

namespace corvane::python::api {

namespace detail {
// A C++ output stream: `stream << o` prints o (object.hpp), it is no shift of Python objects.
template <class T>
struct is_output_stream {
  template <class Char, class Traits>
  static std::true_type test(std::basic_ostream<Char, Traits> const*);
  static std::false_type test(...);
  static constexpr bool value = decltype(test(static_cast<T const*>(nullptr)))::value;
};
}  // namespace detail

CORVANE_PYTHON_DECL object getattr(object const& target, object const& key);
CORVANE_PYTHON_DECL object getattr(object const& target, char const* key);
// Falls back to `default_` only when the lookup raises AttributeError (or a subclass).
CORVANE_PYTHON_DECL object getattr(object const& target, object const& key, object const& default_);
CORVANE_PYTHON_DECL object getattr(object const& target, char const* key, object const& default_);
CORVANE_PYTHON_DECL void setattr(object const& target, object const& key, object const& value);
CORVANE_PYTHON_DECL void setattr(object const& target, char const* key, object const& value);
CORVANE_PYTHON_DECL void delattr(object const& target, object const& key);
CORVANE_PYTHON_DECL void delattr(object const& target, char const* key);

CORVANE_PYTHON_DECL object getitem(object const& target, object const& key);
CORVANE_PYTHON_DECL void setitem(object const& target, object const& key, object const& value);
CORVANE_PYTHON_DECL void delitem(object const& target, object const& key);

// A null bound stands for an open end: getslice(s, handle<>(), handle<>()) is s[:].
CORVANE_PYTHON_DECL object getslice(object const& target, handle<> const& begin,
                                    handle<> const& end);
CORVANE_PYTHON_DECL void setslice(object const& target, handle<> const& begin, handle<> const& end,
                                  object const& value);
CORVANE_PYTHON_DECL void delslice(object const& target, handle<> const& begin, handle<> const& end);

#define CORVANE_PYTHON_BINARY_OPERATOR(op)                                                   \
  CORVANE_PYTHON_DECL object operator op(object const& left, object const& right);           \
  template <class L, class R,                                                                \
            class = std::enable_if_t<is_object_like<L>::value != is_object_like<R>::value && \
                                     !detail::is_output_stream<L>::value>>                   \
  inline object operator op(L const& left, R const& right) {                                 \
    return object(left) op object(right);                                                    \
  }

CORVANE_PYTHON_BINARY_OPERATOR(+)
CORVANE_PYTHON_BINARY_OPERATOR(-)
CORVANE_PYTHON_BINARY_OPERATOR(*)
CORVANE_PYTHON_BINARY_OPERATOR(/)
CORVANE_PYTHON_BINARY_OPERATOR(%)
CORVANE_PYTHON_BINARY_OPERATOR(<<)
CORVANE_PYTHON_BINARY_OPERATOR(>>)
CORVANE_PYTHON_BINARY_OPERATOR(&)
CORVANE_PYTHON_BINARY_OPERATOR(^)
CORVANE_PYTHON_BINARY_OPERATOR(|)
// Comparisons return whatever the operands' rich comparison returns, not a C++ bool.
CORVANE_PYTHON_BINARY_OPERATOR(<)
CORVANE_PYTHON_BINARY_OPERATOR(<=)
CORVANE_PYTHON_BINARY_OPERATOR(==)
CORVANE_PYTHON_BINARY_OPERATOR(!=)
CORVANE_PYTHON_BINARY_OPERATOR(>)
CORVANE_PYTHON_BINARY_OPERATOR(>=)
#undef CORVANE_PYTHON_BINARY_OPERATOR

#define CORVANE_PYTHON_INPLACE_OPERATOR(op)                                   \
  CORVANE_PYTHON_DECL object& operator op(object& left, object const& right); \
  template <class R, class = std::enable_if_t<!is_object_like<R>::value>>     \
  inline object& operator op(object& left, R const& right) {                  \
    return left op object(right);                                             \
  }

CORVANE_PYTHON_INPLACE_OPERATOR(+=)
CORVANE_PYTHON_INPLACE_OPERATOR(-=)
CORVANE_PYTHON_INPLACE_OPERATOR(*=)
CORVANE_PYTHON_INPLACE_OPERATOR(/=)
CORVANE_PYTHON_INPLACE_OPERATOR(%=)
CORVANE_PYTHON_INPLACE_OPERATOR(<<=)
CORVANE_PYTHON_INPLACE_OPERATOR(>>=)
CORVANE_PYTHON_INPLACE_OPERATOR(&=)
CORVANE_PYTHON_INPLACE_OPERATOR(^=)
CORVANE_PYTHON_INPLACE_OPERATOR(|=)
#undef CORVANE_PYTHON_INPLACE_OPERATOR

CORVANE_PYTHON_DECL object operator-(object const& operand);
CORVANE_PYTHON_DECL object operator+(object const& operand);
CORVANE_PYTHON_DECL object operator~(object const& operand);

}  // namespace corvane::python::api

#endif
