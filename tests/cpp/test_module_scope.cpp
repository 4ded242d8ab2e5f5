// Module initialisation and scopes: the current scope during and after init, restoration on
// failure, nesting, and the module's reference count on success.
#include "python_test.hpp"

#include <stdexcept>

namespace py = corvane::python;
using corvane_test::refcount;
using corvane_test::take_error;

namespace {

PyModuleDef make_definition(char const* name) {
  return PyModuleDef{
      PyModuleDef_HEAD_INIT, name, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// An init function takes no arguments and returns nothing, so it reports through these globals.
// They own no reference and serve for comparing addresses.
PyObject* seen_scope = nullptr;
PyObject* scope_after_nested = nullptr;

void recording_init() {
  seen_scope = py::scope().ptr();
  py::object other(py::detail::new_ref(PyDict_New()));
  {
    // The scope object makes `other` current until its destructor puts the previous scope back, so
    // the inner block decides how long the change lasts.
    py::scope inner(other);
    EXPECT_EQ(py::detail::current_scope, other.ptr());
    EXPECT_EQ(py::scope().ptr(), other.ptr());
  }
  scope_after_nested = py::detail::current_scope;
}

void throwing_init() { throw std::invalid_argument("x"); }

class ModuleScope : public corvane_test::PythonTest {};

TEST_F(ModuleScope, OutsideInitTheScopeIsNone) {
  EXPECT_EQ(py::detail::current_scope, nullptr);
  EXPECT_TRUE(py::scope().is_none());
}

TEST_F(ModuleScope, InitRunsWithTheModuleAsScopeAndRestoresIt) {
  // The module keeps a pointer to its definition, which therefore has to outlive this function's
  // locals.
  static PyModuleDef definition = make_definition("recording");
  PyObject* module = py::detail::init_module(definition, &recording_init);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(seen_scope, module);
  EXPECT_EQ(scope_after_nested, module);
  EXPECT_EQ(py::detail::current_scope, nullptr);
  // Only the creation's reference remains; it belongs to the caller.
  EXPECT_EQ(refcount(module), 1);
  Py_DECREF(module);
}

TEST_F(ModuleScope, ThrowingInitFailsWithTheTranslatedErrorAndRestoresTheScope) {
  static PyModuleDef definition = make_definition("throwing");
  py::object outer(py::detail::new_ref(PyDict_New()));
  // With an outer scope in place, restoring means returning to this dict. A failure path that
  // merely reset the pointer to null would not pass.
  py::scope around(outer);
  // The C++ exception does not leave init_module(): it becomes a Python error,
  // std::invalid_argument a ValueError with the same text, and the result is null.
  EXPECT_EQ(py::detail::init_module(definition, &throwing_init), nullptr);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_ValueError);
  EXPECT_EQ(error.message, "x");
  EXPECT_EQ(py::detail::current_scope, outer.ptr());
}

TEST_F(ModuleScope, ScopeReferenceCounts) {
  py::object target(py::detail::new_ref(PyDict_New()));
  EXPECT_EQ(refcount(target.ptr()), 1);
  {
    py::scope s(target);
    // The scope object's base and the current-scope pointer each own one.
    EXPECT_EQ(refcount(target.ptr()), 3);
    {
      // A scope without an argument names the current one and adds the same two references again,
      // 3 + 2 = 5, although the current scope does not change.
      py::scope names_it;
      EXPECT_EQ(refcount(target.ptr()), 5);
    }
    EXPECT_EQ(refcount(target.ptr()), 3);
  }
  EXPECT_EQ(refcount(target.ptr()), 1);
  EXPECT_EQ(py::detail::current_scope, nullptr);
}

}  // namespace
