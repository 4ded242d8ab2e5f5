// Bindings for test_wrappers.py: parameters and results of the typed wrapper types (dict, list,
// tuple, str, int, slice), the methods of the wrappers on what Python passes (subclasses
// included), and the Python iterables read from C++ with stl_input_iterator.
#include <corvane/python.hpp>
#include <corvane/python/stl_iterator.hpp>

#include <string>

namespace py = corvane::python;
using py::arg;

namespace {

// Each wrapper type's own name, by overload on it.
char const* kind(py::dict const&) { return "dict"; }
char const* kind(py::list const&) { return "list"; }
char const* kind(py::tuple const&) { return "tuple"; }
char const* kind(py::str const&) { return "str"; }
char const* kind(py::long_ const&) { return "int"; }
char const* kind(py::slice const&) { return "slice"; }

// Whether each parameter form refers to the argument itself.
bool same_by_value(py::list l, py::object o) { return l.ptr() == o.ptr(); }
bool same_by_reference(py::list const& l, py::object o) { return l.ptr() == o.ptr(); }
bool same_by_mutable_reference(py::list& l, py::object o) { return l.ptr() == o.ptr(); }

}  // namespace

CORVANE_PYTHON_MODULE(wrappers) {
  py::def("kind", static_cast<char const* (*)(py::dict const&)>(&kind));
  py::def("kind", static_cast<char const* (*)(py::list const&)>(&kind));
  py::def("kind", static_cast<char const* (*)(py::tuple const&)>(&kind));
  py::def("kind", static_cast<char const* (*)(py::str const&)>(&kind));
  py::def("kind", static_cast<char const* (*)(py::long_ const&)>(&kind));
  py::def("kind", static_cast<char const* (*)(py::slice const&)>(&kind));
  py::def("same_by_value", &same_by_value);
  py::def("same_by_reference", &same_by_reference);
  py::def("same_by_mutable_reference", &same_by_mutable_reference);

  // The wrappers' methods reach what Python passed, a subclass's own methods included.
  py::def("append_three", [](py::list l) { l.append(3); });
  py::def("sort_reversed", [](py::list l) {
    py::dict keywords;
    keywords["reverse"] = true;
    l.sort(*py::tuple(), **keywords);
  });
  py::def("update_with", [](py::dict d, py::object other) { d.update(other); });
  py::def("lookup", [](py::dict d, py::object key) { return d.get(key, "missing"); });
  py::def("shout", [](py::str s) { return s.upper(); });
  py::def("words", [](py::str s) { return s.split(); });
  py::def("first_of", [](py::tuple t) { return t[0]; });
  py::def("size_of", [](py::tuple t) { return py::len(t); });
  py::def("successor", [](py::long_ n) { return n + 1; });
  py::def("bounds", [](py::slice s) { return py::make_tuple(s.start(), s.stop(), s.step()); });

  // Results of each wrapper type; signatures name their Python types.
  py::def(
      "make_dict",
      [](int n) {
        py::dict d;
        for (int i = 0; i < n; ++i) d[i] = i * i;
        return d;
      },
      arg("n"));
  py::def("make_list", [](py::object iterable) { return py::list(iterable); });
  py::def("make_tuple", [](int a, std::string const& b) { return py::make_tuple(a, b); });
  py::def("make_str", [](std::string const& text) { return py::str(text); });
  py::def("make_int", [](std::string const& digits, int base) { return py::long_(digits, base); });
  py::def("make_slice", [](int start, int stop) { return py::slice(start, stop); });

  // Python iterables read from C++.
  py::def("total", [](py::object iterable) {
    long sum = 0;
    for (long x : py::stl_input_iterator<long>(iterable)) sum += x;
    return sum;
  });
  py::def("joined", [](py::object iterable) {
    std::string out;
    for (std::string s : py::stl_input_iterator<std::string>(iterable)) out += s;
    return out;
  });
}
