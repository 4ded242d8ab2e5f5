// The compile-time conversions from Python: parameters of every form, extract<T>, and the
// helpers with which modules register their own converters.
#include "python_test.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace py = corvane::python;
namespace cv = corvane::python::converter;
using corvane_test::take_error;

namespace {

class ArgFromPython : public corvane_test::PythonTest {};

py::object text(char const* utf8) {
  return py::object(py::detail::new_ref(PyUnicode_FromString(utf8)));
}

// A value type that counts its lives, built from Python ints.
struct tally {
  // Shared by all tests of the process, so a test sets both to 0 before it measures. Copies count
  // as built too: a value copied once on its way would show 2 built, not 1.
  static int built, destroyed;
  explicit tally(long v) : value(v) { ++built; }
  tally(tally const& other) : value(other.value) { ++built; }
  ~tally() { ++destroyed; }
  long value;
};
int tally::built = 0;
int tally::destroyed = 0;

struct tally_from_int {
  // PyLong_Check also accepts subclasses of int, bool among them. This test decides the match
  // alone; construct relies on it and does not look at the type again.
  static bool convertible(PyObject* source) { return PyLong_Check(source); }
  static tally construct(PyObject* source) { return tally(PyLong_AsLong(source)); }
  static PyTypeObject const* get_pytype() { return &PyLong_Type; }
};

// The constructor of the static object does the registering. As a function-local static it runs on
// the first call only, so each test can call this itself and works alone or in any order.
void register_tally() { static py::rvalue_from_python<tally, tally_from_int> once; }

// Existing C++ objects, found in capsules by an lvalue converter.
struct gadget {
  // Only destruction is counted: the_gadget outlives the tests, so any count during a test means
  // that a copy was made and destroyed.
  static int destroyed;
  ~gadget() { ++destroyed; }
  int id = 3;
};
int gadget::destroyed = 0;
gadget the_gadget;

// Null means "not mine" and must come without a Python error. PyCapsule_GetPointer alone would set
// one for a wrong object or name, so PyCapsule_IsValid, which sets none, is asked first.
void* open_gadget_capsule(PyObject* source) {
  return PyCapsule_IsValid(source, "gadget") ? PyCapsule_GetPointer(source, "gadget") : nullptr;
}

py::object gadget_capsule() {
  // The static's initializer runs once, so the converter is inserted once however many capsules
  // are made. Tests that need only the converter call this function and drop the capsule.
  static bool registered_once = [] {
    cv::registry::insert(open_gadget_capsule, py::type_id<gadget>());
    return true;
  }();
  (void)registered_once;
  // The null destructor leaves the_gadget alone when the capsule dies: it is a static object that
  // the capsule merely points to.
  return py::object(py::detail::new_ref(PyCapsule_New(&the_gadget, "gadget", nullptr)));
}

// --- parameters ----------------------------------------------------------------------------

TEST_F(ArgFromPython, ValueIsBuiltOnceAndDestroyedWithTheConverter) {
  register_tally();
  py::object five(5);
  tally::built = tally::destroyed = 0;
  {
    cv::arg_from_python<tally> arg(five.ptr());
    ASSERT_TRUE(arg.convertible());
    EXPECT_EQ(tally::built, 0);  // stage 1 builds nothing
    EXPECT_EQ(arg().value, 5);
    // The first call of arg() builds the value and later calls return that same object, so three
    // calls leave built at 1.
    EXPECT_EQ(&arg(), &arg());
    EXPECT_EQ(tally::built, 1);
  }
  EXPECT_EQ(tally::destroyed, 1);
  {
    // Asked whether it can convert but never called, this converter holds no value. Its destructor
    // must then destroy nothing, which is why both counts stay at 1 below.
    cv::arg_from_python<tally const&> unused(five.ptr());
    EXPECT_TRUE(unused.convertible());
  }
  EXPECT_EQ(tally::built, 1);
  EXPECT_EQ(tally::destroyed, 1);
}

TEST_F(ArgFromPython, UnconvertibleArgumentLeavesNoError) {
  register_tally();
  cv::arg_from_python<tally> by_value(text("five").ptr());
  EXPECT_FALSE(by_value.convertible());
  cv::arg_from_python<int const&> by_reference(Py_None);
  EXPECT_FALSE(by_reference.convertible());
  // A str without a UTF-8 form makes the char converter fail with an error of its own.
  py::object surrogate(py::detail::new_ref(PyUnicode_FromOrdinal(0xDCFF)));
  cv::arg_from_python<char const*> as_text(surrogate.ptr());
  EXPECT_FALSE(as_text.convertible());
  // One check for the three refusals above: finding no converter is an answer, not an error. An
  // error left here would also make the fixture's TearDown fail.
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(ArgFromPython, HeldObjectIsUsedInPlace) {
  py::object capsule = gadget_capsule();
  gadget::destroyed = 0;
  {
    cv::arg_from_python<gadget&> reference(capsule.ptr());
    cv::arg_from_python<gadget*> pointer(capsule.ptr());
    cv::arg_from_python<gadget const*> const_pointer(capsule.ptr());
    cv::arg_from_python<gadget> value(capsule.ptr());  // through the lvalue converter's twin
    ASSERT_TRUE(reference.convertible() && pointer.convertible() && const_pointer.convertible() &&
                value.convertible());
    EXPECT_EQ(&reference(), &the_gadget);
    EXPECT_EQ(pointer(), &the_gadget);
    EXPECT_EQ(const_pointer(), &the_gadget);
    // Even the by-value form refers to the held object itself; a copy would have another address.
    EXPECT_EQ(&value(), &the_gadget);
  }
  // All four converters are gone here. Had the by-value one made a gadget of its own, its
  // destruction would have raised the count to 1.
  EXPECT_EQ(gadget::destroyed, 0);
}

TEST_F(ArgFromPython, NoneIsANullPointerButNoReference) {
  // Called for its registration only. Without it the two refusals at the end would hold merely
  // because gadget had no converter.
  gadget_capsule();
  cv::arg_from_python<gadget*> pointer(Py_None);
  ASSERT_TRUE(pointer.convertible());
  EXPECT_EQ(pointer(), nullptr);
  cv::arg_from_python<gadget* const&> pointer_reference(Py_None);
  EXPECT_TRUE(pointer_reference.convertible());
  // None has no object behind it that a reference could name, so only the pointer forms accept it.
  EXPECT_FALSE(cv::arg_from_python<gadget&>(Py_None).convertible());
  // The str spells the capsule's name but is no capsule, so the converter returns null, which here
  // means no match rather than a null pointer.
  EXPECT_FALSE(cv::arg_from_python<gadget*>(text("gadget").ptr()).convertible());
}

TEST_F(ArgFromPython, CharPointerIsTheTextOfAStr) {
  // Five characters in six bytes of UTF-8, so a conversion by way of another encoding would not
  // compare equal.
  py::object word = text("h\xC3\xA9llo");
  cv::arg_from_python<char const*> arg(word.ptr());
  ASSERT_TRUE(arg.convertible());
  EXPECT_STREQ(arg(), "h\xC3\xA9llo");
  // PyUnicode_AsUTF8 keeps the encoded text inside the str and returns the same pointer on each
  // call, so equal addresses prove that nothing was copied. The pointer is good only while the str
  // lives.
  EXPECT_EQ(arg(), PyUnicode_AsUTF8(word.ptr()));  // the str's own text, no copy
  EXPECT_EQ(cv::arg_from_python<char const*>(Py_None)(), nullptr);
  EXPECT_FALSE(cv::arg_from_python<char const*>(py::object(5).ptr()).convertible());
}

// Has no converter at all, so a signature has no Python type to name for it and get_pytype gives
// null.
struct unregistered {};

TEST_F(ArgFromPython, SignatureFacts) {
  register_tally();
  gadget_capsule();
  EXPECT_EQ(cv::arg_from_python<int>::get_pytype(), &PyLong_Type);
  EXPECT_EQ(cv::arg_from_python<double const&>::get_pytype(), &PyFloat_Type);
  EXPECT_EQ(cv::arg_from_python<char const*>::get_pytype(), &PyUnicode_Type);
  EXPECT_EQ(cv::arg_from_python<tally>::get_pytype(), &PyLong_Type);
  EXPECT_EQ(cv::arg_from_python<gadget&>::get_pytype(), nullptr);  // its converter names no type
  EXPECT_EQ(cv::arg_from_python<unregistered const&>::get_pytype(), nullptr);

  // Only non-const references and pointers count as lvalues. A gadget const* does not, although it
  // too points straight at the held object. These are checked while compiling, so a change here
  // breaks the build, not a test run.
  static_assert(!cv::arg_from_python<tally>::is_lvalue);
  static_assert(!cv::arg_from_python<tally const&>::is_lvalue);
  static_assert(cv::arg_from_python<gadget&>::is_lvalue);
  static_assert(cv::arg_from_python<gadget*>::is_lvalue);
  static_assert(!cv::arg_from_python<gadget const*>::is_lvalue);
  static_assert(!cv::arg_from_python<char const*>::is_lvalue);
}

// --- extract -----------------------------------------------------------------------------

TEST_F(ArgFromPython, ExtractRvalueCopiesOrRaisesTheConverterError) {
  py::object number(41);
  int value = py::extract<int>(number);
  EXPECT_EQ(value, 41);
  py::extract<std::string const&> word(text("word"));
  ASSERT_TRUE(word.check());
  EXPECT_EQ(word(), "word");

  py::extract<int> from_text(text("41"));
  // check only answers and leaves no error; get on the same extractor then raises the TypeError.
  // take_error must clear it afterwards, or TearDown reports it as left pending.
  EXPECT_FALSE(from_text.check());
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  EXPECT_THROW(from_text.get(), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message,
            "No registered converter was able to produce a C++ rvalue of type int from this "
            "Python object of type str");
}

TEST_F(ArgFromPython, ExtractConstReferenceIsIntoTheExtractor) {
  py::extract<std::string const&> word(text("word"));
  // Two calls giving one address show that the string is stored in the extractor, not built anew
  // by each call. The reference must not be used after word is gone.
  EXPECT_EQ(&word.get(), &word.get());
  EXPECT_EQ(word.get(), "word");
}

// gadget* and gadget& are different types, which a run-time test parameter cannot carry, so each
// case brings functions with its type built in. They are plain function pointers, so the lambdas
// given for them cannot capture. kind is both a word of the expected message and the test's name.
struct lvalue_failure_case {
  char const* kind;
  bool (*check)(PyObject*);
  void (*get)(PyObject*);
};

class ExtractLvalueFailure : public ArgFromPython,
                             public ::testing::WithParamInterface<lvalue_failure_case> {};

TEST_P(ExtractLvalueFailure, RaisesTheLvalueError) {
  gadget_capsule();
  // An int is no capsule, so the lvalue converter declines it. For the kind "pointer" the message
  // then reads "... extract a C++ pointer to type ...".
  py::object number(5);
  EXPECT_FALSE(GetParam().check(number.ptr()));
  EXPECT_THROW(GetParam().get(number.ptr()), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message, std::string("No registered converter was able to extract a C++ ") +
                               GetParam().kind +
                               " to type (anonymous namespace)::gadget from this Python object of "
                               "type int");
}

// The last argument names each test after its kind. GoogleTest wants these names unique and made
// of letters, digits and underscores, so a kind of two words would not do.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExtractLvalueFailure,
    ::testing::Values(lvalue_failure_case{
                          "pointer", [](PyObject* o) { return py::extract<gadget*>(o).check(); },
                          [](PyObject* o) { py::extract<gadget*>(o).get(); }},
                      lvalue_failure_case{
                          "reference", [](PyObject* o) { return py::extract<gadget&>(o).check(); },
                          [](PyObject* o) { py::extract<gadget&>(o).get(); }}),
    [](auto const& info) { return std::string(info.param.kind); });

TEST_F(ArgFromPython, ExtractLvalues) {
  py::object capsule = gadget_capsule();
  EXPECT_EQ(&py::extract<gadget&>(capsule).get(), &the_gadget);
  EXPECT_EQ(py::extract<gadget const*>(capsule).get(), &the_gadget);
  // A default-made object is None, which converts to a null pointer: check tells success from
  // failure here, the pointer does not. The braces matter, since with py::object() the line would
  // declare a function.
  py::extract<gadget*> none(py::object{});
  EXPECT_TRUE(none.check());
  EXPECT_EQ(none.get(), nullptr);
  // The str and the extractor are temporaries, which last until the comparison inside the macro is
  // done; a pointer kept longer would dangle.
  EXPECT_STREQ(py::extract<char const*>(text("abc")), "abc");
}

TEST_F(ArgFromPython, ExtractFromAFailedCallPassesItsErrorOn) {
  // Stands for a C API call that failed: a null result with an error pending. The constructor
  // itself must throw and keep the KeyError instead of putting a conversion error in its place.
  PyErr_SetString(PyExc_KeyError, "from the call");
  EXPECT_THROW(py::extract<int>(static_cast<PyObject*>(nullptr)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_KeyError);
}

// --- registration helpers ---------------------------------------------------------------------

struct celsius {
  double degrees;
};
struct celsius_to_float {
  // Returns a new reference, as PyFloat_FromDouble gives it.
  static PyObject* convert(celsius const& c) { return PyFloat_FromDouble(c.degrees); }
  static PyTypeObject* get_pytype() { return &PyFloat_Type; }
};

TEST_F(ArgFromPython, ToPythonConverterConvertsObjectsOfTheType) {
  py::to_python_converter<celsius, celsius_to_float>();
  // Out and back: the celsius becomes a Python float, from which a double is extracted. The
  // registration above has to come first, as the object is made through it.
  EXPECT_EQ(py::extract<double>(py::object(celsius{21.5})).get(), 21.5);
  EXPECT_EQ(cv::to_python_value<celsius>::get_pytype(), &PyFloat_Type);
}

struct fahrenheit {
  double degrees;
};
struct fahrenheit_to_float {
  static PyObject* convert(fahrenheit const& f) { return PyFloat_FromDouble(f.degrees); }
};

TEST_F(ArgFromPython, ToPythonConverterWithoutPytype) {
  py::to_python_converter<fahrenheit, fahrenheit_to_float>();
  // fahrenheit_to_float has no get_pytype, so no getter is recorded for signatures, while the
  // conversion itself works all the same.
  EXPECT_EQ(cv::registered<fahrenheit>::converters.to_python_type_getter, nullptr);
  EXPECT_EQ(py::extract<double>(py::object(fahrenheit{70.0})).get(), 70.0);
}

// Converters for one type that tell which of them built the value.
struct ranked {
  int by;
};
// By marks the values a converter builds and Strings selects whether it takes str or int. Each
// pair of arguments is a type of its own, and so a separate converter.
template <int By, bool Strings>
struct ranked_from {
  static bool convertible(PyObject* source) {
    return Strings ? PyUnicode_Check(source) : PyLong_Check(source);
  }
  static ranked construct(PyObject*) { return ranked{By}; }
};

TEST_F(ArgFromPython, RvalueConvertersGoInFrontOrBehind) {
  // The converters now stand in the order 1, 2, 3. The int 5 fits both 1 and 2 and the first wins;
  // the str passes over both and reaches 3. Putting 4 in front makes the order 4, 1, 2, 3, so the
  // same int then gives 4.
  py::rvalue_from_python<ranked, ranked_from<1, false>>();
  py::rvalue_from_python<ranked, ranked_from<2, false>>(py::converter_order::after_existing);
  py::rvalue_from_python<ranked, ranked_from<3, true>>(py::converter_order::after_existing);
  py::object number(5);
  EXPECT_EQ(py::extract<ranked>(number).get().by, 1);
  EXPECT_EQ(py::extract<ranked>(text("five")).get().by, 3);
  py::rvalue_from_python<ranked, ranked_from<4, false>>(py::converter_order::before_existing);
  EXPECT_EQ(py::extract<ranked>(number).get().by, 4);
  EXPECT_FALSE(py::extract<ranked>(Py_None).check());
}

struct meters {
  explicit meters(double v) : value(v) {}
  double value;
};
struct meters_from_str {
  static bool convertible(PyObject* source) { return PyUnicode_Check(source); }
  static meters construct(PyObject* source) {
    // The value is the length of the text, so "four" gives 4.0 and shows which converter built the
    // result.
    return meters(std::strlen(PyUnicode_AsUTF8(source)));
  }
  static PyTypeObject const* get_pytype() { return &PyUnicode_Type; }
};

TEST_F(ArgFromPython, ImplicitConversionBuildsThroughTheSource) {
  py::rvalue_from_python<meters, meters_from_str>();
  py::implicitly_convertible<double, meters>();
  EXPECT_EQ(py::extract<meters>(py::object(2.5)).get().value, 2.5);
  // Two steps: the int 3 is converted to the double 3.0, from which the meters is built. Whatever
  // converts to double is therefore accepted for meters.
  EXPECT_EQ(py::extract<meters>(py::object(3)).get().value, 3.0);
  EXPECT_EQ(py::extract<meters>(text("four")).get().value, 4.0);  // its own converter first
  EXPECT_FALSE(py::extract<meters>(Py_None).check());
  // What meters expects in signatures stays what its own converter says.
  EXPECT_EQ(cv::registered<meters>::converters.expected_from_python_type(), &PyUnicode_Type);
}

// Storage for a type aligned beyond the record: the construct step and the record must agree
// on where the value lives.
struct alignas(64) wide {
  explicit wide(long v) : value(v) {}
  long value;
};
struct wide_from_int {
  static bool convertible(PyObject* source) { return PyLong_Check(source); }
  static wide construct(PyObject* source) { return wide(PyLong_AsLong(source)); }
};

TEST_F(ArgFromPython, OveralignedValueIsBuiltInTheRecordsStorage) {
  py::rvalue_from_python<wide, wide_from_int>();
  py::object number(99);
  cv::arg_from_python<wide const&> arg(number.ptr());
  wide const& value = arg();
  // Had the value been built at one address and read at another, 99 would not come back. The next
  // check asks that the address be a multiple of 64.
  EXPECT_EQ(value.value, 99);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&value) % 64, 0u);
  EXPECT_EQ(py::extract<wide>(number).get().value, 99);
}

}  // namespace
