// Bindings for test_enums.py: C++ enumerations exposed with enum_ — the colours example in a
// submodule named "colors", scoped enumerations over integer types of every width with values
// at their limits, a plain enumeration, aliases, export order, the extremes of a C++ long,
// enumerators named like attributes of their values, and the errors of binding (no current
// scope, a value that does not fit a long, a class whose __new__ was replaced, an enumerator
// named like a table of the class).
#include <corvane/python.hpp>

#include <climits>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace py = corvane::python;

namespace colors {
enum class Color : std::uint8_t { red = 1, green = 2 };

struct Pen {
  Color color = Color::green;
  Color default_color = Color::green;
};
}  // namespace colors

namespace widths {

template <class T>
constexpr T lowest = std::numeric_limits<T>::min();
template <class T>
constexpr T highest = std::numeric_limits<T>::max();

enum class I8 : std::int8_t { lo = lowest<std::int8_t>, zero = 0, hi = highest<std::int8_t> };
enum class U8 : std::uint8_t { lo = 0, hi = highest<std::uint8_t> };
enum class I16 : std::int16_t { lo = lowest<std::int16_t>, hi = highest<std::int16_t> };
enum class U32 : std::uint32_t { lo = 0, hi = highest<std::uint32_t> };
enum class I64 : std::int64_t { lo = lowest<std::int64_t>, hi = highest<std::int64_t> };
// Its largest values do not fit a C++ long.
enum class U64 : std::uint64_t {
  lo = 0,
  hi = static_cast<std::uint64_t>(LONG_MAX),
  huge = highest<std::uint64_t>
};

}  // namespace widths

namespace misc {

// Not scoped, no fixed underlying type.
enum Plain { plain_first, plain_second = 5 };

// Added out of order, with two names for one value.
enum class Level : short { high = 3, low = 1, bottom = 1, mid = 2 };

// The ints whose digits fill the most room a value object has for them.
enum class Wide : long {
  lowest = LONG_MIN,
  highest = LONG_MAX,
  big = 1L << 62,
  small = -(1L << 62),
};

enum class Loose { only };
enum class Huge : std::uint64_t { huge = widths::highest<std::uint64_t> };
enum class Transient { only = 4 };
enum class Late { first = 1, later = 2 };
enum class Mutable { one = 1 };
// Named like attributes that its values inherit: the enumerator's own "name", int's "real" and
// "bit_length".
enum class Field { name = 1, real = 2, bit_length = 3, plain = 4 };
// Named like the class's tables.
enum class TableValues { values = 1 };
enum class TableNames { names = 1 };

// Kept for add_late_value; never destroyed, since its reference outlives the interpreter.
py::enum_<Late>* late_builder = nullptr;

py::object new_module(char const* name) {
  return py::object(py::detail::new_ref(PyModule_New(name)));
}

}  // namespace misc

namespace {

template <class E>
void echoes(char const* name) {
  std::string const by_value = std::string("echo_") + name;
  std::string const by_reference = by_value + "_ref";
  py::def(by_value.c_str(), [](E e) { return e; });
  py::def(by_reference.c_str(), [](E const& e) { return e; });
}

}  // namespace

CORVANE_PYTHON_MODULE(enums) {
  {
    // The example of the documentation, in a module named colors.
    using colors::Color;
    py::object module = misc::new_module("colors");
    py::scope().attr("colors") = module;
    py::scope inside(module);
    py::enum_<Color>("Color", "Colours of the palette.")
        .value("red", Color::red)
        .value("green", Color::green)
        .export_values();
    py::def("color_of", [](int n) { return static_cast<Color>(n); });
    py::def("int_of", [](Color c) { return static_cast<int>(c); });
    py::def("is_red", [](Color const& c) { return c == Color::red; });
    // Enumerations inside classes and behind references are values, as ints are.
    py::class_<colors::Pen>("Pen")
        .def_readwrite("color", &colors::Pen::color)
        .def_readonly("default_color", &colors::Pen::default_color)
        .def("recolor", [](colors::Pen& p, Color c) -> Color& { return p.color = c; });
  }

  {
    using namespace widths;
    py::enum_<I8>("I8").value("lo", I8::lo).value("zero", I8::zero).value("hi", I8::hi);
    py::enum_<U8>("U8").value("lo", U8::lo).value("hi", U8::hi);
    py::enum_<I16>("I16").value("lo", I16::lo).value("hi", I16::hi);
    py::enum_<U32>("U32").value("lo", U32::lo).value("hi", U32::hi);
    py::enum_<I64>("I64").value("lo", I64::lo).value("hi", I64::hi);
    py::enum_<U64>("U64").value("lo", U64::lo).value("hi", U64::hi);
    echoes<I8>("I8");
    echoes<U8>("U8");
    echoes<I16>("I16");
    echoes<U32>("U32");
    echoes<I64>("I64");
    echoes<U64>("U64");
    py::def("u64_huge", [] { return U64::huge; });
  }

  {
    using namespace misc;
    py::enum_<Plain>("Plain").value("first", plain_first).value("second", plain_second);
    echoes<Plain>("Plain");
    // Without a fixed underlying type, Plain's values are those of its bits, 0 to 7: another
    // int is no Plain (the cast would be undefined).
    py::def("plain_of", [](int n) {
      if (n < 0 || n > 7) throw std::out_of_range("not a value of Plain");
      return static_cast<Plain>(n);
    });

    py::object ordered = new_module("ordered");
    py::scope().attr("ordered") = ordered;
    {
      py::scope inside(ordered);
      py::enum_<Level>("Level")
          .value("high", Level::high)
          .value("low", Level::low)
          .value("bottom", Level::bottom)
          .value("mid", Level::mid)
          .export_values();
    }

    py::enum_<Wide>("Wide")
        .value("lowest", Wide::lowest)
        .value("highest", Wide::highest)
        .value("big", Wide::big)
        .value("small", Wide::small);
    echoes<Wide>("Wide");
    py::def("wide_of", [](long n) { return static_cast<Wide>(n); });

    py::enum_<Mutable>("Mutable").value("one", Mutable::one);
    py::def("mutable_of", [](int n) { return static_cast<Mutable>(n); });

    late_builder = new py::enum_<Late>("Late");
    late_builder->value("first", Late::first);
    py::def("add_late_value", [] { late_builder->value("later", Late::later); });

    // Bindings made when called, outside module initialisation.
    py::def("bind_without_scope", [] { py::enum_<Loose>("Loose").value("only", Loose::only); });
    py::def("bind_huge", [] {
      py::scope inside(new_module("scratch"));
      py::enum_<Huge>("Huge").value("huge", Huge::huge);
    });
    py::def("bind_transient", [](py::object scope) {
      py::scope inside(scope);
      py::enum_<Transient>("Transient").value("only", Transient::only);
    });
    py::def("transient", [] { return Transient::only; });

    py::enum_<Field>("Field")
        .value("name", Field::name)
        .value("real", Field::real)
        .value("bit_length", Field::bit_length)
        .value("plain", Field::plain);
    echoes<Field>("Field");
    py::def("bind_table_values", [] {
      py::scope inside(new_module("scratch"));
      py::enum_<TableValues>("TableValues").value("values", TableValues::values);
    });
    py::def("bind_table_names", [] {
      py::scope inside(new_module("scratch"));
      py::enum_<TableNames>("TableNames").value("names", TableNames::names);
    });
  }
}
