// Operators of exposed classes, written with the tag `self` standing for the instance and given
// to class_::def:
//
//   .def(py::self + py::self)    .def(py::self * double())    .def(double() * py::self)
//   .def(py::self == py::self)   .def(-py::self)              .def(py::self += py::self)
//   .def(py::self_ns::str(py::self))                          .def(py::self_ns::repr(py::self))
//   .def(py::self_ns::hash(py::self))
//
// An operand other than self is named by a value of its C++ type (double(), std::string()); the
// operation is the C++ operator on the C++ objects. str and repr use the class's operator<<,
// hash std::hash<T>. A class that binds == without a hash is unhashable, as in Python.
#ifndef CORVANE_PYTHON_OPERATORS_HPP
#define CORVANE_PYTHON_OPERATORS_HPP

#include <corvane/python/self.hpp>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane::python::detail {

// An operand: the instance itself, or a value of another C++ type.
template <class T>
struct other {};

template <class T>
struct operand {
  using type = other<T>;
};
template <>
struct operand<self_ns::self_t> {
  using type = self_ns::self_t;
};

enum class operator_kind { binary, reflected, in_place, unary };

// One operator: its Python method name, its kind, and the operation on C++ objects. `Left`
// and `Right` are self_t or other<X>; unary operators have no right operand.
template <class Op, operator_kind Kind, class Left, class Right = void>
struct operator_spec {};

#define CORVANE_PYTHON_BINARY_OPERATOR(op, id, name, rname)          \
  struct op_##id {                                                   \
    static constexpr char const* method = "__" name "__";            \
    static constexpr char const* reflected_method = "__" rname "__"; \
    template <class L, class R>                                      \
    static auto apply(L const& l, R const& r) -> decltype(l op r) {  \
      return l op r;                                                 \
    }                                                                \
  };
CORVANE_PYTHON_BINARY_OPERATOR(+, add, "add", "radd")
CORVANE_PYTHON_BINARY_OPERATOR(-, sub, "sub", "rsub")
CORVANE_PYTHON_BINARY_OPERATOR(*, mul, "mul", "rmul")
CORVANE_PYTHON_BINARY_OPERATOR(/, truediv, "truediv", "rtruediv")
CORVANE_PYTHON_BINARY_OPERATOR(%, mod, "mod", "rmod")
CORVANE_PYTHON_BINARY_OPERATOR(<<, lshift, "lshift", "rlshift")
CORVANE_PYTHON_BINARY_OPERATOR(>>, rshift, "rshift", "rrshift")
CORVANE_PYTHON_BINARY_OPERATOR(&, and, "and", "rand")
CORVANE_PYTHON_BINARY_OPERATOR(^, xor, "xor", "rxor")
CORVANE_PYTHON_BINARY_OPERATOR(|, or, "or", "ror")
// A comparison with self on the right is the mirrored comparison of self: x < self is
// self > x.
CORVANE_PYTHON_BINARY_OPERATOR(==, eq, "eq", "eq")
CORVANE_PYTHON_BINARY_OPERATOR(!=, ne, "ne", "ne")
CORVANE_PYTHON_BINARY_OPERATOR(<, lt, "lt", "gt")
CORVANE_PYTHON_BINARY_OPERATOR(<=, le, "le", "ge")
CORVANE_PYTHON_BINARY_OPERATOR(>, gt, "gt", "lt")
CORVANE_PYTHON_BINARY_OPERATOR(>=, ge, "ge", "le")
#undef CORVANE_PYTHON_BINARY_OPERATOR

#define CORVANE_PYTHON_IN_PLACE_OPERATOR(op, id, name)    \
  struct op_##id {                                        \
    static constexpr char const* method = "__" name "__"; \
    template <class L, class R>                           \
    static void apply(L& l, R const& r) {                 \
      l op r;                                             \
    }                                                     \
  };
CORVANE_PYTHON_IN_PLACE_OPERATOR(+=, iadd, "iadd")
CORVANE_PYTHON_IN_PLACE_OPERATOR(-=, isub, "isub")
CORVANE_PYTHON_IN_PLACE_OPERATOR(*=, imul, "imul")
CORVANE_PYTHON_IN_PLACE_OPERATOR(/=, itruediv, "itruediv")
CORVANE_PYTHON_IN_PLACE_OPERATOR(%=, imod, "imod")
CORVANE_PYTHON_IN_PLACE_OPERATOR(<<=, ilshift, "ilshift")
CORVANE_PYTHON_IN_PLACE_OPERATOR(>>=, irshift, "irshift")
CORVANE_PYTHON_IN_PLACE_OPERATOR(&=, iand, "iand")
CORVANE_PYTHON_IN_PLACE_OPERATOR(^=, ixor, "ixor")
CORVANE_PYTHON_IN_PLACE_OPERATOR(|=, ior, "ior")
#undef CORVANE_PYTHON_IN_PLACE_OPERATOR

#define CORVANE_PYTHON_UNARY_OPERATOR(op, id, name)       \
  struct op_##id {                                        \
    static constexpr char const* method = "__" name "__"; \
    template <class T>                                    \
    static auto apply(T const& x) -> decltype(op x) {     \
      return op x;                                        \
    }                                                     \
  };
CORVANE_PYTHON_UNARY_OPERATOR(-, neg, "neg")
CORVANE_PYTHON_UNARY_OPERATOR(+, pos, "pos")
CORVANE_PYTHON_UNARY_OPERATOR(~, invert, "invert")
#undef CORVANE_PYTHON_UNARY_OPERATOR

// The text of x as its operator<< writes it. The stream type is a template parameter, so that
// only a module that binds str or repr needs <sstream> (an incomplete std::basic_ostringstream
// here means: include <sstream>).
template <class T, class Stream = std::basic_ostringstream<char>>
std::string stream_text(T const& x) {
  Stream stream;
  stream << x;
  return stream.str();
}

struct op_str {
  static constexpr char const* method = "__str__";
  template <class T>
  static std::string apply(T const& x) {
    return stream_text(x);
  }
};
struct op_repr {
  static constexpr char const* method = "__repr__";
  template <class T>
  static std::string apply(T const& x) {
    return stream_text(x);
  }
};

// The hash of the C++ object by std::hash<T>, which the class specialises.
struct op_hash {
  static constexpr char const* method = "__hash__";
  template <class T, class Hash = std::hash<T>>
  static std::size_t apply(T const& x) {
    return Hash()(x);
  }
};

}  // namespace corvane::python::detail

namespace corvane::python::self_ns {

#define CORVANE_PYTHON_SELF_BINARY(op, id)                                                        \
  inline detail::operator_spec<detail::op_##id, detail::operator_kind::binary, self_t, self_t>    \
  operator op(self_t, self_t) {                                                                   \
    return {};                                                                                    \
  }                                                                                               \
  template <class R, class = std::enable_if_t<!std::is_same<R, self_t>::value>>                   \
  detail::operator_spec<detail::op_##id, detail::operator_kind::binary, self_t, detail::other<R>> \
  operator op(self_t, R const&) {                                                                 \
    return {};                                                                                    \
  }                                                                                               \
  template <class L, class = std::enable_if_t<!std::is_same<L, self_t>::value>>                   \
  detail::operator_spec<detail::op_##id, detail::operator_kind::reflected, detail::other<L>,      \
                        self_t>                                                                   \
  operator op(L const&, self_t) {                                                                 \
    return {};                                                                                    \
  }
CORVANE_PYTHON_SELF_BINARY(+, add)
CORVANE_PYTHON_SELF_BINARY(-, sub)
CORVANE_PYTHON_SELF_BINARY(*, mul)
CORVANE_PYTHON_SELF_BINARY(/, truediv)
CORVANE_PYTHON_SELF_BINARY(%, mod)
CORVANE_PYTHON_SELF_BINARY(<<, lshift)
CORVANE_PYTHON_SELF_BINARY(>>, rshift)
CORVANE_PYTHON_SELF_BINARY(&, and)
CORVANE_PYTHON_SELF_BINARY(^, xor)
CORVANE_PYTHON_SELF_BINARY(|, or)
CORVANE_PYTHON_SELF_BINARY(==, eq)
CORVANE_PYTHON_SELF_BINARY(!=, ne)
CORVANE_PYTHON_SELF_BINARY(<, lt)
CORVANE_PYTHON_SELF_BINARY(<=, le)
CORVANE_PYTHON_SELF_BINARY(>, gt)
CORVANE_PYTHON_SELF_BINARY(>=, ge)
#undef CORVANE_PYTHON_SELF_BINARY

#define CORVANE_PYTHON_SELF_IN_PLACE(op, id)                                      \
  template <class R>                                                              \
  detail::operator_spec<detail::op_##id, detail::operator_kind::in_place, self_t, \
                        typename detail::operand<R>::type>                        \
  operator op(self_t, R const&) {                                                 \
    return {};                                                                    \
  }
CORVANE_PYTHON_SELF_IN_PLACE(+=, iadd)
CORVANE_PYTHON_SELF_IN_PLACE(-=, isub)
CORVANE_PYTHON_SELF_IN_PLACE(*=, imul)
CORVANE_PYTHON_SELF_IN_PLACE(/=, itruediv)
CORVANE_PYTHON_SELF_IN_PLACE(%=, imod)
CORVANE_PYTHON_SELF_IN_PLACE(<<=, ilshift)
CORVANE_PYTHON_SELF_IN_PLACE(>>=, irshift)
CORVANE_PYTHON_SELF_IN_PLACE(&=, iand)
CORVANE_PYTHON_SELF_IN_PLACE(^=, ixor)
CORVANE_PYTHON_SELF_IN_PLACE(|=, ior)
#undef CORVANE_PYTHON_SELF_IN_PLACE

#define CORVANE_PYTHON_SELF_UNARY(op, id)                                                          \
  inline detail::operator_spec<detail::op_##id, detail::operator_kind::unary, self_t> operator op( \
      self_t) {                                                                                    \
    return {};                                                                                     \
  }
CORVANE_PYTHON_SELF_UNARY(-, neg)
CORVANE_PYTHON_SELF_UNARY(+, pos)
CORVANE_PYTHON_SELF_UNARY(~, invert)
#undef CORVANE_PYTHON_SELF_UNARY

// str(self) and repr(self): the text the class's operator<< writes.
inline detail::operator_spec<detail::op_str, detail::operator_kind::unary, self_t> str(self_t) {
  return {};
}
inline detail::operator_spec<detail::op_repr, detail::operator_kind::unary, self_t> repr(self_t) {
  return {};
}

// hash(self): std::hash<T> of the object. A class that binds == is unhashable without it (or
// another __hash__), as a Python class that defines __eq__ alone is.
inline detail::operator_spec<detail::op_hash, detail::operator_kind::unary, self_t> hash(self_t) {
  return {};
}

}  // namespace corvane::python::self_ns

#endif
