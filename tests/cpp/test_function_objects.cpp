// Function objects from C++: ownership of callers and overload chains, and the common call
// path allocating nothing on the C++ heap.
#include "allocation_counter.hpp"
#include "python_test.hpp"

namespace py = corvane::python;
using corvane_test::refcount;

namespace {

int destroyed = 0;

struct counted {
  counted() = default;
  counted(counted const&) = default;
  ~counted() { ++destroyed; }
  py::object operator()(py::object a, py::object) const { return a; }
};

class FunctionObjects : public corvane_test::PythonTest {};

TEST_F(FunctionObjects, TheCallerLivesExactlyAsLongAsItsFunction) {
  destroyed = 0;
  py::object f = py::make_function(counted{});
  int const after_binding = destroyed;  // temporaries of the binding itself
  PyObject* raw = f.ptr();
  EXPECT_EQ(refcount(raw), 1);
  f = py::object();
  EXPECT_EQ(destroyed, after_binding + 1);
}

TEST_F(FunctionObjects, AnOverloadChainKeepsItsFunctions) {
  py::object ns(py::detail::new_ref(PyDict_New()));
  py::object holder = corvane_test::run("class Holder: pass\n")["Holder"];
  py::object first = py::make_function(counted{});
  py::object second = py::make_function(counted{});
  py::objects::add_to_namespace(holder, "g", first);
  py::objects::add_to_namespace(holder, "g", second);
  Py_ssize_t const first_count = refcount(first.ptr());
  EXPECT_EQ(refcount(second.ptr()), 2);  // ours and the class's
  py::api::delattr(holder, "g");
  // The class let go of second, and second's chain of first.
  EXPECT_EQ(refcount(second.ptr()), 1);
  second = py::object();
  EXPECT_EQ(refcount(first.ptr()), first_count - 1);
}

TEST_F(FunctionObjects, PositionalCallAllocatesNothingOnTheHeap) {
  py::object f = py::make_function(counted{});
  py::object a(1), b(2);
  py::object args(py::detail::new_ref(PyTuple_Pack(2, a.ptr(), b.ptr())));
  ternaryfunc call = Py_TYPE(f.ptr())->tp_call;
  PyObject* warm = call(f.ptr(), args.ptr(), nullptr);  // first call builds static data
  ASSERT_EQ(warm, a.ptr());
  Py_DECREF(warm);

  corvane_test::allocation_counter allocations;
  for (int i = 0; i < 100; ++i) {
    PyObject* result = call(f.ptr(), args.ptr(), nullptr);
    ASSERT_EQ(result, a.ptr());
    Py_DECREF(result);
  }
  EXPECT_EQ(allocations.count(), 0);
}

TEST_F(FunctionObjects, MoreKeywordsThanParametersAreRefused) {
  // def and make_function refuse this at compile time; the exported constructor must not
  // trust its caller either, and must not write past its keyword table.
  py::detail::keyword keywords[3] = {py::detail::keyword("a"), py::detail::keyword("b"),
                                     py::detail::keyword("c")};
  destroyed = 0;
  EXPECT_THROW(
      py::objects::function_object(py::detail::make_caller(counted{}), {keywords, keywords + 3}),
      py::error_already_set);
  auto error = corvane_test::take_error();
  EXPECT_EQ(error.type, PyExc_ValueError);
  EXPECT_EQ(error.message,
            "Corvane.Python - 3 keywords given for a function of at most 2 arguments");
  EXPECT_GE(destroyed, 1);  // the caller was destroyed with the refused function

  // As many keywords as parameters is fine.
  py::object fits =
      py::objects::function_object(py::detail::make_caller(counted{}), {keywords, keywords + 2});
  EXPECT_EQ(
      PyTuple_GET_SIZE(reinterpret_cast<py::objects::function*>(fits.ptr())->arg_names_.ptr()), 2);
}

TEST_F(FunctionObjects, ArgumentErrorIsATypeErrorNamedForTheLibrary) {
  py::object f = py::make_function(counted{});
  py::object args(py::detail::new_ref(PyTuple_New(0)));
  EXPECT_EQ(Py_TYPE(f.ptr())->tp_call(f.ptr(), args.ptr(), nullptr), nullptr);
  auto error = corvane_test::take_error();
  ASSERT_NE(error.type, nullptr);
  EXPECT_TRUE(PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(error.type),
                               reinterpret_cast<PyTypeObject*>(PyExc_TypeError)));
  EXPECT_EQ(py::argument_error().ptr(), error.type);
  py::object type(py::detail::borrowed_ref(error.type));
  EXPECT_TRUE(type.attr("__module__") == "Corvane.Python");
  EXPECT_TRUE(type.attr("__name__") == "ArgumentError");
  EXPECT_EQ(error.message,
            "Python argument types in\n    None.None()\ndid not match C++ signature:\n"
            "    None(corvane::python::api::object, corvane::python::api::object)");
}

TEST_F(FunctionObjects, AMethodNamesItsClassWithoutKeepingItAlive) {
  py::object holder = corvane_test::run("class Holder: pass\n")["Holder"];
  py::object f = py::make_function(counted{});
  py::objects::add_to_namespace(holder, "g", f);
  EXPECT_TRUE(f.attr("__qualname__") == "Holder.g");
  py::object alive = corvane_test::run(
      "import weakref, gc\n"
      "def probe(cls):\n"
      "    return weakref.ref(cls)\n")["probe"](holder);
  py::api::delattr(holder, "g");  // f stays ours
  holder = py::object();
  PyGC_Collect();
  EXPECT_TRUE(alive().is_none());
  // With its class gone, f names itself like a global.
  EXPECT_TRUE(f.attr("__qualname__") == "g");
}

TEST_F(FunctionObjects, AFunctionBoundNowhereRefusesToPickle) {
  py::object f = py::make_function(counted{});
  py::object pickle(py::detail::new_ref(PyImport_ImportModule("pickle")));
  EXPECT_THROW(pickle.attr("dumps")(f), py::error_already_set);
  auto error = corvane_test::take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message, "cannot pickle a Corvane.Python function that is not bound");
}

}  // namespace
