// expect: arg(...) keywords name the parameters in order from the first one
// expect: keywords_given<1>
// expect: parameters_after_self<2>
// A method of two parameters after the instance with one keyword.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct meter {
  double ratio(double numerator, double denominator) const { return numerator / denominator; }
};

CORVANE_PYTHON_MODULE(keywords_short_method) {
  py::class_<meter>("meter").def("ratio", &meter::ratio, py::arg("numerator"));
}
