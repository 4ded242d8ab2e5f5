// expect: an Eigen matrix parameter the function changes is an Eigen::Ref<M>
// A function that changes an Eigen matrix through a non-const reference: the matrix would be a
// copy of the argument's elements, so the change would never be seen.
#include <corvane/python.hpp>
#include <corvane/python/eigen.hpp>

namespace py = corvane::python;

void scale(Eigen::MatrixXd& m) { m *= 2; }

CORVANE_PYTHON_MODULE(eigen_reference_parameter) { py::def("scale", &scale); }
