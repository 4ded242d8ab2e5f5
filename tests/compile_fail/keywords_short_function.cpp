// expect: arg(...) keywords name the parameters in order from the first one
// expect: keywords_given<1>
// expect: parameters<2>
// One keyword for a function of two parameters: the list would name the last one, so that
// ratio(1, numerator=4) divided 1 by 4.
#include <corvane/python.hpp>

namespace py = corvane::python;

double ratio(double numerator, double denominator) { return numerator / denominator; }

CORVANE_PYTHON_MODULE(keywords_short_function) { py::def("ratio", &ratio, py::arg("numerator")); }
