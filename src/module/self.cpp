// The operator-definition tag object.
#include <corvane/python/self.hpp>

namespace corvane::python::self_ns {

self_t self;

}  // namespace corvane::python::self_ns
