// The operator-definition tag object.
#include <corvane/python/self.hpp>

namespace corvane {
namespace python {
namespace self_ns {

self_t self;

}  // namespace self_ns
}  // namespace python
}  // namespace corvane
