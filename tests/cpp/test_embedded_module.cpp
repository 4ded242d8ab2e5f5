// A module defined in the embedding program itself: registered before the interpreter starts
// (tests/cpp/main.cpp starts it after the static objects are made), imported by Python code and
// from C++, and calling back into C++.
#include "python_test.hpp"

#include <stdexcept>

namespace py = corvane::python;
using corvane_test::take_error;

namespace {

int host_calls = 0;

int twice(int x) {
  ++host_calls;
  return 2 * x;
}

}  // namespace

CORVANE_PYTHON_EMBEDDED_MODULE(corvane_embedded_host) {
  py::def("twice", &twice, py::arg("x"));
  py::scope().attr("greeting") = "from C++";
}

CORVANE_PYTHON_EMBEDDED_MODULE(corvane_embedded_broken) {
  throw std::invalid_argument("the module refuses to load");
}

namespace {

class EmbeddedModule : public corvane_test::PythonTest {};

TEST_F(EmbeddedModule, IsABuiltInModuleOfTheProgram) {
  EXPECT_TRUE(py::eval("'corvane_embedded_host' in __import__('sys').builtin_module_names"));
  EXPECT_TRUE(py::eval("'corvane_embedded_broken' in __import__('sys').builtin_module_names"));
}

TEST_F(EmbeddedModule, PythonCodeImportsItAndCallsIntoCpp) {
  host_calls = 0;
  py::dict ns;
  py::exec(
      "import corvane_embedded_host as host\n"
      "result = host.twice(x=21)\n"
      "text = host.greeting\n",
      ns);
  EXPECT_TRUE(ns["result"] == 42);
  EXPECT_TRUE(ns["text"] == "from C++");
  EXPECT_EQ(host_calls, 1);
  // Imported once: C++ gets the same module object.
  py::object module = py::import("corvane_embedded_host");
  EXPECT_EQ(module.ptr(), ns["host"].get().ptr());
  EXPECT_TRUE(module.attr("twice")(5) == 10);
}

TEST_F(EmbeddedModule, AFailingInitFailsTheImport) {
  EXPECT_THROW(py::import("corvane_embedded_broken"), py::error_already_set);
  auto const error = take_error();
  EXPECT_EQ(error.type, PyExc_ValueError);
  EXPECT_EQ(error.message, "the module refuses to load");
}

}  // namespace
