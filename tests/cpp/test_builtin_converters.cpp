// The built-in from-Python converters, one row per C++ type: the single converter registered
// when the library was loaded, its expected Python type, and what its check accepts. Values and
// range errors are tested from Python (tests/python/test_conversions.py).
#include "python_test.hpp"

#include <complex>
#include <string>

namespace py = corvane::python;
namespace cv = corvane::python::converter;

namespace {

// Checks converters by table: row<T>() packs a label, two functions instantiated for T, the
// expected Python type and two Python expressions into a plain builtin_row, so a single pair of
// parameterized tests can serve every C++ type. One test inspects the registry entry; the other
// evaluates the two expressions and asks the converter for a yes or no. A separate test puts
// objects of unusual classes to several C++ types at once through the same converts<T>(). Values
// are not extracted here, so an accepted expression may still be out of range for its type.
struct builtin_row {
  char const* label;
  cv::registration const* (*registration)();
  bool (*converts)(PyObject*);
  PyTypeObject* expected;
  bool is_lvalue_converter;
  char const* accepted;  // Python expressions
  char const* rejected;
};

// Uses query(), which gives null for a type without an entry, so a missing registration shows up
// as a failed assertion in the test.
template <class T>
cv::registration const* registration_of() {
  return cv::registry::query(py::type_id<T>());
}

// Stops at check(), before any value is produced. That is why 65536 can count as accepted for
// unsigned short, and why an object whose __index__ raises still passes.
template <class T>
bool converts(PyObject* source) {
  return py::extract<T>(source).check();
}

// Stores the addresses of the two templates for T, which is where the C++ type is erased. The
// lvalue flag starts as false; char_row() sets it for the one type that differs.
template <class T>
builtin_row row(char const* label, PyTypeObject* expected, char const* accepted,
                char const* rejected) {
  return builtin_row{label, registration_of<T>, converts<T>, expected, false, accepted, rejected};
}

// Each call gets a new globals dictionary, so expressions cannot see each other's names. The
// builtins are put in so that names such as type and float resolve; PyEval_GetBuiltins() lends its
// reference and the dictionary takes its own, so nothing is released here.
py::object evaluate(char const* expression) {
  py::object globals(py::detail::new_ref(PyDict_New()));
  PyDict_SetItemString(globals.ptr(), "__builtins__", PyEval_GetBuiltins());
  return py::object(
      py::detail::new_ref(PyRun_String(expression, Py_eval_input, globals.ptr(), globals.ptr())));
}

class BuiltinConverter : public corvane_test::PythonTest,
                         public ::testing::WithParamInterface<builtin_row> {};

TEST_P(BuiltinConverter, HasItsOneConverterFromLoad) {
  builtin_row const& r = GetParam();
  cv::registration const* converters = r.registration();
  // These two are ASSERTs because the lines below dereference both pointers.
  ASSERT_NE(converters, nullptr);
  ASSERT_NE(converters->rvalue_converters, nullptr);
  // A null next means the chain ends after its first converter; a second registration for the same
  // type would fail here.
  EXPECT_EQ(converters->rvalue_converters->next, nullptr);
  EXPECT_EQ(converters->lvalue_converters != nullptr, r.is_lvalue_converter);
  EXPECT_EQ(converters->class_object, nullptr);
  EXPECT_EQ(converters->to_python_converter, nullptr);
  EXPECT_EQ(converters->expected_from_python_type(), r.expected);
}

TEST_P(BuiltinConverter, ChecksAcceptAndRejectWithoutError) {
  builtin_row const& r = GetParam();
  // The evaluated object is a temporary that lives to the end of the full expression, so its
  // pointer stays valid during the check.
  EXPECT_TRUE(r.converts(evaluate(r.accepted).ptr())) << r.accepted;
  EXPECT_FALSE(r.converts(evaluate(r.rejected).ptr())) << r.rejected;
}

// Objects of other types that convert to numbers: taken as operator.index, float() and
// complex() take them, never a float by an integer, nor text by any number.
struct other_number_row {
  char const* expression;
  bool integer, truth, floating, complex;
};

class OtherNumbers : public corvane_test::PythonTest {};

// The rows single out special methods and their precedence. FC has both __float__ and __complex__
// and passes only as complex; FI is a float, so its __index__ does not make it an integer; SI is
// text, so its number methods count for nothing. R would raise ZeroDivisionError if __index__ were
// called, yet is accepted, so the check has to look for the method without running it.
TEST_F(OtherNumbers, AreCheckedAsPythonsConversionsTakeThem) {
  other_number_row const rows[] = {
      {"type('I', (), {'__index__': lambda s: 3})()", true, true, true, true},
      {"type('F', (), {'__float__': lambda s: 0.5})()", false, false, true, true},
      {"type('C', (), {'__complex__': lambda s: 1j})()", false, false, false, true},
      {"type('FC', (), {'__float__': lambda s: 0.5, '__complex__': lambda s: 1j})()", false, false,
       false, true},
      {"type('FI', (float,), {'__index__': lambda s: 1})(2.0)", false, false, true, true},
      {"type('SI', (str,), {'__index__': lambda s: 1, '__float__': lambda s: 1.0})('1')", false,
       false, false, false},
      {"type('R', (), {'__index__': lambda s: 1 / 0})()", true, true, true, true},
  };
  for (other_number_row const& r : rows) {
    py::object const x = evaluate(r.expression);
    EXPECT_EQ(converts<int>(x.ptr()), r.integer) << r.expression;
    EXPECT_EQ(converts<unsigned long long>(x.ptr()), r.integer) << r.expression;
    EXPECT_EQ(converts<bool>(x.ptr()), r.truth) << r.expression;
    EXPECT_EQ(converts<double>(x.ptr()), r.floating) << r.expression;
    EXPECT_EQ(converts<float>(x.ptr()), r.floating) << r.expression;
    EXPECT_EQ(converts<std::complex<double>>(x.ptr()), r.complex) << r.expression;
    // A check answers through its result alone. An error left pending would also leak into the
    // next row.
    EXPECT_EQ(PyErr_Occurred(), nullptr) << r.expression;
  }
}

// '' is accepted and b'x' is refused, even though wstring below takes bytes.
builtin_row char_row() {
  builtin_row r = row<char>("char", &PyUnicode_Type, "''", "b'x'");
  r.is_lvalue_converter = true;
  return r;
}

// The label becomes the end of the test name, so labels have to be unique and free of spaces,
// hence "signed_char". Several accepted expressions are not of the expected type: None for bool, 1
// for float, b'abc' for wstring.
INSTANTIATE_TEST_SUITE_P(
    Rows, BuiltinConverter,
    ::testing::Values(
        row<bool>("bool", &PyBool_Type, "None", "0.0"),
        row<signed char>("signed_char", &PyLong_Type, "True", "1.0"),
        row<unsigned char>("unsigned_char", &PyLong_Type, "255", "'1'"),
        row<short>("short", &PyLong_Type, "-32768", "1.0"),
        row<unsigned short>("unsigned_short", &PyLong_Type, "65536", "b'1'"),
        row<int>("int", &PyLong_Type, "type('I', (int,), {})(3)", "1.0"),
        row<unsigned int>("unsigned_int", &PyLong_Type, "3", "None"),
        row<long>("long", &PyLong_Type, "-5", "1j"),
        row<unsigned long>("unsigned_long", &PyLong_Type, "2**64 - 1", "1.5"),
        row<long long>("long_long", &PyLong_Type, "-2**63", "'-1'"),
        row<unsigned long long>("unsigned_long_long", &PyLong_Type, "2**64 - 1", "[]"),
        row<float>("float", &PyFloat_Type, "1", "'1.0'"),
        row<double>("double", &PyFloat_Type, "type('F', (float,), {})(2.5)", "None"),
        row<long double>("long_double", &PyFloat_Type, "True", "1j"),
        row<std::complex<float>>("complex_float", &PyComplex_Type, "1+2j", "'x'"),
        row<std::complex<double>>("complex_double", &PyComplex_Type, "3", "None"),
        row<std::complex<long double>>("complex_long_double", &PyComplex_Type, "2.5", "b'1'"),
        char_row(), row<std::wstring>("wstring", &PyUnicode_Type, "b'abc'", "1"),
        row<std::string>("string", &PyUnicode_Type, "'\\u00e9'", "bytearray(b'x')")),
    [](auto const& info) { return std::string(info.param.label); });

}  // namespace
