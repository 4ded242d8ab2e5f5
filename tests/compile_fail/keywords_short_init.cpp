// expect: arg(...) keywords name the parameters in order from the first one
// expect: keywords_given<1>
// expect: parameters<2>
// A constructor of two parameters with one keyword.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct fraction {
  fraction(double n, double d) : value(n / d) {}
  double value;
};

CORVANE_PYTHON_MODULE(keywords_short_init) {
  py::class_<fraction>("fraction", py::init<double, double>(py::arg("numerator")));
}
