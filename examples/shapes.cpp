// Exposing C++ classes with class_: an abstract base, derived classes held by value and
// through std::shared_ptr, constructors with keywords, methods, data members, properties,
// operators, functions taking and returning shapes, and pickling; and an enumeration with enum_.
#include <corvane/python.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace py = corvane::python;
using py::arg;

namespace shapes {

struct Shape {
  // Needed because shapes are destroyed through a base pointer: unit_square() returns a Rectangle
  // as std::unique_ptr<Shape>.
  virtual ~Shape() = default;
  virtual double area() const = 0;
  virtual std::string name() const = 0;
};

struct Circle : Shape {
  explicit Circle(double r = 1.0) : r(r) {}
  double area() const override { return M_PI * r * r; }
  std::string name() const override { return "circle"; }
  void scale(double by) { r *= by; }
  double diameter() const { return 2 * r; }
  // Only the radius is stored, so area() and diameter() follow at once: a diameter of 3 sets r to
  // 1.5.
  void set_diameter(double d) { r = d / 2; }
  double r;
};

// Adds the radii, not the areas: circles with r = 1 and r = 2 give r = 3, whose area is 9 pi
// rather than 5 pi.
Circle operator+(Circle const& a, Circle const& b) { return Circle(a.r + b.r); }
// Exact comparison of doubles, with no tolerance: radii that differ only by rounding compare
// unequal.
bool operator==(Circle const& a, Circle const& b) { return a.r == b.r; }
std::ostream& operator<<(std::ostream& os, Circle const& c) {
  return os << "Circle(r=" << c.r << ")";
}

struct Rectangle : Shape {
  Rectangle(double width, double height) : width(width), height(height) {}
  double area() const override { return width * height; }
  std::string name() const override { return "rectangle"; }
  double width, height;
};

// How a picture's shapes are painted.
enum class Fill : std::uint8_t { outline, solid, hatched };

// A picture keeps its shapes: they stay alive as long as it does, in C++ and in Python.
struct Picture {
  // total_area() and largest() dereference every stored pointer, so a null one must not be added.
  // The same shape added twice is counted twice.
  void add(std::shared_ptr<Shape> shape) { shapes.push_back(std::move(shape)); }
  double total_area() const {
    double total = 0;
    for (auto const& s : shapes) total += s->area();
    return total;
  }
  std::shared_ptr<Shape> largest() const {
    std::shared_ptr<Shape> best;
    for (auto const& s : shapes) {
      // The test of best takes the first shape and keeps the null pointer from being dereferenced.
      // The strict comparison leaves the earliest shape in place on a tie; with no shapes the
      // result stays null.
      if (!best || s->area() > best->area()) best = s;
    }
    return best;
  }
  std::vector<std::shared_ptr<Shape>> shapes;
  // ink() does not read this; it goes by the fill passed to it.
  Fill fill = Fill::outline;
};

// The ink a picture needs, for its area and its fill.
double ink(Picture const& picture, Fill fill) {
  // Indexed by the value of Fill, so the entries must keep the order of its enumerators: outline
  // 0.1, solid 1.0, hatched 0.5. A total area of 4 painted hatched needs 4 * 0.5 = 2 of ink.
  double const share[] = {0.1, 1.0, 0.5};
  return picture.total_area() * share[static_cast<int>(fill)];
}

std::unique_ptr<Shape> unit_square() { return std::make_unique<Rectangle>(1.0, 1.0); }

struct rectangle_pickling {
  // The tuple must match the constructor's parameters in number and order, width first, since a
  // swap would still be accepted and would turn a 2 x 3 rectangle into a 3 x 2 one.
  static py::object getinitargs(Rectangle const& r) { return py::make_tuple(r.width, r.height); }
};

}  // namespace shapes

CORVANE_PYTHON_MODULE(shapes) {
  using namespace shapes;

  py::class_<Shape, py::noncopyable>("Shape", "Something with an area.", py::no_init)
      .def("area", &Shape::area, "The area.")
      .def("name", &Shape::name);

  py::class_<Circle, py::bases<Shape>, std::shared_ptr<Circle>>("Circle", "A circle.",
                                                                py::init<double>(arg("r") = 1.0))
      .def("scale", &Circle::scale, arg("by"), "Multiplies the radius.")
      .def_readwrite("r", &Circle::r, "The radius.")
      .add_property("diameter", &Circle::diameter, &Circle::set_diameter, "Twice the radius.")
      .def(py::self + py::self)
      .def(py::self == py::self)
      .def(py::self_ns::repr(py::self));

  py::class_<Rectangle, py::bases<Shape>>("Rectangle",
                                          py::init<double, double>(arg("width"), arg("height")))
      .def_readwrite("width", &Rectangle::width)
      .def_readwrite("height", &Rectangle::height)
      .def_pickle(rectangle_pickling());

  py::enum_<Fill>("Fill", "How a picture's shapes are painted.")
      .value("outline", Fill::outline)
      .value("solid", Fill::solid)
      .value("hatched", Fill::hatched)
      .export_values();

  py::class_<Picture>("Picture", "Shapes, kept together.")
      .def("add", &Picture::add, arg("shape"))
      .def_readwrite("fill", &Picture::fill, "How its shapes are painted.")
      .def("total_area", &Picture::total_area)
      .def("largest", &Picture::largest, "The shape with the largest area, or None.");

  py::def("unit_square", &unit_square, "A new 1 x 1 rectangle.");
  // The default is solid whatever the picture's own fill is, so a caller who wants that one passes
  // picture.fill.
  py::def("ink", &ink, arg("picture"), arg("fill") = Fill::solid, "The ink a picture needs.");
}
