// The module of tests/python/test_conversions.py: each built-in from-Python converter is
// reached through extract<T> and its result converted back with to_python_value<T>, and a
// small user type, units::length, registers converters of its own in both directions.
#include <corvane/python.hpp>
#include <corvane/python/complex.hpp>

#include <complex>
#include <string>
#include <stdexcept>
#include <string>

namespace py = corvane::python;
namespace cv = corvane::python::converter;

namespace units {

struct length {
  length(double m) : meters(m) {}  // NOLINT: numbers convert implicitly, as in Python
  double meters;
};

// (value, unit) pairs such as (2.5, "km").
struct length_from_pair {
  static bool convertible(PyObject* source) {
    return PyTuple_Check(source) && PyTuple_GET_SIZE(source) == 2 &&
           PyUnicode_Check(PyTuple_GET_ITEM(source, 1));
  }
  static length construct(PyObject* source) {
    double value = py::extract<double>(PyTuple_GET_ITEM(source, 0));
    std::string unit = py::extract<std::string>(PyTuple_GET_ITEM(source, 1));
    if (unit == "m") return length(value);
    if (unit == "km") return length(value * 1000.0);
    throw std::invalid_argument("unknown unit: " + unit);
  }
  static PyTypeObject const* get_pytype() { return &PyTuple_Type; }
};

struct length_to_pair {
  static PyObject* convert(length const& l) { return Py_BuildValue("(ds)", l.meters, "m"); }
  static PyTypeObject const* get_pytype() { return &PyTuple_Type; }
};

}  // namespace units

namespace probes {

// A converter whose check runs Python code: the callable given to set_probe decides whether
// an object converts. Python code may let other threads run in the middle of the check.
PyObject* probe = nullptr;

struct source {
  long value;
};
struct target {
  target(source const& s) : value(s.value) {}  // NOLINT: the implicit conversion under test
  long value;
};

struct source_from_probe {
  static bool convertible(PyObject* object) {
    if (probe == nullptr) return false;
    PyObject* verdict = PyObject_CallOneArg(probe, object);
    int truth = verdict != nullptr ? PyObject_IsTrue(verdict) : -1;
    Py_XDECREF(verdict);
    if (truth < 0) PyErr_Clear();  // a check that cannot decide declines
    return truth > 0;
  }
  static source construct(PyObject* object) { return source{PyLong_AsLong(object)}; }
};

}  // namespace probes

namespace overrides {

// A converter for int put in front of the built-in one: it takes ints and strs, as tens.
struct int_in_tens {
  static bool convertible(PyObject* source) {
    return PyLong_Check(source) || PyUnicode_Check(source);
  }
  static int construct(PyObject* source) {
    if (PyUnicode_Check(source)) return 10 * std::stoi(PyUnicode_AsUTF8(source));
    return 10 * static_cast<int>(PyLong_AsLong(source));
  }
};

// A converter for short behind the built-in one: strs of digits.
struct short_from_text {
  static bool convertible(PyObject* source) { return PyUnicode_Check(source); }
  static short construct(PyObject* source) {
    return static_cast<short>(std::stoi(PyUnicode_AsUTF8(source)));
  }
};

}  // namespace overrides

namespace {

// Runs the conversion for the interpreter: what it throws becomes the Python error.
template <class F>
PyObject* for_python(F const& convert) {
  PyObject* result = nullptr;
  py::handle_exception([&] { result = convert(); });
  return result;
}

template <class T>
PyObject* roundtrip(PyObject*, PyObject* source) {
  return for_python([source] {
    T value = py::extract<T>(source);
    return cv::to_python_value<T>::convert(value);
  });
}

// The bytes of a std::string, to show what the conversion made of a str or bytes.
PyObject* string_bytes(PyObject*, PyObject* source) {
  return for_python([source] {
    std::string value = py::extract<std::string>(source);
    return PyBytes_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
  });
}

// The first byte of a char taken by value, as a number (it need not be valid UTF-8 alone).
PyObject* char_code(PyObject*, PyObject* source) {
  return for_python([source] {
    char c = py::extract<char>(source);
    return PyLong_FromLong(static_cast<unsigned char>(c));
  });
}

#define CONVERSIONS_ROUNDTRIP(name, type) \
  { "roundtrip_" name, &roundtrip<type>, METH_O, "extract<" #type "> and back" }

PyMethodDef methods[] = {
    CONVERSIONS_ROUNDTRIP("bool", bool),
    CONVERSIONS_ROUNDTRIP("signed_char", signed char),
    CONVERSIONS_ROUNDTRIP("unsigned_char", unsigned char),
    CONVERSIONS_ROUNDTRIP("short", short),
    CONVERSIONS_ROUNDTRIP("unsigned_short", unsigned short),
    CONVERSIONS_ROUNDTRIP("int", int),
    CONVERSIONS_ROUNDTRIP("unsigned_int", unsigned int),
    CONVERSIONS_ROUNDTRIP("long", long),
    CONVERSIONS_ROUNDTRIP("unsigned_long", unsigned long),
    CONVERSIONS_ROUNDTRIP("long_long", long long),
    CONVERSIONS_ROUNDTRIP("unsigned_long_long", unsigned long long),
    CONVERSIONS_ROUNDTRIP("float", float),
    CONVERSIONS_ROUNDTRIP("double", double),
    CONVERSIONS_ROUNDTRIP("long_double", long double),
    CONVERSIONS_ROUNDTRIP("complex_float", std::complex<float>),
    CONVERSIONS_ROUNDTRIP("complex_double", std::complex<double>),
    CONVERSIONS_ROUNDTRIP("complex_long_double", std::complex<long double>),
    CONVERSIONS_ROUNDTRIP("char", char),
    CONVERSIONS_ROUNDTRIP("text", char const*),
    CONVERSIONS_ROUNDTRIP("wstring", std::wstring),
    CONVERSIONS_ROUNDTRIP("string", std::string),
    CONVERSIONS_ROUNDTRIP("length", units::length),
    {"string_bytes", &string_bytes, METH_O, "the bytes of extract<std::string>"},
    {"char_code", &char_code, METH_O, "the byte of extract<char>"},
    {nullptr, nullptr, 0, nullptr},
};

#undef CONVERSIONS_ROUNDTRIP

}  // namespace

CORVANE_PYTHON_MODULE(conversions) {
  py::to_python_converter<units::length, units::length_to_pair>();
  py::rvalue_from_python<units::length, units::length_from_pair>();
  py::implicitly_convertible<double, units::length>();

  py::rvalue_from_python<probes::source, probes::source_from_probe>();
  py::implicitly_convertible<probes::source, probes::target>();
  py::def("set_probe", [](py::object probe) { Py_XSETREF(probes::probe, Py_NewRef(probe.ptr())); });
  py::def("probed", [](probes::target t) { return t.value; });

  // Registering these changes int and short for the whole process: only tests that run in a
  // process of their own call them.
  py::def("override_int", [] {
    py::rvalue_from_python<int, overrides::int_in_tens>{py::converter_order::before_existing};
  });
  py::def("extend_short", [] {
    py::rvalue_from_python<short, overrides::short_from_text>{py::converter_order::after_existing};
  });
  py::def("int_parameter", [](int i) { return i; });
  py::def("short_parameter", [](short s) { return s; });
  if (PyModule_AddFunctions(py::scope().ptr(), methods) < 0) py::throw_error_already_set();
}
