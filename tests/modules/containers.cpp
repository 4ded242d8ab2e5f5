// The module of tests/python/test_containers.py: the conversions of <corvane/python/stl.hpp>.
// Most functions take a value by const reference (or by value) and return it, so that a test
// sees both directions at once; others show overloads, exposed classes inside containers,
// extract, and std::function both ways and across threads.
#include <corvane/python.hpp>
#include <corvane/python/stl.hpp>

#include <array>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace py = corvane::python;

namespace {

template <class T>
T echo(T const& value) {
  return value;
}

// Taken by value: the function changes its own copy.
std::vector<int> appended(std::vector<int> values) {
  values.push_back(0);
  return values;
}

struct Point {
  int x;
  int y;
};

std::vector<Point> shifted(std::vector<Point> const& points, int dx) {
  std::vector<Point> out;
  for (Point p : points) out.push_back(Point{p.x + dx, p.y});
  return out;
}

struct Polygon {
  std::vector<Point> corners;
  std::map<std::string, int> tags;
};

using any_scalar = std::variant<int, double, std::string>;

template <class Variant>
std::pair<std::size_t, Variant> which(Variant const& v) {
  return {v.index(), v};
}

// Copies made in C++ of what views and pointers inside a converted value see (the text of a
// view, the x of a point), so that every read of them is this module's own and a sanitizer sees
// it; other values are copied as they are.
template <class T>
struct own {
  using type = T;
  static type of(T const& value) { return value; }
};
template <>
struct own<std::string_view> {
  using type = std::string;
  static type of(std::string_view view) { return std::string(view); }
};
template <>
struct own<Point const*> {
  using type = int;
  static type of(Point const* p) { return p != nullptr ? p->x : -1; }  // None gives a null
};
template <class T>
struct own<std::optional<T>> {
  using type = std::optional<typename own<T>::type>;
  static type of(std::optional<T> const& o) { return o ? type(own<T>::of(*o)) : std::nullopt; }
};
template <class A, class B>
struct own<std::pair<A, B>> {
  using type = std::pair<typename own<A>::type, typename own<B>::type>;
  static type of(std::pair<A, B> const& p) { return {own<A>::of(p.first), own<B>::of(p.second)}; }
};
template <class... A>
struct own<std::variant<A...>> {
  using type = std::variant<typename own<A>::type...>;
  static type of(std::variant<A...> const& v) {
    return std::visit([](auto const& x) { return type(own<std::decay_t<decltype(x)>>::of(x)); }, v);
  }
};
template <class T>
struct own<std::vector<T>> {
  using type = std::vector<typename own<T>::type>;
  static type of(std::vector<T> const& v) {
    type out;
    for (T const& e : v) out.push_back(own<T>::of(e));
    return out;
  }
};
template <class K, class V>
struct own<std::map<K, V>> {
  using type = std::map<typename own<K>::type, typename own<V>::type>;
  static type of(std::map<K, V> const& m) {
    type out;
    for (auto const& [k, v] : m) out.emplace(own<K>::of(k), own<V>::of(v));
    return out;
  }
};

template <class T>
typename own<T>::type owned(T const& value) {
  return own<T>::of(value);
}

// --- callables ---------------------------------------------------------------------------

std::function<int(int)> stored;

// Counts the destruction of the state of functions made in C++.
int destroyed = 0;
struct tracker {
  ~tracker() { ++destroyed; }
};

std::function<int(int)> make_adder(int n) {
  return [n](int x) { return x + n; };
}

std::function<int()> make_tracked() {
  auto state = std::make_shared<tracker>();
  return [state]() { return 42; };
}

// What a C++ thread saw when it called the function: "value <n>", "error_already_set" or the
// what() of another exception.
std::string call_on_thread(std::function<int(int)> const& f, int x) {
  std::string outcome;
  {
    py::allow_threads unlocked;
    std::thread worker([&] {
      try {
        outcome = "value " + std::to_string(f(x));
      } catch (py::error_already_set const&) {
        outcome = "error_already_set";
      } catch (std::exception const& e) {
        outcome = e.what();
      }
    });
    worker.join();
  }
  return outcome;
}

// Each of `threads` C++ threads copies the function, calls its copy and drops it.
long copies_on_threads(std::function<int(int)> const& f, int threads) {
  std::vector<long> results(static_cast<std::size_t>(threads));
  {
    py::allow_threads unlocked;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
      workers.emplace_back([&f, &results, i] {
        std::function<int(int)> copy = f;
        results[static_cast<std::size_t>(i)] = copy(i);
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
  long total = 0;
  for (long r : results) total += r;
  return total;
}

// The stored function is moved to a C++ thread and destroyed there.
void release_stored_on_thread() {
  std::function<int(int)> moved = std::move(stored);
  stored = nullptr;
  py::allow_threads unlocked;
  std::thread([f = std::move(moved)]() mutable { f = nullptr; }).join();
}

}  // namespace

CORVANE_PYTHON_MODULE(containers) {
  // Round trips, one per caster.
  py::def("vector_int", &echo<std::vector<int>>);
  py::def("vector_double", &echo<std::vector<double>>);
  py::def("vector_string", &echo<std::vector<std::string>>);
  py::def("vector_bool", &echo<std::vector<bool>>);
  py::def("vector_object", &echo<std::vector<py::object>>);
  py::def("array_int3", &echo<std::array<int, 3>>);
  py::def("list_string", &echo<std::list<std::string>>);
  py::def("deque_double", &echo<std::deque<double>>);
  py::def("map_string_int", &echo<std::map<std::string, int>>);
  py::def("unordered_map_int_string", &echo<std::unordered_map<int, std::string>>);
  py::def("set_int", &echo<std::set<int>>);
  py::def("unordered_set_string", &echo<std::unordered_set<std::string>>);
  py::def("pair_int_string", &echo<std::pair<int, std::string>>);
  py::def("tuple_int_double_string", &echo<std::tuple<int, double, std::string>>);
  py::def("tuple_empty", &echo<std::tuple<>>);
  py::def("optional_int", &echo<std::optional<int>>);
  py::def("string_view", &echo<std::string_view>);
  py::def("path", &echo<std::filesystem::path>);
  py::def("appended", &appended);

  // Nested.
  py::def("vector_vector_int", &echo<std::vector<std::vector<int>>>);
  py::def("map_string_vector_int", &echo<std::map<std::string, std::vector<int>>>);
  py::def("map_pair_string", &echo<std::map<std::pair<int, int>, std::string>>);
  py::def("vector_optional_int", &echo<std::vector<std::optional<int>>>);
  py::def("optional_vector_int", &echo<std::optional<std::vector<int>>>);
  py::def("tuple_vector_set", &echo<std::tuple<std::vector<std::string>, std::set<int>>>);
  py::def("vector_array_pair", &echo<std::vector<std::array<std::pair<int, bool>, 2>>>);

  // Variants: the index of the alternative chosen, and the value.
  py::def("variant_int_double_string", &which<any_scalar>);
  py::def("variant_double_int", &which<std::variant<double, int>>);
  py::def("variant_bool_int", &which<std::variant<bool, int>>);
  py::def("variant_none_int", &which<std::variant<std::monostate, int>>);
  py::def("variant_vectors", &which<std::variant<std::vector<int>, std::vector<std::string>>>);

  // Text and paths.
  py::def("string_view_size", [](std::string_view s) { return s.size(); });
  py::def("views_copied", [](std::vector<std::string_view> const& views) {
    return std::vector<std::string>(views.begin(), views.end());
  });
  py::def("nested_views_copied", [](std::vector<std::vector<std::string_view>> const& groups) {
    std::vector<std::vector<std::string>> copies;
    for (auto const& views : groups) copies.emplace_back(views.begin(), views.end());
    return copies;
  });
  py::def("paired_views_copied",
          [](std::pair<int, std::map<std::string_view, std::string_view>> const& pair) {
            return std::map<std::string, std::string>(pair.second.begin(), pair.second.end());
          });

  // Containers that a conversion of their own items changes (bool from an int subclass asks
  // its __bool__): views into the items and pointers to their C++ objects must stay good.
  py::def("map_string_bool", &echo<std::map<std::string, bool>>);
  py::def("map_bool_double", &echo<std::map<bool, double>>);
  py::def("pair_bool_int", &echo<std::pair<bool, int>>);
  py::def("vector_pair_view_bool", &owned<std::vector<std::pair<std::string_view, bool>>>);
  py::def("views_then_flag", &owned<std::vector<std::variant<std::string_view, bool>>>);
  py::def("map_views_then_flag", &owned<std::map<std::string_view, bool>>);
  py::def("pair_view_then_flag", &owned<std::pair<std::string_view, bool>>);
  py::def("nested_views_then_flag",
          &owned<std::vector<std::variant<std::vector<std::string_view>, bool>>>);
  py::def("optional_view_then_flag",
          &owned<std::vector<std::variant<std::optional<std::string_view>, bool>>>);
  py::def("points_then_flag", &owned<std::vector<std::variant<Point const*, bool>>>);
  py::def("vector_path", &echo<std::vector<std::filesystem::path>>);

  py::def("path_bytes", [](std::filesystem::path const& p) {
    return py::object(py::detail::new_ref(
        PyBytes_FromStringAndSize(p.native().data(), static_cast<Py_ssize_t>(p.native().size()))));
  });
  py::def("path_parent", [](std::filesystem::path const& p) { return p.parent_path(); });

  // Overloads: the newest is tried first, and an element that does not convert lets the next
  // one have the argument.
  py::def("kind", [](std::vector<std::string> const&) { return "strings"; });
  py::def("kind", [](std::vector<int> const&) { return "ints"; });
  py::def("keyed", [](std::vector<int> const&) { return "sequence"; });
  py::def("keyed", [](std::map<int, int> const&) { return "mapping"; });

  // Defaults convert once, when bound.
  py::def(
      "total",
      [](std::vector<int> const& values) {
        int sum = 0;
        for (int v : values) sum += v;
        return sum;
      },
      py::arg("values") = std::vector<int>{1, 2, 3});

  // extract<T> converts as a parameter would.
  py::def("extract_ints", [](py::object const& o) -> std::optional<std::vector<int>> {
    py::extract<std::vector<int>> values(o);
    if (!values.check()) return std::nullopt;
    return values();
  });
  py::def("extract_or_raise", [](py::object const& o, std::string const& type) -> py::object {
    if (type == "vector") return py::object(py::extract<std::vector<int>>(o)());
    if (type == "array") return py::object(py::extract<std::array<int, 2>>(o)());
    if (type == "map") return py::object(py::extract<std::map<std::string, int>>(o)());
    if (type == "tuple") return py::object(py::extract<std::tuple<int, std::string>>(o)());
    if (type == "variant") return py::object(py::extract<std::variant<int, std::string>>(o)());
    if (type == "path") return py::object(py::extract<std::filesystem::path>(o)());
    if (type == "function") return py::object(py::extract<std::function<void()>>(o)());
    return py::object(py::extract<std::string_view>(o)());
  });

  // Exposed classes inside containers.
  py::class_<Point>("Point", py::init<int, int>())
      .def_readwrite("x", &Point::x)
      .def_readwrite("y", &Point::y);
  py::def("shifted", &shifted);
  py::def("points_by_name", &echo<std::map<std::string, Point>>);
  py::def("shared_points", &echo<std::vector<std::shared_ptr<Point>>>);
  py::class_<Polygon>("Polygon")
      .def_readwrite("corners", &Polygon::corners)
      .def_readwrite("tags", &Polygon::tags);

  // Callables from Python.
  py::def("call_int", [](std::function<int(int)> const& f, int x) { return f(x); });
  py::def("call_void", [](std::function<void()> f) { f(); });
  py::def("call_vector", [](std::function<std::vector<int>(std::vector<int> const&)> const& f,
                            std::vector<int> const& v) { return f(v); });
  py::def("call_point", [](std::function<Point(Point)> const& f, Point p) { return f(p); });
  py::def("is_empty", [](std::function<void()> const& f) { return !f; });
  py::def("store", [](std::function<int(int)> f) { stored = std::move(f); });
  py::def("call_stored", [](int x) { return stored(x); });
  py::def("clear_stored", [] { stored = nullptr; });
  py::def("release_stored_on_thread", &release_stored_on_thread);
  py::def("call_on_thread", &call_on_thread);
  py::def("copies_on_threads", &copies_on_threads);
  py::def(
      "call_unlocked", [](std::function<int(int)> const& f, int x) { return f(x); },
      py::release_gil());
  // By value without the lock: values whose copies touch no Python object, and a function whose
  // copies take the lock themselves.
  py::def(
      "call_unlocked_by_value",
      [](std::function<int(int)> f, std::vector<std::pair<int, std::string>> items,
         std::optional<std::map<std::string, int>> extra) {
        int total = 0;
        for (auto const& [n, text] : items) total += f(n) + static_cast<int>(text.size());
        if (extra) {
          for (auto const& entry : *extra) total += entry.second;
        }
        return total;
      },
      py::release_gil());

  // Callables to Python.
  py::def("make_adder", &make_adder);
  py::def("make_tracked", &make_tracked);
  py::def("destroyed", [] { return destroyed; });
  py::def("empty_function", [] { return std::function<int(int)>(); });
  py::def("echo_function", &echo<std::function<int(int)>>);
}
