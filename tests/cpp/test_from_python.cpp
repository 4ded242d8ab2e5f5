// Conversion from Python: the two stages, the recursion guard of implicit conversions, the
// results of Python calls with their dangling checks, the type checks and the shared-pointer
// deleter. The C++ objects found here live in capsules, which an lvalue converter opens.
#include "python_test.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace py = corvane::python;
namespace cv = corvane::python::converter;
using corvane_test::refcount;
using corvane_test::take_error;

namespace {

// Drives the from-Python converters directly and checks their results, their errors and the
// references they consume. Rvalue conversion goes in two stages: the first looks for a converter
// that accepts the object, the second constructs the value or raises. The result functions take
// over the reference a Python call returned, so the tests add one of their own whenever they look
// at the object afterwards. Registrations last for the process, which is why most conversion tests
// use a C++ type of their own and the widget converter is inserted once.
class FromPython : public corvane_test::PythonTest {};

struct widget {
  int id;
};
widget the_widget{7};

void* open_widget_capsule(PyObject* source) {
  // PyCapsule_GetPointer sets a Python error for a wrong object while PyCapsule_IsValid doesn't,
  // so asking first lets a refusal stay silent.
  return PyCapsule_IsValid(source, "widget") ? PyCapsule_GetPointer(source, "widget") : nullptr;
}

// Set when a capsule dies. It is never cleared by the destructor, so a test resets it before
// relying on it.
bool capsule_destroyed = false;
void note_capsule_destruction(PyObject*) { capsule_destroyed = true; }

// A new reference to a capsule that holds the_widget.
PyObject* new_widget_capsule() {
  // The capsule points at a global, so its destructor has nothing to free and only leaves a note.
  return PyCapsule_New(&the_widget, "widget", note_capsule_destruction);
}

cv::registration const& widget_converters() {
  // The static initialiser runs on the first call only, so repeated calls from different tests
  // don't insert the converter again.
  static bool registered_once = [] {
    cv::registry::insert(open_widget_capsule, py::type_id<widget>());
    return true;
  }();
  (void)registered_once;
  return cv::registered<widget>::converters;
}

// --- the two stages -----------------------------------------------------------------------

struct refused {};
// A null result from a check means that the converter refuses the object.
void* decline(PyObject*) { return nullptr; }

TEST_F(FromPython, StageOneOfARefusedObjectSetsNoErrorAndStageTwoRaises) {
  cv::registry::insert(decline, nullptr, py::type_id<refused>());
  cv::registration const& r = cv::registered<refused>::converters;
  // Stage one only reports the refusal through a null accepted, which lets a caller try something
  // else; the TypeError is left to stage two.
  cv::rvalue_from_python_stage1_data data = cv::rvalue_from_python_stage1(Py_None, r);
  EXPECT_EQ(data.accepted, nullptr);
  EXPECT_EQ(PyErr_Occurred(), nullptr);

  EXPECT_THROW(cv::rvalue_from_python_stage2(Py_None, data, r), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message,
            "No registered converter was able to produce a C++ rvalue of type "
            "(anonymous namespace)::refused from this Python object of type NoneType");
}

struct throws_on_construct {};
// Any non-null pointer means acceptance, and the source itself will do.
void* accept_anything(PyObject* source) { return source; }
void construct_by_throwing(PyObject*, cv::rvalue_from_python_stage1_data*) {
  throw std::runtime_error("construct failed");
}

TEST_F(FromPython, ConstructStepExceptionPropagatesUnchanged) {
  cv::registry::insert(accept_anything, construct_by_throwing, py::type_id<throws_on_construct>());
  cv::registration const& r = cv::registered<throws_on_construct>::converters;
  cv::rvalue_from_python_stage1_data data = cv::rvalue_from_python_stage1(Py_None, r);
  EXPECT_EQ(data.accepted, Py_None);
  EXPECT_EQ(data.construct, &construct_by_throwing);
  // The C++ exception has to come out as it is, not turned into a Python error on the way.
  EXPECT_THROW(cv::rvalue_from_python_stage2(Py_None, data, r), std::runtime_error);
}

TEST_F(FromPython, RvalueResultUsesTheRegistrationInAccepted) {
  PyObject* seven = PyLong_FromLong(7);
  // The data starts from the registration rather than from a stage one result, so the call below
  // has to find the converter itself before it can construct the int.
  cv::rvalue_from_python_data<int> data(cv::registered<int>::converters);
  void* value = cv::rvalue_result_from_python(seven, data);
  EXPECT_TRUE(data.built());
  EXPECT_EQ(*static_cast<int*>(value), 7);
  Py_DECREF(seven);
}

// --- the recursion guard of implicit conversions ----------------------------------------------

struct pong;
struct ping {
  ping() = default;
  // Neither converting constructor is explicit, because implicitly_convertible is used in both
  // directions and the cycle needs both.
  ping(pong const&) {}  // NOLINT
};
struct pong {
  pong() = default;
  pong(ping const&) {}  // NOLINT
};

int ping_checks = 0;
// Refuses every object but counts the question, which makes a second walk through ping's
// converters visible.
void* count_ping_check(PyObject*) {
  ++ping_checks;
  return nullptr;
}

struct ping_from_int {
  static bool convertible(PyObject* source) { return PyLong_CheckExact(source); }
  static ping construct(PyObject*) { return ping(); }
};

TEST_F(FromPython, ImplicitConversionsLeadingBackStopThere) {
  cv::registry::insert(count_ping_check, nullptr, py::type_id<ping>());
  py::implicitly_convertible<ping, pong>();
  py::implicitly_convertible<pong, ping>();

  // ping asks pong, which asks ping again: the inner repeat answers false without walking.
  py::object text(py::detail::new_ref(PyUnicode_FromString("neither")));
  EXPECT_FALSE(
      cv::implicit_rvalue_convertible_from_python(text.ptr(), cv::registered<ping>::converters));
  // One check means that the nested question about ping was cut off; walking again would have
  // counted 2 or never ended.
  EXPECT_EQ(ping_checks, 1);
  EXPECT_FALSE(py::extract<pong>(text).check());

  // Once ping accepts ints, pong does too, through ping.
  py::rvalue_from_python<ping, ping_from_int>();
  py::object five(5);
  EXPECT_TRUE(
      cv::implicit_rvalue_convertible_from_python(five.ptr(), cv::registered<pong>::converters));
  py::extract<pong> as_pong(five);
  ASSERT_TRUE(as_pong.check());
  // check() only tests convertibility; get() goes through the construction, from 5 to a ping and
  // from that to a pong.
  as_pong.get();
}

struct shaky {};
bool shaky_throws = true;
void* shaky_check(PyObject* source) {
  // Throws in the middle of the test for convertibility, while the type is marked as being
  // visited.
  if (shaky_throws) throw std::runtime_error("check failed");
  return source;
}

TEST_F(FromPython, ImplicitTestIsUnmarkedWhenACheckThrows) {
  cv::registry::insert(shaky_check, nullptr, py::type_id<shaky>());
  cv::registration const& r = cv::registered<shaky>::converters;
  EXPECT_THROW(cv::implicit_rvalue_convertible_from_python(Py_None, r), std::runtime_error);
  // A mark left behind would make this answer false.
  shaky_throws = false;
  EXPECT_TRUE(cv::implicit_rvalue_convertible_from_python(Py_None, r));
}

// --- results of Python calls --------------------------------------------------------------

TEST_F(FromPython, PointerResultOfNoneIsNullAndReleasesIt) {
  Py_INCREF(Py_None);  // the call's new reference
  // Read after the added reference, so a drop of one shows that exactly this reference was
  // consumed.
  Py_ssize_t const before = refcount(Py_None);
  EXPECT_EQ(cv::pointer_result_from_python(Py_None, widget_converters()), nullptr);
  EXPECT_EQ(refcount(Py_None), before - 1);
}

// A reference can't be null, so None is an error here where the pointer version accepts it. The
// reference is released even though the call throws.
TEST_F(FromPython, ReferenceResultOfNoneIsTypeError) {
  Py_INCREF(Py_None);
  Py_ssize_t const before = refcount(Py_None);
  EXPECT_THROW(cv::reference_result_from_python(Py_None, widget_converters()),
               py::error_already_set);
  EXPECT_EQ(refcount(Py_None), before - 1);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message,
            "No registered converter was able to extract a C++ reference to type "
            "(anonymous namespace)::widget from this Python object of type NoneType");
}

struct lvalue_result_case {
  // Serves as the test name suffix and as the word expected in the error messages, so it must
  // match the library's wording.
  char const* kind;
  void* (*convert)(PyObject*, cv::registration const&);
};

class LvalueResult : public FromPython, public ::testing::WithParamInterface<lvalue_result_case> {};

TEST_P(LvalueResult, WithAnotherReferenceGivesTheAddress) {
  PyObject* capsule = new_widget_capsule();
  Py_INCREF(capsule);  // one for the call's result, one kept here
  EXPECT_EQ(GetParam().convert(capsule, widget_converters()), &the_widget);
  // Two references went in and the conversion consumed one, so the address stays valid through the
  // one kept here.
  EXPECT_EQ(refcount(capsule), 1);
  Py_DECREF(capsule);
}

TEST_P(LvalueResult, OnlyReferenceIsDanglingAndTheObjectDies) {
  capsule_destroyed = false;
  // The new capsule has a count of 1, and consuming that reference destroys it. The address would
  // then outlive its object, hence the ReferenceError instead of a result.
  EXPECT_THROW(GetParam().convert(new_widget_capsule(), widget_converters()),
               py::error_already_set);
  EXPECT_TRUE(capsule_destroyed);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_ReferenceError);
  EXPECT_EQ(error.message, std::string("Attempt to return dangling ") + GetParam().kind +
                               " to object of type: (anonymous namespace)::widget");
}

TEST_P(LvalueResult, UnconvertibleObjectIsTypeErrorAndReleased) {
  PyObject* text = PyUnicode_FromString("not a widget");
  // The second reference keeps the string alive past the failed conversion, so that its count can
  // still be read.
  Py_INCREF(text);
  EXPECT_THROW(GetParam().convert(text, widget_converters()), py::error_already_set);
  EXPECT_EQ(refcount(text), 1);
  Py_DECREF(text);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message, std::string("No registered converter was able to extract a C++ ") +
                               GetParam().kind +
                               " to type (anonymous namespace)::widget from this Python object "
                               "of type str");
}

TEST_P(LvalueResult, FailedCallPassesItsErrorOn) {
  // A null result stands for a failed Python call, whose pending error must reach the caller and
  // not be replaced by a conversion error.
  PyErr_SetString(PyExc_KeyError, "from the call");
  EXPECT_THROW(GetParam().convert(nullptr, widget_converters()), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_KeyError);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LvalueResult,
    ::testing::Values(lvalue_result_case{"pointer", cv::pointer_result_from_python},
                      lvalue_result_case{"reference", cv::reference_result_from_python}),
    [](auto const& info) { return std::string(info.param.kind); });

TEST_F(FromPython, ThrowNoPointerLeavesTheCountAlone) {
  PyObject* text = PyUnicode_FromString("not a widget");
  EXPECT_THROW(cv::throw_no_pointer_from_python(text, widget_converters()), py::error_already_set);
  // Unlike the result functions, this one only raises; the reference remains the test's to
  // release.
  EXPECT_EQ(refcount(text), 1);
  Py_DECREF(text);
  EXPECT_EQ(take_error().message,
            "No registered converter was able to extract a C++ pointer to type "
            "(anonymous namespace)::widget from this Python object of type str");
}

TEST_F(FromPython, VoidResultReleasesOrThrows) {
  PyObject* list = PyList_New(0);
  Py_INCREF(list);
  cv::void_result_from_python(list);
  EXPECT_EQ(refcount(list), 1);
  Py_DECREF(list);

  // Null again means failure here, not an empty result.
  PyErr_SetString(PyExc_KeyError, "from the call");
  EXPECT_THROW(cv::void_result_from_python(nullptr), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_KeyError);
}

// --- type checks --------------------------------------------------------------------------

TEST_F(FromPython, PytypeCheckAcceptsSubclassInstances) {
  // bool derives from int, so True passes and comes back as the same object.
  EXPECT_EQ(py::pytype_check(&PyLong_Type, Py_True), Py_True);
  py::object text(py::detail::new_ref(PyUnicode_FromString("x")));
  EXPECT_THROW(py::pytype_check(&PyLong_Type, text.ptr()), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message, "Expecting an object of type int; got an object of type str instead");
}

TEST_F(FromPython, PytypeCheckPassesAFailingInstanceCheckOn) {
  py::object ns = corvane_test::run(
      "class Meta(type):\n"
      "    def __instancecheck__(cls, instance):\n"
      "        raise KeyError('instancecheck')\n"
      "class Checked(metaclass=Meta):\n"
      "    pass\n");
  py::object checked = ns["Checked"];
  // None is not a direct instance of Checked, so the check can't be settled by exact type and has
  // to call the raising hook. Its KeyError must not be covered by the usual TypeError.
  EXPECT_THROW(py::pytype_check(reinterpret_cast<PyTypeObject*>(checked.ptr()), Py_None),
               py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_KeyError);
  EXPECT_EQ(error.message, "'instancecheck'");
}

TEST_F(FromPython, CheckedDowncastSetsNoError) {
  EXPECT_EQ(cv::checked_downcast_impl(Py_True, &PyLong_Type), Py_True);
  // A mismatch is an ordinary answer here, unlike in pytype_check, which raises.
  EXPECT_EQ(cv::checked_downcast_impl(Py_None, &PyLong_Type), nullptr);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

// --- the shared-pointer deleter -----------------------------------------------------------

TEST_F(FromPython, SharedPtrDeleterReleasesExactlyOnce) {
  PyObject* owner = PyList_New(0);
  {
    // borrowed makes the handle add a reference of its own, taking the count from 1 to 2; the copy
    // below makes it 3.
    cv::shared_ptr_deleter deleter(py::handle<>(py::borrowed(owner)));
    EXPECT_EQ(refcount(owner), 2);
    cv::shared_ptr_deleter copy(deleter);
    EXPECT_EQ(refcount(owner), 3);
    // The pointer argument plays no part, since what the deleter gives up is its owner. Clearing
    // owner keeps the destructor from releasing it a second time.
    copy(nullptr);
    EXPECT_EQ(refcount(owner), 2);
    EXPECT_TRUE(!copy.owner);
  }
  // The called copy released nothing more on destruction; the other released its own.
  EXPECT_EQ(refcount(owner), 1);
  Py_DECREF(owner);
}

TEST_F(FromPython, SharedPointerKeepsItsOwnerAlive) {
  PyObject* capsule = new_widget_capsule();
  capsule_destroyed = false;
  std::shared_ptr<widget> shared(static_cast<widget*>(open_widget_capsule(capsule)),
                                 cv::shared_ptr_deleter(py::handle<>(capsule)));
  std::shared_ptr<widget> second = shared;
  shared.reset();
  // second still shares the control block, so the deleter hasn't run yet.
  EXPECT_FALSE(capsule_destroyed);
  EXPECT_EQ(second->id, 7);
  second.reset();
  EXPECT_TRUE(capsule_destroyed);
}

}  // namespace
