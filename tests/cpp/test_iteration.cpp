// Iteration support: the C++ input iterator over Python iterables (its ends, errors, shared
// copies and references), the shared identity function and the StopIteration from C++.
#include "python_test.hpp"

#include <corvane/python/stl_iterator.hpp>

#include <string>
#include <vector>

namespace py = corvane::python;
using corvane_test::refcount;
using corvane_test::run;
using corvane_test::take_error;

namespace {

class Iteration : public corvane_test::PythonTest {
 protected:
  void SetUp() override {
    ns =
        run("def two_then_fail():\n"
            "    yield 1\n"
            "    yield 2\n"
            "    raise ValueError('third')\n"
            "class OnlyGetitem:\n"
            "    def __getitem__(self, i):\n"
            "        if i < 3: return i\n"
            "        raise IndexError(i)\n"
            "class NotAnIterator:\n"
            "    def __iter__(self): return [1, 2]\n");
  }
  py::object make(char const* expression) { return corvane_test::evaluate(expression, ns); }
  py::object ns;
};

TEST_F(Iteration, RangeForOverAnIterable) {
  int total = 0;
  for (int x : py::stl_input_iterator<int>(make("[1, 2, 3, 4]"))) total += x;
  EXPECT_EQ(total, 10);
  std::vector<std::string> words(py::stl_input_iterator<std::string>(make("iter(('a', 'b'))")),
                                 py::stl_input_iterator<std::string>());
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b"}));
  std::vector<long> keys;
  for (long k : py::stl_input_iterator<long>(make("{5: 'x', 6: 'y'}"))) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<long>{5, 6}));
}

TEST_F(Iteration, EndsAndEquality) {
  py::stl_input_iterator<int> const end;
  py::stl_input_iterator<int> empty(make("[]"));
  EXPECT_TRUE(empty == end);
  // Any two iterators that are not at their end are equal, whatever they iterate.
  py::stl_input_iterator<int> a(make("[1]"));
  py::stl_input_iterator<int> b(make("(7, 8)"));
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != end);
  EXPECT_EQ(*a, 1);
  ++a;
  EXPECT_TRUE(a == end);
  ++a;  // past the end: still the end
  EXPECT_TRUE(a == end);
  // The impl's own view.
  py::objects::stl_input_iterator_impl impl(make("[5]"));
  EXPECT_TRUE(PyLong_AsLong(impl.current().get()) == 5);
  impl.increment();
  EXPECT_FALSE(impl.current());
  EXPECT_TRUE(impl.equal(py::objects::stl_input_iterator_impl()));
}

TEST_F(Iteration, AnErrorOfTheIterableIsThrownAfterItsItems) {
  std::vector<int> seen;
  py::stl_input_iterator<int> it(make("two_then_fail()"));
  py::stl_input_iterator<int> const end;
  try {
    for (; it != end; ++it) seen.push_back(*it);
    ADD_FAILURE() << "the generator's ValueError is thrown";
  } catch (py::error_already_set const&) {
    auto const error = take_error();
    EXPECT_EQ(error.type, PyExc_ValueError);
    EXPECT_EQ(error.message, "third");
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(it == end);
  // The first item is read at construction: a failing first read throws there.
  EXPECT_THROW(py::stl_input_iterator<int>(make("iter(lambda: 1 / 0, None)")),
               py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ZeroDivisionError);
}

TEST_F(Iteration, ASequenceWithOnlyGetitemIsIteratedAsPythonDoes) {
  // iter() reads it by index until IndexError.
  std::vector<int> const items(py::stl_input_iterator<int>(make("OnlyGetitem()")),
                               py::stl_input_iterator<int>());
  EXPECT_EQ(items, (std::vector<int>{0, 1, 2}));
}

TEST_F(Iteration, WhatCannotBeIterated) {
  // What iter() refuses, with iter()'s TypeError.
  EXPECT_THROW(py::stl_input_iterator<int>(make("3")), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message, "'int' object is not iterable");
  // An __iter__ whose result is no iterator is refused before anything is read from it.
  EXPECT_THROW(py::stl_input_iterator<int>(make("NotAnIterator()")), py::error_already_set);
  error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message, "iter() returned non-iterator of type 'list'");
  // An item that does not convert is refused when it is read.
  py::stl_input_iterator<int> it(make("['a']"));
  EXPECT_THROW(*it, py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(Iteration, CopiesShareThePythonIterator) {
  py::stl_input_iterator<int> a(make("[1, 2, 3]"));
  py::stl_input_iterator<int> b = a;
  EXPECT_EQ(*b, 1);
  ++a;  // reads 2
  ++b;  // reads 3: a saw 2, b will not
  EXPECT_EQ(*a, 2);
  EXPECT_EQ(*b, 3);
  EXPECT_EQ(*a++, 2);  // the item read before
  py::stl_input_iterator<int> const end;
  EXPECT_TRUE(a == end);
  b = b;  // self-assignment keeps both members
  EXPECT_EQ(*b, 3);
}

TEST_F(Iteration, ReferencesOfTheItemsAndTheIterator) {
  py::object item = make("object()");
  py::object items = py::make_tuple(item, item);
  Py_ssize_t const items_before = refcount(items.ptr());
  Py_ssize_t const item_before = refcount(item.ptr());
  {
    py::stl_input_iterator<py::object> it(items);
    EXPECT_EQ(refcount(items.ptr()), items_before + 1);  // the tuple iterator keeps it
    EXPECT_EQ(refcount(item.ptr()), item_before + 1);    // the current item
    py::object first = *it;
    EXPECT_EQ(first.ptr(), item.ptr());
    ++it;
    ++it;
    EXPECT_EQ(refcount(item.ptr()), item_before + 1);  // `first` only
  }
  EXPECT_EQ(refcount(items.ptr()), items_before);
  EXPECT_EQ(refcount(item.ptr()), item_before);
}

TEST_F(Iteration, IdentityFunction) {
  py::object const& identity = py::objects::identity_function();
  EXPECT_EQ(&identity, &py::objects::identity_function());
  EXPECT_EQ(identity.ptr(), py::objects::identity_function().ptr());
  py::object thing = make("object()");
  Py_ssize_t const before = refcount(thing.ptr());
  py::object same = identity(thing);
  EXPECT_EQ(same.ptr(), thing.ptr());
  EXPECT_EQ(refcount(thing.ptr()), before + 1);
  // The arity check of the function object refuses anything but one argument.
  ns["identity"] = identity;
  for (char const* call : {"identity()", "identity(1, 2)", "identity(x=1)"}) {
    EXPECT_THROW(make(call), py::error_already_set) << call;
    auto const error = take_error();
    EXPECT_TRUE(PyErr_GivenExceptionMatches(error.type, PyExc_TypeError)) << call;
    EXPECT_NE(error.message.find("did not match C++ signature"), std::string::npos) << call;
  }
}

TEST_F(Iteration, StopIterationFromCpp) {
  EXPECT_THROW(py::objects::stop_iteration_error(), py::error_already_set);
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  EXPECT_EQ(type, PyExc_StopIteration);
  PyErr_NormalizeException(&type, &value, &traceback);
  py::object const stop(py::detail::new_ref(value));
  EXPECT_TRUE(stop.attr("value").get().is_none());
  Py_XDECREF(type);
  Py_XDECREF(traceback);
}

}  // namespace
