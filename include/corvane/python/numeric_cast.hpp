// The numeric conversion errors thrown when a Python number does not fit a C++ type. The
// exception translator turns all three into OverflowError with their what() texts.
#ifndef CORVANE_PYTHON_NUMERIC_CAST_HPP
#define CORVANE_PYTHON_NUMERIC_CAST_HPP

#include <corvane/python/config.hpp>

#include <typeinfo>

namespace corvane::python::numeric {

class CORVANE_PYTHON_DECL bad_numeric_cast : public std::bad_cast {
 public:
  ~bad_numeric_cast() override;
  char const* what() const noexcept override;
};

class CORVANE_PYTHON_DECL negative_overflow : public bad_numeric_cast {
 public:
  ~negative_overflow() override;
  char const* what() const noexcept override;
};

class CORVANE_PYTHON_DECL positive_overflow : public bad_numeric_cast {
 public:
  ~positive_overflow() override;
  char const* what() const noexcept override;
};

}  // namespace corvane::python::numeric

#endif
