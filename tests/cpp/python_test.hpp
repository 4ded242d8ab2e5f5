// Shared helpers of the C++ tests: a fixture that checks no Python error leaks out of a test,
// small accessors for reference counts and pending errors, and Python code run on the side.
#ifndef CORVANE_PYTHON_TESTS_PYTHON_TEST_HPP
#define CORVANE_PYTHON_TESTS_PYTHON_TEST_HPP

#include <corvane/python.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace corvane_test {

inline Py_ssize_t refcount(PyObject* o) { return Py_REFCNT(o); }

// The pending exception's type and message, clearing it; empty strings when none is pending.
struct pending_error {
  PyObject* type = nullptr;
  std::string message;
};

inline pending_error take_error() {
  pending_error result;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return result;
  PyErr_NormalizeException(&type, &value, &traceback);
  result.type = type;  // exception classes live as long as the tests
  PyObject* text = value ? PyObject_Str(value) : nullptr;
  if (text != nullptr) {
    result.message = PyUnicode_AsUTF8(text);
    Py_DECREF(text);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return result;
}

// The pending Python error as the interpreter prints it, its traceback included, clearing it;
// empty when none is pending. For failure messages: a test that runs Python code shows why the
// code failed rather than a bare "false".
inline std::string python_error_text() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return std::string();
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text;
  PyObject* module = PyImport_ImportModule("traceback");
  PyObject* lines = module == nullptr
                        ? nullptr
                        : PyObject_CallMethod(module, "format_exception", "OOO", type,
                                              value != nullptr ? value : Py_None,
                                              traceback != nullptr ? traceback : Py_None);
  PyObject* separator = lines == nullptr ? nullptr : PyUnicode_FromString("");
  PyObject* joined = separator == nullptr ? nullptr : PyUnicode_Join(separator, lines);
  char const* utf8 = joined == nullptr ? nullptr : PyUnicode_AsUTF8(joined);
  if (utf8 != nullptr) {
    text = utf8;
  } else {  // the traceback module itself failed: the type's name at least
    PyErr_Clear();
    text = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    text += " (its traceback could not be formatted)\n";
  }
  Py_XDECREF(joined);
  Py_XDECREF(separator);
  Py_XDECREF(lines);
  Py_XDECREF(module);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

// Success, or a failure whose message is the pending Python error with its traceback (which
// it clears), for the result `result` of a call of the C API (null: it raised), as in
// EXPECT_TRUE(python_succeeded(PyRun_String(...))). Takes the reference it is given.
inline ::testing::AssertionResult python_succeeded(PyObject* result) {
  if (result != nullptr) {
    Py_DECREF(result);
    return ::testing::AssertionSuccess();
  }
  std::string const text = python_error_text();
  return ::testing::AssertionFailure()
         << "Python raised:\n"
         << (text.empty() ? std::string("(null without an error set)\n") : text);
}

class PythonTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (PyErr_Occurred()) {
      ADD_FAILURE() << "a Python error was left pending:\n" << python_error_text();
    }
  }
};

// The value of a Python expression, in `ns` (a dict) or else in a fresh namespace with the
// builtins; independent of the library's own running of code.
inline corvane::python::object evaluate(char const* expression,
                                        corvane::python::object ns = corvane::python::object()) {
  using namespace corvane::python;
  if (ns.is_none()) ns = object(detail::new_ref(PyDict_New()));
  if (PyDict_GetItemString(ns.ptr(), "__builtins__") == nullptr) {
    PyDict_SetItemString(ns.ptr(), "__builtins__", PyEval_GetBuiltins());
  }
  return object(detail::new_ref(PyRun_String(expression, Py_eval_input, ns.ptr(), ns.ptr())));
}

// Runs Python source in a fresh namespace and returns that namespace.
// Both throw error_already_set, the error left pending, when the code raises: a test that does
// not expect it fails in TearDown, with the traceback in its message.
inline corvane::python::object run(char const* source) {
  using namespace corvane::python;
  object globals(detail::new_ref(PyDict_New()));
  PyDict_SetItemString(globals.ptr(), "__builtins__", PyEval_GetBuiltins());
  object result(detail::new_ref(PyRun_String(source, Py_file_input, globals.ptr(), globals.ptr())));
  return globals;
}

// A second identity object of a type, at an address of its own, as a separately built module
// has for the types it shares with others (those of a named namespace: the identities of types
// local to one translation unit compare by address alone). It lives as long as the process,
// as identity objects do.
inline std::type_info const& second_identity_of(std::type_info const& original) {
  struct copied_identity : std::type_info {
    explicit copied_identity(char const* name) : std::type_info(name) {}
  };
  static std::vector<std::unique_ptr<std::string>> names;
  static std::vector<std::unique_ptr<copied_identity>> identities;
  names.push_back(std::make_unique<std::string>(original.name()));
  identities.push_back(std::make_unique<copied_identity>(names.back()->c_str()));
  return *identities.back();
}

}  // namespace corvane_test

#endif
