// Bindings for test_construction.py: exposed classes called from Python, so that every way of
// calling a class (positional and keyword arguments, many of them, an argument tuple, a failing
// or refused constructor, a class that cannot be constructed, an __init__ that returns a value)
// can be compared with what type.__call__ itself does; the storage marker of an instance,
// whether a class has a vectorcall entry, and a function that makes one object keep another
// alive.
#include <corvane/python.hpp>

#include <stdexcept>

namespace py = corvane::python;
using py::arg;

namespace {

struct point {
  point() = default;
  point(double x_, double y_) : x(x_), y(y_) {}
  double x = 0.0, y = 0.0;
};

// Ten parameters: more than a call keeps on the stack.
struct wide {
  wide(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j)
      : sum(a + b + c + d + e + f + g + h + i + j) {}
  int sum;
};

struct fragile {
  explicit fragile(int v) : value(v) {
    if (v < 0) throw std::invalid_argument("a fragile value is never negative");
  }
  int value;
};

struct sealed {
  int value = 0;
};

struct odd {};

struct rebound {
  explicit rebound(int v) : value(v) {}
  int value;
};

}  // namespace

CORVANE_PYTHON_MODULE(construction) {
  py::class_<point>("Point", py::init<double, double>(arg("x"), arg("y") = 0.0))
      .def(py::init<>())
      .def_readonly("x", &point::x)
      .def_readonly("y", &point::y);
  py::class_<wide>("Wide", py::init<int, int, int, int, int, int, int, int, int, int>())
      .def_readonly("sum", &wide::sum);
  py::class_<fragile>("Fragile", py::init<int>()).def_readonly("value", &fragile::value);
  py::class_<sealed>("Sealed", py::no_init).def_readonly("value", &sealed::value);
  // The overload added last is tried first: an __init__ of the library that returns a value.
  py::class_<odd>("Odd").def("__init__", [](py::object) { return 7; });

  // Its "__init__" is rebound by a finaliser while a call allocates an instance.
  py::class_<rebound>("Rebound", py::init<int>()).def_readonly("value", &rebound::value);

  py::def("storage_marker", [](py::object o) { return Py_SIZE(o.ptr()); });
  py::def("has_vectorcall", [](py::object cls) {
    return PyType_Check(cls.ptr()) &&
           reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_vectorcall != nullptr;
  });
  py::def(
      "keep", [](py::object, py::object) {}, py::with_custodian_and_ward<1, 2>());
}
