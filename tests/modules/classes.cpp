// Bindings for test_classes.py: C++ classes exposed with class_ — constructors, methods, data,
// properties, operators, holders by value and through smart pointers, inheritance with pointer
// adjustment, results and parameters of every ownership kind, pickling, and the errors of
// class construction.
#include <corvane/python.hpp>

#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace py = corvane::python;
using py::arg;

namespace geometry {

// Counts the C++ objects alive, so tests see each destroyed exactly once.
int alive = 0;

// Both constructors count and the one virtual destructor uncounts, so derived objects are counted
// through this base, copies included. The virtual destructor is also what lets a
// std::unique_ptr<Shape> delete a Circle correctly.
struct Shape {
  Shape() { ++alive; }
  Shape(Shape const& other) : id(other.id) { ++alive; }
  virtual ~Shape() { --alive; }
  virtual double area() const = 0;
  virtual std::string kind() const { return "shape"; }
  int id = 7;
};

struct Circle : Shape {
  Circle() : r(1.0) {}
  explicit Circle(double r) : r(r) {}
  // The factor is 3.0, not pi, so small whole radii give exact results: r = 2 gives 12.0.
  double area() const override { return 3.0 * r * r; }
  std::string kind() const override { return "circle"; }
  void scale(double by) { r *= by; }
  double diameter() const { return 2 * r; }
  void set_diameter(double d) { r = d / 2; }
  static Circle unit() { return Circle(1.0); }
  double r;
};

// Independent of the Circles that exist: no constructor touches it, only the setter of the static
// property "count".
int circle_count = 3;

Circle operator+(Circle const& a, Circle const& b) { return Circle(a.r + b.r); }
bool operator==(Circle const& a, Circle const& b) { return a.r == b.r; }
bool operator<(Circle const& a, Circle const& b) { return a.r < b.r; }
// Circle(double) is explicit, so a double on the left never becomes a Circle; this overload is
// what `double() < py::self` needs.
bool operator<(double a, Circle const& b) { return a < b.r; }
Circle operator*(Circle const& a, double k) { return Circle(a.r * k); }
Circle operator*(double k, Circle const& a) { return Circle(a.r * k); }
Circle operator-(Circle const& a) { return Circle(-a.r); }
Circle& operator+=(Circle& a, Circle const& b) {
  a.r += b.r;
  return a;
}
Circle& operator*=(Circle& a, double k) {
  a.r *= k;
  return a;
}
std::ostream& operator<<(std::ostream& os, Circle const& c) {
  return os << "Circle(" << c.r << ")";
}

struct Square : Shape {
  explicit Square(double side) : side(side) {}
  double area() const override { return side * side; }
  std::string kind() const override { return "square"; }
  double side;
};

// Held through a unique_ptr.
struct Box {
  // Shares the counter of the shapes: one Box and one Circle alive make 2.
  explicit Box(int v) : value(v) { ++alive; }
  Box(Box const& other) : value(other.value) { ++alive; }
  ~Box() { --alive; }
  int value;
};

}  // namespace geometry

namespace layout {

// Multiple inheritance: a Right inside a Both does not start where the Both does.
struct Left {
  virtual ~Left() = default;
  int left = 1;
};
struct Right {
  virtual ~Right() = default;
  int right = 2;
};
struct Both : Left, Right {
  // A Right alone holds 2, the one inside a Both 20, so the value read through a Right& tells
  // which of them was reached.
  Both() { right = 20; }
  int both = 3;
};

// A diamond without shared bases: a D holds two A objects, one in each of B1 and B2.
struct A {
  explicit A(int tag) : tag(tag) {}
  int tag;
};
struct B1 : A {
  B1() : A(1) {}
};
struct B2 : A {
  B2() : A(2) {}
};
// Converting a D straight to A is ambiguous in C++. The path must go through B1, giving tag 1, or
// through B2, giving tag 2.
struct D : B1, B2 {};

struct Unexposed {};
struct Orphan : Unexposed {};

}  // namespace layout

namespace making {

// Unlike `alive`, this only goes up, and only in the constructor taking a string; the implicit
// copy and move constructors of Product leave it alone.
int made = 0;

// Built by factories of each kind.
struct Product {
  explicit Product(std::string how) : how(std::move(how)) { ++made; }
  std::string how;
};

// Since the newest factory is tried first, Product(3) is refused by by_shared, which wants a
// string, and by by_unique, which takes no argument, and ends here with how = "value 3".
Product by_value(int n) { return Product("value " + std::to_string(n)); }
std::unique_ptr<Product> by_unique() { return std::make_unique<Product>("unique"); }
std::shared_ptr<Product> by_shared(std::string how) { return std::make_shared<Product>(how); }
std::unique_ptr<Product> null_product() { return nullptr; }

// Throws from where the bindings call C++.
struct Fragile {
  // When this throws, construction never completed, so ~Fragile does not run for that object.
  explicit Fragile(int v) : value(v) {
    if (v < 0) throw std::invalid_argument("negative");
  }
  // Destructors are noexcept by default, and a throw leaving one would then call std::terminate;
  // noexcept(false) lets the error reach the caller. It must not happen while another exception is
  // unwinding the stack.
  ~Fragile() noexcept(false) {
    if (value == 13) throw std::runtime_error("unlucky destructor");
  }
  int get() const {
    if (value == 0) throw std::out_of_range("zero");
    return value;
  }
  // The check comes before the assignment, so a refused value leaves the old one in place: 100 is
  // stored, 101 throws. Storing 0 succeeds, and the next get() throws.
  void set(int v) {
    if (v > 100) throw std::invalid_argument("too big");
    value = v;
  }
  int value;
};

}  // namespace making

namespace pickling {

struct Point {
  Point(double x, double y) : x(x), y(y) {}
  double x, y;
};
struct point_suite {
  // The tuple must match the exposed constructor, init<double, double>, in count and order,
  // because a Point is rebuilt by calling it with these values.
  static py::object getinitargs(Point const& p) { return py::make_tuple(p.x, p.y); }
};

struct Bag {
  Bag() = default;
  std::string contents;
};
struct bag_suite {
  // The state is a pair, contents first and the instance's __dict__ second; setstate reads the
  // same positions, so the two must change together.
  static py::object getstate(py::object self) {
    Bag const& bag = py::extract<Bag const&>(self);
    return py::make_tuple(bag.contents, self.attr("__dict__"));
  }
  static void setstate(py::object self, py::object state) {
    // Taken by reference, so that the assignment below changes the Bag inside `self` and not a
    // copy.
    Bag& bag = py::extract<Bag&>(self);
    bag.contents = py::extract<std::string>(state[0]);
    // Merges the saved attributes into the new instance's own dictionary instead of replacing that
    // dictionary.
    self.attr("__dict__").attr("update")(state[1]);
  }
  // Declares that the state already carries __dict__, as the second item of getstate does.
  static constexpr bool getstate_manages_dict = true;
};

struct Plain {};
struct Closed {};

}  // namespace pickling

namespace statics {

struct Versioned {};
struct Revised : Versioned {};
int base_level = 10;

// A member function and a static one under one name, made a static method after both are
// bound (Early) or between them (Late).
struct Early {
  int get() const { return 1; }
  static int make() { return 2; }
};
// A separate type, so that the second order of binding can be tried on a class of its own; it
// inherits both functions named by Early.
struct Late : Early {};

// The message of the error that `bind` raises, or None.
template <class Bind>
py::object refusal_of(Bind bind) {
  try {
    bind();
  } catch (py::error_already_set const&) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // Fetching clears the pending error and hands over three references, released below once the
    // message has been made. Normalizing turns the value into an exception instance, whose str()
    // is the message. The traceback may be null, hence Py_XDECREF.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    py::object const message(py::detail::new_ref(PyObject_Str(value)));
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return message;
  }
  return py::object();
}

}  // namespace statics

namespace nesting {

struct Outer {
  struct Inner {
    int depth() const { return 2; }
  };
  enum class Mode { quiet, loud };
};

}  // namespace nesting

namespace {

// Owns one Shape between calls, which therefore stays in the `alive` count until forget() or until
// another shape replaces it.
std::shared_ptr<geometry::Shape> kept;

// Copies of a CopyShy throw once `copies_fail` is set: a result converted by value is a copy.
bool copies_fail = false;
struct CopyShy {
  CopyShy() = default;
  // Declaring the copy constructor suppresses the implicit move, so even a temporary is copied and
  // can reach the throw.
  CopyShy(CopyShy const&) {
    if (copies_fail) throw std::out_of_range("no copy of a CopyShy");
  }
};

}  // namespace

CORVANE_PYTHON_MODULE(classes) {
  using namespace geometry;
  py::class_<CopyShy>("CopyShy");
  py::def("copy_shy", [](bool fail) {
    copies_fail = fail;
    CopyShy made;
    PyObject* const result = py::detail::result_converter<CopyShy>::convert(made);
    // The flag is global, so it is cleared before returning, or later copies would throw too. This
    // relies on convert reporting a failed copy by a null result and not by an exception passing
    // through here.
    copies_fail = false;
    return py::handle<>(result);  // null: the error is raised
  });

  // Shape is abstract, so it can be neither constructed nor copied by value; no_init and
  // noncopyable keep the builder from needing either.
  py::class_<Shape, py::noncopyable>("Shape", "A shape.", py::no_init)
      .def("area", &Shape::area, "The area.")
      .def("kind", &Shape::kind)
      .def_readonly("id", &Shape::id);

  // Shape is registered first because it is named here as a base. Within the chain, "unit" must be
  // defined before staticmethod can convert it, and the assignment to "sides" comes last because
  // attr() yields an attribute, not the class.
  py::class_<Circle, py::bases<Shape>, std::shared_ptr<Circle>>("Circle", "A circle.",
                                                                py::init<double>(arg("r")))
      .def(py::init<>())
      .def("scale", &Circle::scale, arg("by") = 2.0)
      .def_readwrite("r", &Circle::r)
      .add_property("diameter", &Circle::diameter, &Circle::set_diameter, "Twice r.")
      .add_static_property(
          "count", [] { return circle_count; }, [](int n) { circle_count = n; })
      .def("unit", &Circle::unit)
      .staticmethod("unit")
      .def(py::self + py::self)
      .def(py::self == py::self)
      .def(py::self < py::self)
      .def(double() < py::self)
      .def(py::self * double())
      .def(double() * py::self)
      .def(-py::self)
      .def(py::self += py::self)
      .def(py::self *= double())
      .def(py::self_ns::str(py::self))
      .def(py::self_ns::repr(py::self))
      // None converts to a null pointer: -1 for that.
      .def("radius_via_pointer", [](Circle* c) { return c != nullptr ? c->r : -1.0; })
      .def("radius_via_shared", [](std::shared_ptr<Circle> c) { return c ? c->r : -1.0; })
      .attr("sides") = 0;

  py::class_<Square, py::bases<Shape>>("Square", py::init<double>())
      .def_readwrite("side", &Square::side)
      .def("grow", [](Square& s, double by) { s.side += by; });

  // With no __bool__ bound, Python's truth test falls back on __len__: Box(0) is false although it
  // is a real object, and Box(3) is true.
  py::class_<Box, std::unique_ptr<Box>>("Box", py::init<int>())
      .def_readwrite("value", &Box::value)
      .def("__len__", [](Box const& b) { return b.value; });

  // Parameters of every kind, and results.
  py::def("area_of", [](Shape const& s) { return s.area(); });
  py::def("kind_of_pointer",
          [](Shape* s) { return s != nullptr ? s->kind() : std::string("none"); });
  py::def("scale_circle", [](Circle& c, double by) { c.scale(by); });
  py::def("copy_circle", [](Circle c) { return c; });
  py::def("keep", [](std::shared_ptr<Shape> s) { kept = std::move(s); });
  py::def("kept", [] { return kept; });
  py::def("forget", [] { kept.reset(); });
  // Reads the global directly, without copying the pointer, so that asking adds no owner; it gives
  // 0 after forget().
  py::def("kept_use_count", [] { return kept.use_count(); });
  // The declared result is a Shape but the object is a Square, so side 3 gives area 9 through the
  // virtual call.
  py::def("new_square",
          [](double side) -> std::shared_ptr<Shape> { return std::make_shared<Square>(side); });
  py::def("new_circle",
          [](double r) -> std::unique_ptr<Shape> { return std::make_unique<Circle>(r); });
  py::def("no_shape", []() -> std::unique_ptr<Shape> { return nullptr; });
  py::def("alive", [] { return geometry::alive; });
  py::def("box_value", [](Box const& b) { return b.value; });
  py::def("take_box", [](std::shared_ptr<Box> b) { return b ? b->value : -1; });

  {
    using namespace layout;
    py::class_<Left>("Left").def_readwrite("left", &Left::left);
    py::class_<Right>("Right").def_readwrite("right", &Right::right);
    py::class_<Both, py::bases<Left, Right>>("Both").def_readwrite("both", &Both::both);
    py::def("right_of", [](Right const& r) { return r.right; });
    // Meant to be called with one Both as both arguments. The first test holds if `r` is the Right
    // inside `b`; the second holds because Left comes before it, so the two addresses differ.
    py::def("right_address_is_adjusted", [](Both& b, Right& r) {
      return static_cast<Right*>(&b) == &r && static_cast<void*>(&b) != static_cast<void*>(&r);
    });
    py::def("both_as_left", []() -> std::shared_ptr<Left> { return std::make_shared<Both>(); });
    py::class_<A>("A", py::no_init).def_readonly("tag", &A::tag);
    py::class_<B1, py::bases<A>>("B1");
    py::class_<B2, py::bases<A>>("B2");
    py::class_<D, py::bases<B1, B2>>("D");
    py::def("tag_of", [](A const& a) { return a.tag; });
    // The class is exposed when Python calls this, not at import, so an error about the
    // unregistered base reaches the caller and does not stop the module from loading.
    py::def("expose_orphan", [] { py::class_<Orphan, py::bases<Unexposed>>("Orphan"); });
  }

  {
    using namespace making;
    // Tried newest first: the factory of null products takes what the others refuse.
    py::class_<Product>("Product", py::init([](py::object) { return null_product(); }))
        .def(py::init(&by_value))
        .def(py::init(&by_unique))
        .def(py::init(&by_shared))
        .def_readonly("how", &Product::how);
    py::def("made", [] { return making::made; });
    py::class_<Fragile>("Fragile", py::init<int>())
        .add_property("value", &Fragile::get, &Fragile::set);
  }

  {
    using namespace pickling;
    py::class_<Point>("Point", py::init<double, double>())
        .def_readwrite("x", &Point::x)
        .def_readwrite("y", &Point::y)
        .def_pickle(point_suite());
    py::class_<Bag>("Bag").def_readwrite("contents", &Bag::contents).def_pickle(bag_suite());
    // Plain and Closed are equally empty in C++; enable_pickling() is the only difference between
    // their bindings.
    py::class_<Plain>("Plain").enable_pickling();
    py::class_<Closed>("Closed");
  }

  {
    using namespace statics;
    // The derived class's own static properties shadow the base's, read-only or not.
    py::class_<Versioned>("Versioned")
        .add_static_property("version", [] { return 1; })
        .add_static_property(
            "level", [] { return base_level; }, [](int n) { base_level = n; });
    // Neither property has a setter here, and both getters return constants: setting
    // Versioned.level to 15 changes base_level, while Revised.level still reads 20.
    py::class_<Revised, py::bases<Versioned>>("Revised")
        .add_static_property("version", [] { return 2; })
        .add_static_property("level", [] { return 20; });
    // Reads the C++ variable itself, which shows whether an assignment to "level" went through the
    // setter.
    py::def("base_level", [] { return base_level; });

    // Filled while the module is imported. refusal_of takes each error away, so the import goes
    // on, and an order that is accepted is recorded as None.
    py::dict refusals;
    refusals["member first"] = refusal_of([] {
      py::class_<Early>("Early").def("f", &Early::get).def("f", &Early::make).staticmethod("f");
    });
    refusals["member after"] = refusal_of([] {
      py::class_<Late>("Late").def("f", &Late::make).staticmethod("f").def("f", &Late::get);
    });
    py::scope().attr("static_method_refusals") = refusals;
  }

  {
    using namespace nesting;
    // Named within their class, as nested class statements are.
    py::class_<Outer> outer("Outer");
    // Makes Outer the current scope until the end of this block, so Inner and Mode become its
    // attributes. It needs a name: a temporary would end with its own statement, before they are
    // exposed.
    py::scope inside(outer);
    py::class_<Outer::Inner>("Inner").def("depth", &Outer::Inner::depth);
    py::enum_<Outer::Mode>("Mode").value("quiet", Outer::Mode::quiet);
  }
}
