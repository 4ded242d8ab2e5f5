// expect: arg(...) keywords name the parameters in order from the first one
// expect: keywords_given<1>
// expect: parameters<2>
// A function bound in a class whose first parameter is not the instance (a static method to
// be) has no instance to leave out: one keyword for its two parameters is refused.
#include <corvane/python.hpp>

namespace py = corvane::python;

struct meter {
  static double ratio(double numerator, double denominator) { return numerator / denominator; }
};

CORVANE_PYTHON_MODULE(keywords_short_static) {
  py::class_<meter>("meter")
      .def("ratio", &meter::ratio, py::arg("numerator"))
      .staticmethod("ratio");
}
