// The numeric conversion errors and their fixed messages.
#include <corvane/python/numeric_cast.hpp>

namespace corvane::python::numeric {

bad_numeric_cast::~bad_numeric_cast() = default;
// The text is a string literal, so nothing is allocated here and the pointer outlives the
// exception. The fixed table in errors.cpp passes it on as the message of a Python OverflowError.
char const* bad_numeric_cast::what() const noexcept { return "bad numeric conversion: overflow"; }

negative_overflow::~negative_overflow() = default;
char const* negative_overflow::what() const noexcept {
  return "bad numeric conversion: negative overflow";
}

positive_overflow::~positive_overflow() = default;
char const* positive_overflow::what() const noexcept {
  return "bad numeric conversion: positive overflow";
}

}  // namespace corvane::python::numeric
