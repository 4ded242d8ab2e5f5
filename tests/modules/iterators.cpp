// Bindings for test_iterators.py: C++ ranges iterated from Python through py::range (member
// functions, data members and functions of the object as accessors, items by value and as
// internal references) and py::iterator<Container>().
#include <corvane/python.hpp>

#include <vector>

namespace py = corvane::python;

// A namespace of its own: other test modules bind classes of the same names.
namespace iterated {

// Counts the C++ objects alive, so tests see each destroyed exactly once.
int alive = 0;

struct Bag {
  Bag() { ++alive; }
  Bag(Bag const& other) : items(other.items) { ++alive; }
  ~Bag() { --alive; }
  std::vector<int>::iterator begin() { return items.begin(); }
  std::vector<int>::iterator end() { return items.end(); }
  std::vector<int> items;
};

struct Point {
  Point(int x = 0) : x(x) { ++alive; }
  Point(Point const& other) : x(other.x) { ++alive; }
  ~Point() { --alive; }
  int x;
};

struct Polygon {
  Polygon() { ++alive; }
  ~Polygon() { --alive; }
  Polygon(Polygon const&) = delete;
  std::vector<Point> points;
};

// A range held as two members, as some C++ classes keep theirs.
struct Window {
  Window() : first(values), last(values + 3) {}
  int values[3] = {7, 8, 9};
  int* first;
  int* last;
};

std::vector<Point>::iterator points_begin(Polygon& p) { return p.points.begin(); }
std::vector<Point>::iterator points_end(Polygon& p) { return p.points.end(); }

}  // namespace iterated

using namespace iterated;

CORVANE_PYTHON_MODULE(iterators) {
  py::def("alive", [] { return alive; });

  py::class_<Bag>("Bag")
      .def("add", [](Bag& b, int x) { b.items.push_back(x); })
      .def("__iter__", py::range(&Bag::begin, &Bag::end))
      .def("clear", [](Bag& b) {
        b.items.clear();
        b.items.shrink_to_fit();
      });

  py::class_<Point>("Point", py::init<int>()).def_readwrite("x", &Point::x);

  // By value: each item is a copy; as internal references: the items are the polygon's own.
  py::class_<Polygon, py::noncopyable>("Polygon")
      .def("add", [](Polygon& p, int x) { p.points.emplace_back(x); })
      .def("copies", py::range(&points_begin, &points_end))
      .def("__iter__", py::range<py::return_internal_reference<>>(&points_begin, &points_end));

  py::class_<Window>("Window").def("__iter__", py::range(&Window::first, &Window::last));

  py::class_<std::vector<int>>("IntVector")
      .def("append", [](std::vector<int>& v, int x) { v.push_back(x); })
      .def("__iter__", py::iterator<std::vector<int>>());
  py::class_<std::vector<double>>("DoubleVector")
      .def("append", [](std::vector<double>& v, double x) { v.push_back(x); })
      .def("__iter__", py::iterator<std::vector<double> const>());
}
