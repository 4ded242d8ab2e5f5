// The object protocol seen from C++: attribute defaults, slices, floor division, comparisons
// returning objects and in-place operators on mutable operands.
#include "python_test.hpp"

#include <sstream>

namespace py = corvane::python;
using corvane_test::evaluate;
using corvane_test::refcount;
using corvane_test::run;
using corvane_test::take_error;

namespace {

class ObjectProtocol : public corvane_test::PythonTest {
 protected:
  // The namespace is built anew for each test. The getters of `broken` and `missing_inside` exist
  // but raise when they run, unlike a name that is simply absent, and `raises` answers each
  // missing name with a subclass of AttributeError.
  void SetUp() override {
    ns =
        run("class Thing:\n"
            "    @property\n"
            "    def broken(self):\n"
            "        raise ValueError('getter')\n"
            "    @property\n"
            "    def missing_inside(self):\n"
            "        raise AttributeError('inner')\n"
            "thing = Thing()\n"
            "class SubAttributeError(AttributeError): pass\n"
            "class Raises:\n"
            "    def __getattr__(self, name):\n"
            "        raise SubAttributeError(name)\n"
            "raises = Raises()\n");
  }
  py::object value(char const* name) { return py::api::getitem(ns, py::object(name)); }
  py::object ns;
};

TEST_F(ObjectProtocol, GetattrDefaultOnlyForAttributeError) {
  py::object thing = value("thing");
  py::object fallback(42);
  Py_ssize_t before = refcount(fallback.ptr());
  // The fallback itself comes back, not a copy, and the result holds its own reference to it.
  py::object got = py::api::getattr(thing, "missing", fallback);
  EXPECT_EQ(got.ptr(), fallback.ptr());
  EXPECT_EQ(refcount(fallback.ptr()), before + 1);

  // Subclasses of AttributeError fall back too, with either key form.
  EXPECT_EQ(py::api::getattr(value("raises"), py::object("x"), fallback).ptr(), fallback.ptr());
  // The property exists, but an AttributeError from inside its getter looks the same as a missing
  // attribute, so the fallback hides it.
  EXPECT_EQ(py::api::getattr(thing, "missing_inside", fallback).ptr(), fallback.ptr());

  // Any other error must reach the caller even though a default was given; otherwise a failing
  // getter would pass for a missing attribute.
  EXPECT_THROW(py::api::getattr(thing, "broken", fallback), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);

  EXPECT_THROW(py::api::getattr(thing, "missing"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
}

TEST_F(ObjectProtocol, SetAndDeleteAttributes) {
  py::object thing = value("thing");
  py::api::setattr(thing, "x", py::object(3));
  EXPECT_TRUE(py::api::getattr(thing, "x") == py::object(3));
  // Assigning to the result of attr() sets the attribute on `thing`, and using the result in an
  // expression reads it.
  thing.attr("y") = 4;
  EXPECT_TRUE(thing.attr("y") == 4);
  py::api::delattr(thing, "x");
  EXPECT_THROW(py::api::delattr(thing, "x"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
}

TEST_F(ObjectProtocol, Slices) {
  py::object seq = run("s = [0, 1, 2, 3, 4]\n")["s"];
  // A null handle leaves a bound out, so this is s[:], which for a list makes a new list with
  // equal items.
  py::object whole = py::api::getslice(seq, py::handle<>(), py::handle<>());
  EXPECT_NE(whole.ptr(), seq.ptr());
  EXPECT_TRUE(whole == seq);
  py::handle<> two(PyLong_FromLong(2));
  EXPECT_TRUE(py::api::getslice(seq, two, py::handle<>()) == run("r = [2, 3, 4]\n")["r"]);

  py::handle<> one(PyLong_FromLong(1));
  py::handle<> three(PyLong_FromLong(3));
  // The end is exclusive, as in Python: del s[1:3] removes the items 1 and 2 and leaves [0, 3, 4].
  py::api::delslice(seq, one, three);
  EXPECT_TRUE(seq == run("r = [0, 3, 4]\n")["r"]);
  // This is s[:1] = [7, 8]. The replacement may differ in length from the slice, so one item gives
  // way to two.
  py::api::setslice(seq, py::handle<>(), one, run("r = [7, 8]\n")["r"]);
  EXPECT_TRUE(seq == run("r = [7, 8, 3, 4]\n")["r"]);

  EXPECT_THROW(py::api::delslice(py::object(5), one, three), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(ObjectProtocol, DivisionIsFloorDivision) {
  // The operator works like Python's //, not its /, so two ints give an int: 7 / 2 is 3 and not
  // 3.5. With a float operand the result is rounded down as well but stays a float.
  py::object q = py::object(7) / py::object(2);
  EXPECT_EQ(PyLong_AsLong(q.ptr()), 3);
  py::object fq = py::object(7.0) / py::object(2);
  EXPECT_TRUE(PyFloat_CheckExact(fq.ptr()));
  EXPECT_EQ(PyFloat_AsDouble(fq.ptr()), 3.0);
  py::object x(-7);
  x /= py::object(2);
  // Floor division rounds towards negative infinity: -3.5 becomes -4, where C++ integer division
  // would give -3.
  EXPECT_EQ(PyLong_AsLong(x.ptr()), -4);
}

TEST_F(ObjectProtocol, ArithmeticAndBitwise) {
  py::object a(12), b(5);
  // In binary 12 is 1100 and 5 is 0101, which gives 0100, 1001 and 1101 for &, ^ and |. The left
  // shift is 12 * 32 = 384.
  struct {
    py::object result;
    long expected;
  } cases[] = {
      {a + b, 17}, {a - b, 7}, {a * b, 60}, {a % b, 2}, {a << b, 384}, {a >> py::object(2), 3},
      {a & b, 4},  {a ^ b, 9}, {a | b, 13}, {-a, -12}};
  for (auto& c : cases) EXPECT_EQ(PyLong_AsLong(c.result.ptr()), c.expected);
  EXPECT_THROW(a + py::object("s"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(ObjectProtocol, ComparisonsReturnTheResultObject) {
  py::object one(1), two(2);
  // The operators return Python's result object, not a C++ bool, so these checks compare addresses
  // with the True and False singletons.
  EXPECT_EQ((one < two).ptr(), Py_True);
  EXPECT_EQ((one <= two).ptr(), Py_True);
  EXPECT_EQ((one == two).ptr(), Py_False);
  EXPECT_EQ((one != two).ptr(), Py_True);
  EXPECT_EQ((one > two).ptr(), Py_False);
  EXPECT_EQ((one >= two).ptr(), Py_False);
  // A comparison that returns something other than a bool comes back unchanged.
  py::object odd =
      run("class Odd:\n"
          "    def __eq__(self, other): return 'odd'\n"
          "o = Odd()\n")["o"];
  py::object result = odd == one;
  EXPECT_TRUE(PyUnicode_Check(result.ptr()));
}

TEST_F(ObjectProtocol, InPlaceOnMutableKeepsTheSameObjectAlive) {
  py::object list(py::detail::new_ref(PyList_New(0)));
  PyObject* raw = list.ptr();
  EXPECT_EQ(refcount(raw), 1);
  py::object other = run("r = [1, 2]\n")["r"];
  // For a list the in-place operation returns the same object with a new reference. The operand
  // must take that one and drop its old one, so the count is 1 again; a leak would show as 2.
  list += other;
  EXPECT_EQ(list.ptr(), raw);
  EXPECT_EQ(refcount(raw), 1);
  EXPECT_EQ(PyList_Size(raw), 2);

  py::object n(5);
  PyObject* five = n.ptr();
  // Python shares small ints, so the absolute count of 5 is unknown and the test looks at the
  // change. An int cannot change in place: `n` moves to a new object and gives up its reference to
  // 5.
  Py_ssize_t five_count = refcount(five);
  n += py::object(1);
  EXPECT_EQ(PyLong_AsLong(n.ptr()), 6);
  EXPECT_EQ(refcount(five), five_count - 1);
}

TEST_F(ObjectProtocol, FailedInPlaceLeavesTheOperand) {
  py::object n(5);
  PyObject* before = n.ptr();
  // The operand may be replaced only after the operation has succeeded, so a failed += leaves it
  // pointing at the old object.
  EXPECT_THROW(n += py::object("s"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_EQ(n.ptr(), before);
}

TEST_F(ObjectProtocol, ItemsCallsAndTruth) {
  py::object d(py::detail::new_ref(PyDict_New()));
  d["k"] = 1;
  py::api::setitem(d, py::object("j"), py::object(2));
  EXPECT_TRUE(d["k"] == 1);
  py::api::delitem(d, py::object("k"));
  EXPECT_EQ(PyDict_Size(d.ptr()), 1);
  EXPECT_THROW(py::api::getitem(d, py::object("k")), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_KeyError);

  // PyEval_GetBuiltins() returns a borrowed reference, so the object takes one of its own to
  // release later.
  py::object builtins(py::detail::borrowed_ref(PyEval_GetBuiltins()));
  py::object length = builtins["len"](d);
  EXPECT_EQ(PyLong_AsLong(length.ptr()), 1);
  // Truth follows Python's rules: the dict is true because it still has the item "j", and the int
  // 0 is false.
  EXPECT_TRUE(static_cast<bool>(d));
  EXPECT_FALSE(static_cast<bool>(py::object(0)));
  py::object text = py::object("a,b").attr("split")(",");
  EXPECT_EQ(PyList_Size(text.ptr()), 2);
}

// A unary * on an object marks it as the positional arguments of a call and ** marks the keyword
// arguments. `f` returns both as it received them, so each call can be compared with a literal.
TEST_F(ObjectProtocol, UnpackedCalls) {
  py::object f =
      run("def f(*args, **kwds):\n"
          "    return (args, kwds)\n")["f"];
  EXPECT_TRUE(f(*py::make_tuple(1, 2)) == evaluate("((1, 2), {})"));
  EXPECT_TRUE(f(*evaluate("[3]"), **evaluate("{'k': 4}")) == evaluate("((3,), {'k': 4})"));
  // Any iterable and any mapping unpack, as they do in Python.
  EXPECT_TRUE(
      f(*evaluate("range(2)"), **evaluate("__import__('types').MappingProxyType({'m': 5})")) ==
      evaluate("((0, 1), {'m': 5})"));
  EXPECT_THROW(f(*py::object(3)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  // The error type depends on which part fails: a positional part that is not iterable gives
  // TypeError, while a keyword part that is no mapping gives AttributeError.
  EXPECT_THROW(f(*py::tuple(), **py::object(3)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
  EXPECT_THROW(f(*py::tuple(), **evaluate("{1: 2}")), py::error_already_set);  // keys are names
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(ObjectProtocol, StreamsPrintObjectsWrappersAndProxies) {
  std::ostringstream out;
  py::object d = evaluate("{'k': [1, 2]}");
  // Objects print as str() shows them, so the text has no quotes. In the slice the default object
  // is None, which leaves the end open: [1, 2][1:] is [2].
  out << py::object(1) << ' ' << py::str("text") << ' ' << py::make_tuple(2) << ' ' << d["k"] << ' '
      << d["k"].slice(1, py::object());
  EXPECT_EQ(out.str(), "1 text (2,) [1, 2] [2]");
  // Shifts of Python objects by C++ values still shift.
  EXPECT_TRUE((py::object(1) << 3) == 8);
  EXPECT_TRUE((1 << py::object(3)) == 8);
}

}  // namespace
