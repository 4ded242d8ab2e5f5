// Construction of the wrapper bases: the shared reference rule and the constructors that call
// the Python types.
#include "python_test.hpp"

#include <stdexcept>

namespace py = corvane::python;
using corvane_test::refcount;
using corvane_test::take_error;

namespace {

// Opens the protected constructors the way the typed wrapper classes do.
template <class Base>
struct opened : Base {
  // With an empty pack this is also the default constructor, so `test_dict d;` goes through
  // Base().
  template <class... Args>
  explicit opened(Args&&... args) : Base(std::forward<Args>(args)...) {}
};
using test_dict = opened<py::detail::dict_base>;
using test_str = opened<py::detail::str_base>;
using test_slice = opened<py::detail::slice_base>;

class WrapperBases : public corvane_test::PythonTest {};

TEST_F(WrapperBases, CopiesAndMovesBothTakeAReference) {
  test_dict d;
  PyObject* raw = d.ptr();
  EXPECT_TRUE(PyDict_CheckExact(raw));
  EXPECT_EQ(refcount(raw), 1);
  py::detail::dict_base copy(d);
  EXPECT_EQ(refcount(raw), 2);
  // Moving takes a further reference instead of emptying the source, so the count rises from 2 to
  // 3.
  py::detail::dict_base moved(std::move(copy));
  EXPECT_EQ(copy.ptr(), raw);  // the source keeps its object
  EXPECT_EQ(refcount(raw), 3);
  py::detail::dict_base other;
  other = std::move(moved);
  EXPECT_EQ(other.ptr(), raw);
  // The four holders are d, copy, moved and other.
  EXPECT_EQ(refcount(raw), 4);
}

TEST_F(WrapperBases, TagConstructorsFollowTheAdoptionRule) {
  PyObject* raw = PyDict_New();
  {
    // Adoption takes over the reference PyDict_New returned, so the count stays 1; the borrowed
    // one below adds its own.
    test_dict adopted(py::detail::new_non_null_ref(raw));
    EXPECT_EQ(refcount(raw), 1);
    test_dict borrowed(py::detail::borrowed_ref(raw));
    EXPECT_EQ(refcount(raw), 2);
    // Without this third reference the two destructors would free the dictionary, and the count
    // after the scope would be read from a dead object.
    Py_INCREF(raw);
  }
  EXPECT_EQ(refcount(raw), 1);
  Py_DECREF(raw);
  EXPECT_THROW(test_dict(py::detail::new_ref(nullptr)), py::error_already_set);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(WrapperBases, ClassSpecificConstructorsCallThePythonTypes) {
  EXPECT_TRUE(PyList_CheckExact(py::detail::list_base().ptr()));
  EXPECT_EQ(PyTuple_GET_SIZE(py::detail::tuple_base().ptr()), 0);
  EXPECT_EQ(PyLong_AsLong(py::detail::long_base().ptr()), 0);
  // As int("ff", 16): 15 * 16 + 15 = 255.
  EXPECT_EQ(PyLong_AsLong(py::detail::long_base(py::object("ff"), py::object(16)).ptr()), 255);

  py::object d = corvane_test::run("d = {'a': 1, 'b': 2}\n")["d"];
  // Iterating a dictionary yields its keys in insertion order, hence ('a', 'b').
  py::detail::tuple_base keys(d);
  EXPECT_TRUE(keys == corvane_test::run("t = ('a', 'b')\n")["t"]);

  EXPECT_THROW(py::detail::list_base(py::object(3)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(WrapperBases, StringConstructorsCheckTheLength) {
  // The é takes two bytes in UTF-8, so the text has six bytes but five code points.
  char const text[] = "h\xc3\xa9llo";
  test_str whole(text);
  EXPECT_EQ(PyUnicode_GetLength(whole.ptr()), 5);
  // Three bytes cover "h" and the whole é, two code points; an end at text + 2 would split the é.
  test_str part(text, text + 3);
  EXPECT_EQ(PyUnicode_GetLength(part.ptr()), 2);
  EXPECT_EQ(PyUnicode_GetLength(test_str().ptr()), 0);
  EXPECT_TRUE(test_str(py::object(12)) == "12");
  try {
    // The end lies three bytes before the start. The refusal is a C++ exception alone, with no
    // Python error set.
    test_str backwards(text + 3, text);
    ADD_FAILURE() << "a reversed range must be refused";
  } catch (std::range_error const& e) {
    EXPECT_STREQ(e.what(), "str size > ssize_t_max");
  }
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(WrapperBases, SliceMembers) {
  // Null bounds read back as None. The temporary holding 5 is gone after this statement, so stop()
  // relies on the slice's own reference.
  test_slice s(nullptr, py::object(5).ptr(), nullptr);
  EXPECT_TRUE(s.start().is_none());
  EXPECT_EQ(PyLong_AsLong(s.stop().ptr()), 5);
  EXPECT_TRUE(s.step().is_none());
}

}  // namespace
