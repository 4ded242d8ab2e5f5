// expect: a result is converted to Python as a copy
// A noncopyable class returned by value.
#include <corvane/python.hpp>

#include <mutex>

namespace py = corvane::python;

struct locked {
  std::mutex m;
};
locked make_lock();

CORVANE_PYTHON_MODULE(noncopyable_result) {
  py::class_<locked, py::noncopyable>("locked");
  py::def("make_lock", &make_lock);
}
