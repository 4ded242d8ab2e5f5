// expect: a returned non-const reference to an object of an exposed class needs a call policy
// A method returning a non-const reference into its object, bound without a call policy.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct part {};
struct machine {
  part& get_part() { return p; }
  part p;
};

CORVANE_PYTHON_MODULE(reference_result) {
  py::class_<part>("part");
  py::class_<machine>("machine").def("get_part", &machine::get_part);
}
