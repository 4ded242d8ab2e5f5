// The tag `self` that stands for the instance in operator definitions of exposed classes.
#ifndef CORVANE_PYTHON_SELF_HPP
#define CORVANE_PYTHON_SELF_HPP

#include <corvane/python/config.hpp>

namespace corvane::python {
namespace self_ns {

struct self_t {};
CORVANE_PYTHON_DECL extern self_t self;

}  // namespace self_ns

using self_ns::self;

}  // namespace corvane::python

#endif
