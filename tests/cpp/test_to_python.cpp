// Conversion to Python in the runtime: char, char const* and PyObject* results and arguments,
// and the owner of a C++ object converted by value for a Python call.
#include "python_test.hpp"

#include <string>
#include <utility>

namespace py = corvane::python;
namespace cv = corvane::python::converter;
using corvane_test::refcount;
using corvane_test::take_error;

namespace {

class ToPython : public corvane_test::PythonTest {};

// Needs a valid str: PyUnicode_AsUTF8 returns null on failure, and a std::string cannot be built
// from null.
std::string text_of(PyObject* str) { return PyUnicode_AsUTF8(str); }

TEST_F(ToPython, CharIsOneCharacterStr) {
  py::object a(py::detail::new_ref(cv::do_return_to_python('A')));
  EXPECT_EQ(text_of(a.ptr()), "A");

  // As UTF-8, 0xE9 opens a three-byte sequence, so on its own it cannot be decoded. The cast
  // selects the char overload, since the literal is an int.
  EXPECT_EQ(cv::do_return_to_python(static_cast<char>(0xE9)), nullptr);
  EXPECT_EQ(take_error().type, PyExc_UnicodeDecodeError);
}

TEST_F(ToPython, TextIsUtf8Str) {
  py::object text(py::detail::new_ref(cv::do_return_to_python("h\xC3\xA9llo")));
  // The six bytes hold five characters, because C3 A9 encodes a single one.
  EXPECT_EQ(PyUnicode_GetLength(text.ptr()), 5);
  EXPECT_EQ(text_of(text.ptr()), "h\xC3\xA9llo");

  EXPECT_EQ(cv::do_return_to_python("\xFF"), nullptr);
  EXPECT_EQ(take_error().type, PyExc_UnicodeDecodeError);
}

TEST_F(ToPython, NullResultsAreNewReferencesToNone) {
  Py_ssize_t const before = refcount(Py_None);
  // The casts choose the overload, as a bare nullptr would fit both pointer types.
  PyObject* from_text = cv::do_return_to_python(static_cast<char const*>(nullptr));
  PyObject* from_object = cv::do_return_to_python(static_cast<PyObject*>(nullptr));
  PyObject* from_argument = cv::do_arg_to_python(nullptr);
  EXPECT_EQ(from_text, Py_None);
  EXPECT_EQ(from_object, Py_None);
  EXPECT_EQ(from_argument, Py_None);
  // All three references are still held here, so the count is exactly three higher; each is then
  // released by hand.
  EXPECT_EQ(refcount(Py_None), before + 3);
  Py_DECREF(from_text);
  Py_DECREF(from_object);
  Py_DECREF(from_argument);
}

TEST_F(ToPython, ReturnedObjectIsHandedOnAndArgumentIsShared) {
  PyObject* list = PyList_New(0);
  // A result passes on the caller's reference, so the count stays 1. An argument adds its own,
  // making 2, hence the two releases at the end.
  EXPECT_EQ(cv::do_return_to_python(list), list);
  EXPECT_EQ(refcount(list), 1);
  EXPECT_EQ(cv::do_arg_to_python(list), list);
  EXPECT_EQ(refcount(list), 2);
  Py_DECREF(list);
  Py_DECREF(list);
}

struct no_converter {};

TEST_F(ToPython, ArgumentWithoutConverterIsTypeErrorEvenForNull) {
  no_converter value;
  // The null source shows that the missing converter is reported before null can become None,
  // unlike for a registered type.
  for (void const* source : {static_cast<void const*>(&value), static_cast<void const*>(nullptr)}) {
    EXPECT_THROW(cv::detail::arg_to_python_base(source, cv::registered<no_converter>::converters),
                 py::error_already_set);
    auto error = take_error();
    EXPECT_EQ(error.type, PyExc_TypeError);
    EXPECT_EQ(error.message,
              "No to_python (by-value) converter found for C++ type: (anonymous "
              "namespace)::no_converter");
  }
}

struct counter {
  long value;
};
// Follows the converter contract: a new reference on success, or null with a Python exception set.
// The pointer must address a counter, as the cast is unchecked.
PyObject* counter_to_python(void const* p) {
  long value = static_cast<counter const*>(p)->value;
  if (value < 0) {
    PyErr_SetString(PyExc_ValueError, "negative counter");
    return nullptr;
  }
  return PyLong_FromLong(value);
}

cv::registration const& counter_converters() {
  // The local static runs the insertion once per process, however many tests call this.
  static bool registered_once = [] {
    cv::registry::insert(counter_to_python, py::type_id<counter>());
    return true;
  }();
  (void)registered_once;
  return cv::registered<counter>::converters;
}

TEST_F(ToPython, ArgumentOwnsTheConvertedObject) {
  // 123456 lies outside CPython's small-integer cache, so the conversion creates a fresh object
  // whose count can be checked exactly.
  counter c{123456};
  cv::detail::arg_to_python_base arg(&c, counter_converters());
  PyObject* held = arg.get();
  EXPECT_EQ(PyLong_AsLong(held), 123456);
  EXPECT_EQ(refcount(held), 1);
  {
    cv::detail::arg_to_python_base copy(arg);
    cv::detail::arg_to_python_base moved(std::move(copy));
    EXPECT_EQ(copy.get(), held);  // a move shares, it does not empty its source
    EXPECT_EQ(moved.get(), held);
    EXPECT_EQ(refcount(held), 3);
    counter other{654321};
    // Starts out holding a different integer, so the move assignment has to replace it.
    cv::detail::arg_to_python_base assigned(&other, counter_converters());
    assigned = std::move(moved);
    EXPECT_EQ(assigned.get(), held);
    EXPECT_EQ(moved.get(), held);
    EXPECT_EQ(refcount(held), 4);
  }
  // Leaving the block destroys copy, moved and assigned, taking the count from 4 back to 1.
  EXPECT_EQ(refcount(held), 1);
}

TEST_F(ToPython, ArgumentOfNullIsNoneAndFailedConversionPassesItsError) {
  // The converter cannot have run here, since it would dereference the null pointer.
  cv::detail::arg_to_python_base none(nullptr, counter_converters());
  EXPECT_EQ(none.get(), Py_None);

  counter negative{-1};
  // The converter's null result becomes a C++ exception, while its own ValueError stays as the
  // Python error.
  EXPECT_THROW(cv::detail::arg_to_python_base(&negative, counter_converters()),
               py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_ValueError);
  EXPECT_EQ(error.message, "negative counter");
}

TEST_F(ToPython, ValueWithoutBuiltInConversionGoesThroughTheRegistry) {
  counter_converters();  // registers the converter when this test runs first or alone
  counter c{42};
  PyObject* converted = cv::to_python_value<counter>::convert(c);
  // Stops the test on null, because the lines below use and release the new reference.
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(PyLong_AsLong(converted), 42);
  Py_DECREF(converted);
  EXPECT_EQ(py::extract<long>(py::object(c)).get(), 42);

  // No converter: null with the TypeError, as every to_python_value reports failure.
  EXPECT_EQ(cv::to_python_value<no_converter>::convert(no_converter()), nullptr);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_EQ(cv::to_python_value<no_converter>::get_pytype(), nullptr);
}

}  // namespace
