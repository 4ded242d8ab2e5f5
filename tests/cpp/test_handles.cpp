// Ownership of handle<> and api::object: every constructor, copy, move, assignment and
// release leaves the counts the adoption rule says.
#include "python_test.hpp"

namespace py = corvane::python;
using corvane_test::refcount;
using corvane_test::take_error;

namespace {

class Handles : public corvane_test::PythonTest {
 protected:
  // A fresh object that nothing else refers to.
  static PyObject* fresh() { return PyList_New(0); }
};

TEST_F(Handles, DefaultHandleIsNull) {
  py::handle<> h;
  EXPECT_TRUE(!h);
  EXPECT_FALSE(h ? true : false);
  EXPECT_EQ(h.get(), nullptr);
  EXPECT_EQ(h.release(), nullptr);
  h.reset();
  EXPECT_TRUE(!h);
  // Null handles copy, assign and die without touching any object.
  py::handle<> copy(h);
  py::handle<> other(fresh());
  PyObject* raw = other.get();
  // The test's own reference keeps the list alive once `other` gives up its one, so that its count
  // can still be read after the assignment.
  Py_INCREF(raw);
  other = copy;  // releases the list, takes nothing
  EXPECT_TRUE(!other);
  EXPECT_TRUE(!copy);
  EXPECT_EQ(refcount(raw), 1);
  Py_DECREF(raw);
}

TEST_F(Handles, AdoptionRules) {
  PyObject* raw = fresh();
  {
    py::handle<> adopted(raw);  // the new reference passes to the handle
    EXPECT_EQ(refcount(raw), 1);
    py::handle<> borrowed_one(py::borrowed(raw));
    EXPECT_EQ(refcount(raw), 2);
    py::handle<> tagged(py::detail::borrowed_ref(raw));
    EXPECT_EQ(refcount(raw), 3);
    py::handle<> copy(adopted);
    EXPECT_EQ(refcount(raw), 4);
    // A move passes the reference on without touching the count and empties the source. Objects
    // behave differently, as ObjectTagsAndCopies shows.
    py::handle<> moved(std::move(copy));
    EXPECT_EQ(refcount(raw), 4);
    EXPECT_TRUE(!copy);
    Py_INCREF(raw);  // keeps it alive past the handles
  }
  // At the closing brace `adopted`, `borrowed_one`, `tagged` and `moved` give back one reference
  // each and the emptied `copy` gives back none: 5 - 4 = 1, the reference taken by hand.
  EXPECT_EQ(refcount(raw), 1);
  Py_DECREF(raw);
}

TEST_F(Handles, NullFromFailedCallThrowsWithTheCallsError) {
  // The error is set by hand, as a failing Python call would leave it. The constructor has to
  // throw without replacing it, so the ValueError must still be there afterwards.
  PyErr_SetString(PyExc_ValueError, "from the call");
  EXPECT_THROW(py::handle<>(static_cast<PyObject*>(nullptr)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  py::handle<> none_ok(py::null_ok(static_cast<PyObject*>(nullptr)));
  EXPECT_TRUE(!none_ok);
  py::handle<> borrowed_null(py::null_ok(py::borrowed(static_cast<PyObject*>(nullptr))));
  EXPECT_TRUE(!borrowed_null);
}

TEST_F(Handles, NullOkBorrowedIncrements) {
  PyObject* raw = fresh();
  {
    // Allowing null does not change the borrowing: a non-null pointer still gets its own
    // reference, which the handle gives back at the end of the block.
    py::handle<> h(py::null_ok(py::borrowed(raw)));
    EXPECT_EQ(refcount(raw), 2);
  }
  EXPECT_EQ(refcount(raw), 1);
  Py_DECREF(raw);
}

TEST_F(Handles, ReleaseHandsOverTheReference) {
  PyObject* raw = fresh();
  // One reference goes to the handle and comes back through release(); this second one keeps the
  // list valid in any case. Since the emptied handle drops nothing, both remain and are released
  // by hand below.
  Py_INCREF(raw);
  {
    py::handle<> h(raw);
    EXPECT_EQ(h.release(), raw);
    EXPECT_TRUE(!h);
  }
  EXPECT_EQ(refcount(raw), 2);
  Py_DECREF(raw);
  Py_DECREF(raw);
}

TEST_F(Handles, SelfAssignmentOfTheLastReferenceKeepsTheObject) {
  py::handle<> h(fresh());
  PyObject* raw = h.get();
  py::handle<>& same = h;
  // The handle owns the sole reference here. An assignment that released the old object before
  // taking the new one would free the list, and the handle would point at a dead object.
  h = same;
  EXPECT_EQ(h.get(), raw);
  EXPECT_EQ(refcount(raw), 1);
  EXPECT_TRUE(PyList_Check(raw));
}

TEST_F(Handles, AssignmentTransfersCounts) {
  py::handle<> a(fresh());
  py::handle<> b(fresh());
  PyObject* old_a = a.get();
  Py_INCREF(old_a);
  // The assignment takes a second reference to b's list (1 to 2) and releases a's old list (2 to
  // 1), which survives through the reference taken by hand.
  a = b;
  EXPECT_EQ(refcount(b.get()), 2);
  EXPECT_EQ(refcount(old_a), 1);
  Py_DECREF(old_a);
  a.reset();
  EXPECT_EQ(refcount(b.get()), 1);
}

TEST_F(Handles, ObjectDefaultsToNone) {
  Py_ssize_t before = refcount(Py_None);
  {
    py::object o;
    EXPECT_TRUE(o.is_none());
    EXPECT_EQ(refcount(Py_None), before + 1);
  }
  EXPECT_EQ(refcount(Py_None), before);
}

TEST_F(Handles, ObjectFromNullHandleThrowsWithoutSettingAnError) {
  // An empty handle throws the same exception type as a failed call, but no Python error is set,
  // so code that catches it cannot count on finding one.
  EXPECT_THROW(py::object(py::handle<>()), py::error_already_set);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Handles, ObjectTagsAndCopies) {
  PyObject* raw = fresh();
  {
    py::object adopted(py::detail::new_non_null_ref(raw));
    EXPECT_EQ(refcount(raw), 1);
    py::object borrowed_one(py::detail::borrowed_ref(raw));
    EXPECT_EQ(refcount(raw), 2);
    py::object copy(adopted);
    EXPECT_EQ(refcount(raw), 3);
    // A move is a copy: the source keeps its reference.
    py::object moved(std::move(copy));
    EXPECT_EQ(refcount(raw), 4);
    EXPECT_EQ(copy.ptr(), raw);
    py::object other;
    other = std::move(moved);
    EXPECT_EQ(refcount(raw), 5);
    Py_INCREF(raw);
  }
  EXPECT_EQ(refcount(raw), 1);
  Py_DECREF(raw);
  // new_ref() accepts the result of a call that may have failed, so null throws instead of giving
  // an object without a pointer.
  EXPECT_THROW(py::object(py::detail::new_ref(nullptr)), py::error_already_set);
}

TEST_F(Handles, ObjectFromHandleTakesItsOwnReference) {
  py::handle<> h(fresh());
  py::object o(h);
  EXPECT_EQ(refcount(h.get()), 2);
}

}  // namespace
