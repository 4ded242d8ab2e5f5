// Bindings for test_class_builder.py: what the class builder makes of the members it is given —
// methods and properties of a base class that is not exposed, data members of holder, optional
// and container types, members of a class exposed through a wrapper, equality and hashing, and
// objects made from smart pointers. Every class of it overloads unary operator&, so that taking
// an address anywhere in the builder fails to compile.
#include <corvane/python.hpp>
#include <corvane/python/stl.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = corvane::python;

namespace gadgets {

// Counts the C++ objects alive, so tests see each destroyed exactly once.
int alive = 0;

// A class whose unary operator& cannot be used: the builder takes addresses with
// std::addressof.
struct Sticky {
  explicit Sticky(int v = 0) : value(v) { ++alive; }
  Sticky(Sticky const& other) : value(other.value) { ++alive; }
  Sticky& operator=(Sticky const&) = default;
  ~Sticky() { --alive; }
  void operator&() const = delete;
  int value;
};

// Held through a std::shared_ptr.
struct SharedSticky : Sticky {
  using Sticky::Sticky;
};

Sticky& operator+=(Sticky& s, int by) {
  s.value += by;
  return s;
}

// A Sticky member, read in place, and a sequence of them, iterated in place.
struct Pocket {
  void operator&() const = delete;
  std::vector<Sticky>::iterator begin() { return row.begin(); }
  std::vector<Sticky>::iterator end() { return row.end(); }
  Sticky inside{3};
  std::vector<Sticky> row{Sticky(1), Sticky(2)};
};

// Data members of every kind that holds or may hold an exposed object.
struct Drawer {
  void operator&() const = delete;
  std::shared_ptr<SharedSticky> shared = std::make_shared<SharedSticky>(4);
  std::unique_ptr<Sticky> unique = std::make_unique<Sticky>(5);
  std::shared_ptr<SharedSticky> empty;
  std::optional<Sticky> maybe{Sticky(6)};
  std::vector<Sticky> many{Sticky(7), Sticky(8)};
};

}  // namespace gadgets

namespace counters {

// Never exposed: its members are bound on the classes derived from it.
struct Counter {
  void operator&() const = delete;
  int get() const { return count; }
  void bump(int by) { count += by; }
  int twice() const& { return 2 * count; }
  int value() const noexcept { return count; }
  void set_value(int v) { count = v; }
  int count = 0;
};

// Something in front, so that the Counter inside a Tally does not start where the Tally does.
struct Padding {
  virtual ~Padding() = default;
  double pad[3] = {1, 2, 3};
};

struct Tally : Padding, Counter {
  void operator&() const = delete;
  int own = 5;
};

// An exposed base, whose members bound on the derived class still reach the base.
struct Meter {
  virtual ~Meter() = default;
  void operator&() const = delete;
  int read() const { return reading; }
  int reading = 11;
};
struct Odometer : Padding, Meter {
  void operator&() const = delete;
};

}  // namespace counters

namespace equality {

// One class per way of binding equality (a C++ class is exposed once).
template <int Way>
struct Tag {
  explicit Tag(int id) : id(id) {}
  void operator&() const = delete;
  int id;
};
template <int Way>
bool operator==(Tag<Way> const& a, Tag<Way> const& b) {
  return a.id == b.id;
}

}  // namespace equality

namespace std {
template <>
struct hash<equality::Tag<2>> {
  std::size_t operator()(equality::Tag<2> const& t) const noexcept { return 1000 + t.id; }
};
}  // namespace std

namespace gauges {

struct Gauge {
  virtual ~Gauge() = default;
  void operator&() const = delete;
  virtual int read() const { return level; }
  int level = 1;
};

struct GaugeWrap : Gauge, py::wrapper<Gauge> {
  int read() const override {
    if (py::override f = get_override("read")) return f();
    return Gauge::read();
  }
  int default_read() const { return Gauge::read(); }
};

}  // namespace gauges

CORVANE_PYTHON_MODULE(class_builder) {
  {
    using namespace gadgets;
    py::class_<Sticky>("Sticky", py::init<int>(py::arg("value") = 0))
        .def_readwrite("value", &Sticky::value)
        .def(
            "same", [](Sticky& s) -> Sticky& { return s; }, py::return_internal_reference<>())
        .def(py::init(
            [](std::string const& digits) { return std::make_unique<Sticky>(std::stoi(digits)); }))
        .def("copy", [](Sticky const& s) { return s; })
        .def(py::self += int());
    py::class_<SharedSticky, std::shared_ptr<SharedSticky>>("SharedSticky", py::init<int>())
        .def_readwrite("value", &SharedSticky::value);
    py::class_<Pocket>("Pocket")
        .def_readwrite("inside", &Pocket::inside)
        .def("__iter__", py::range<py::return_internal_reference<>>(&Pocket::begin, &Pocket::end));
    py::class_<Drawer, py::noncopyable>("Drawer")
        .def_readwrite("shared", &Drawer::shared)
        .def_readonly("unique", &Drawer::unique)
        .def_readonly("empty", &Drawer::empty)
        .def_readwrite("maybe", &Drawer::maybe)
        .def_readwrite("many", &Drawer::many);

    py::def("sticky_value", [](Sticky const& s) { return s.value; });
    py::def("sticky_pointer_value", [](Sticky* s) { return s != nullptr ? s->value : -1; });
    py::def("bump_sticky", [](Sticky& s) { ++s.value; });
    py::def("stickies", [](std::vector<Sticky> const& all) { return all; });
    py::def("shared_sticky", [](int v) { return std::make_shared<SharedSticky>(v); });
    py::def("sticky_extracted", [](py::object o) {
      Sticky& s = py::extract<Sticky&>(o);
      return s.value;
    });
    py::def("alive", [] { return gadgets::alive; });

    // Objects made in C++ from what a result may be.
    py::def("object_of_shared",
            [](int v) { return py::object(std::make_shared<SharedSticky>(v)); });
    py::def("object_of_unique", [](int v) { return py::object(std::make_unique<Sticky>(v)); });
    py::def("object_of_null", [] { return py::object(std::shared_ptr<SharedSticky>()); });
    py::def("object_of_value", [](int v) { return py::object(Sticky(v)); });
    py::def("object_of_passed", [](std::shared_ptr<SharedSticky> s) { return py::object(s); });
    py::def("call_with_shared",
            [](py::object f, int v) { return f(std::make_shared<SharedSticky>(v)); });
    py::def("list_of_shared", [](int v) {
      py::list items;
      items.append(std::make_shared<SharedSticky>(v));
      return items;
    });
  }

  {
    using namespace counters;
    py::class_<Tally>("Tally")
        .def("get", &Counter::get)
        .def("bump", &Counter::bump, py::arg("by") = 1)
        .def("twice", &Counter::twice)
        .add_property("value", &Counter::value, &Counter::set_value)
        .add_property("read_only_value", &Counter::value)
        .def_readwrite("count", &Counter::count)
        .def_readonly("own", &Tally::own);
    py::class_<Meter>("Meter").def("read", &Meter::read);
    py::class_<Odometer, py::bases<Meter>>("Odometer")
        .def("read_here", &Meter::read)
        .add_property("reading", &Meter::read);
    py::def("object_of_odometer_as_meter",
            [] { return py::object(std::shared_ptr<Meter>(std::make_shared<Odometer>())); });
  }

  {
    using namespace equality;
    // Equality alone: unhashable, as a Python class defining only __eq__.
    py::class_<Tag<0>>("EqualOnly", py::init<int>()).def(py::self == py::self);
    py::class_<Tag<1>>("EqualByName", py::init<int>())
        .def("__eq__", [](Tag<1> const& a, Tag<1> const& b) { return a == b; });
    // Opting back in, with the hash after the equality or before it.
    py::class_<Tag<2>>("Hashed", py::init<int>())
        .def(py::self == py::self)
        .def(py::self_ns::hash(py::self));
    py::class_<Tag<3>>("HashedFirst", py::init<int>())
        .def("__hash__", [](Tag<3> const& t) { return t.id * 10; })
        .def(py::self == py::self);
    py::class_<Tag<4>>("Unequal", py::init<int>()).def_readonly("id", &Tag<4>::id);
  }

  {
    using namespace gauges;
    py::class_<GaugeWrap, py::noncopyable>("Gauge")
        .def("read", &Gauge::read, &GaugeWrap::default_read)
        .def_readwrite("level", &Gauge::level)
        .def_readonly("level_read_only", &Gauge::level);
    py::def("cpp_gauge", [](int level) {
      auto gauge = std::make_shared<Gauge>();
      gauge->level = level;
      return gauge;
    });
    py::def("gauge_level", [](Gauge const& g) { return g.level; });
  }
}
