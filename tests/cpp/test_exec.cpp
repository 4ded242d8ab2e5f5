// Running code and importing from C++: eval, exec, exec_statement and exec_file with both kinds
// of text, their namespace defaults (with and without a running Python frame), their errors,
// the file handling of exec_file, and import.
#include "python_test.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace py = corvane::python;
using corvane_test::refcount;
using corvane_test::take_error;

namespace {

// The number of file descriptors this process has open.
int open_descriptors() {
  int count = 0;
  DIR* const fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

class Exec : public corvane_test::PythonTest {
 protected:
  void TearDown() override {
    if (!path_.empty()) std::remove(path_.c_str());
    corvane_test::PythonTest::TearDown();
  }

  // A source file with `text`, removed after the test.
  std::string source_file(char const* text) {
    char name[] = "/tmp/corvane_exec_XXXXXX";
    int const fd = mkstemp(name);
    close(fd);
    path_ = name;
    std::ofstream(path_) << text;
    return path_;
  }

  std::string path_;
};

// Each run function with either kind of text gives the same results.
template <py::object (*F)(char const*, py::object, py::object)>
py::object as_text(char const* text, py::object g, py::object l) {
  return F(text, g, l);
}
template <py::object (*F)(py::str, py::object, py::object)>
py::object as_str(char const* text, py::object g, py::object l) {
  return F(py::str(text), g, l);
}

class ExecText : public Exec, public ::testing::WithParamInterface<bool> {
 protected:
  py::object eval(char const* text, py::object g = py::object(), py::object l = py::object()) {
    return GetParam() ? as_str<py::eval>(text, g, l) : as_text<py::eval>(text, g, l);
  }
  py::object exec(char const* text, py::object g = py::object(), py::object l = py::object()) {
    return GetParam() ? as_str<py::exec>(text, g, l) : as_text<py::exec>(text, g, l);
  }
  py::object exec_statement(char const* text, py::object g = py::object(),
                            py::object l = py::object()) {
    return GetParam() ? as_str<py::exec_statement>(text, g, l)
                      : as_text<py::exec_statement>(text, g, l);
  }
  py::object exec_file(char const* text, py::object g = py::object(), py::object l = py::object()) {
    return GetParam() ? as_str<py::exec_file>(text, g, l) : as_text<py::exec_file>(text, g, l);
  }
};

TEST_P(ExecText, WithoutAPythonFrameEachCallHasAFreshNamespace) {
  ASSERT_EQ(PyEval_GetGlobals(), nullptr);
  EXPECT_TRUE(eval("1+1") == 2);
  EXPECT_TRUE(exec("x = 5").is_none());
  EXPECT_THROW(eval("x"), py::error_already_set);  // that namespace is gone
  EXPECT_EQ(take_error().type, PyExc_NameError);
  EXPECT_TRUE(eval("len('ab')") == 2);  // the builtins are there
  EXPECT_TRUE(exec("").is_none());
  EXPECT_TRUE(exec_file(source_file("y = 1\n").c_str()).is_none());
}

TEST_P(ExecText, AGivenDictIsUsedItself) {
  py::dict d;
  Py_ssize_t const before = refcount(d.ptr());
  exec("x = 5", d);
  EXPECT_TRUE(d["x"] == 5);  // locals default to the globals
  EXPECT_TRUE(eval("x * 2", d) == 10);
  EXPECT_EQ(refcount(d.ptr()), before);
  exec_file(source_file("def twice(v):\n    return 2 * v\nz = twice(x)\n").c_str(), d);
  EXPECT_TRUE(d["z"] == 10);

  py::dict globals, locals;
  exec("a = 1", globals, locals);
  EXPECT_TRUE(locals["a"] == 1);
  EXPECT_FALSE(globals.has_key("a"));
  EXPECT_TRUE(eval("a", globals, locals) == 1);
}

TEST_P(ExecText, CalledFromPythonTheCallersGlobalsAreUsed) {
  py::dict module_globals;
  // A C++ function that Python code calls runs its code in that code's globals.
  module_globals["run_here"] = py::make_function([this](py::str code) {
    exec(py::extract<char const*>(code));
    return eval("y + 1");
  });
  py::exec("result = run_here('y = 1')\n", module_globals);
  EXPECT_TRUE(module_globals["y"] == 1);
  EXPECT_TRUE(module_globals["result"] == 2);
}

TEST_P(ExecText, StartTokens) {
  EXPECT_THROW(eval("x = 1"), py::error_already_set);  // an expression is required
  EXPECT_EQ(take_error().type, PyExc_SyntaxError);
  py::dict d;
  exec("import io, sys\nout = io.StringIO()\nsys.stdout, saved = out, sys.stdout\n", d);
  py::object const result = exec_statement("1+1", d);
  exec("sys.stdout = saved\n", d);
  EXPECT_TRUE(result.is_none());
  EXPECT_TRUE(eval("out.getvalue()", d) == "2\n");  // shown by the display hook
  EXPECT_THROW(exec_statement("a = 1\nb = 2\n"), py::error_already_set);  // one statement
  EXPECT_EQ(take_error().type, PyExc_SyntaxError);
}

TEST_P(ExecText, ErrorsOfTheCode) {
  EXPECT_THROW(exec("raise KeyError('k')"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_KeyError);
  EXPECT_THROW(exec("def f(:"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_SyntaxError);
  EXPECT_THROW(eval("undefined_name"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_NameError);
}

TEST_P(ExecText, ExecFileClosesTheFileWhateverHappens) {
  std::string const path = source_file("x = 1\nraise ValueError('in the file')\n");
  int const before = open_descriptors();
  py::dict d;
  EXPECT_THROW(exec_file(path.c_str(), d), py::error_already_set);
  auto const error = take_error();
  EXPECT_EQ(error.type, PyExc_ValueError);
  EXPECT_EQ(error.message, "in the file");
  EXPECT_TRUE(d["x"] == 1);
  EXPECT_EQ(open_descriptors(), before);
}

TEST_P(ExecText, ExecFileNamesAFileThatCannotBeRead) {
  int const before = open_descriptors();
  EXPECT_THROW(exec_file("/nonexistent/corvane.py"), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_FileNotFoundError);
  EXPECT_EQ(error.message, "[Errno 2] No such file or directory: '/nonexistent/corvane.py'");
  // A directory opens, but reads as nothing: it is refused, not run as an empty file.
  EXPECT_THROW(exec_file("/tmp"), py::error_already_set);
  error = take_error();
  EXPECT_EQ(error.type, PyExc_IsADirectoryError);
  EXPECT_EQ(error.message, "[Errno 21] Is a directory: '/tmp'");
  EXPECT_EQ(open_descriptors(), before);
}

TEST_P(ExecText, ExecFileNamesTheFileInTracebacks) {
  std::string const path = source_file("def f():\n    return 1 / 0\n");
  py::dict d;
  exec_file(path.c_str(), d);
  EXPECT_TRUE(d["f"].attr("__code__").attr("co_filename") == path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Texts, ExecText, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& info) {
                           return info.param ? "str" : "text";
                         });

TEST_F(Exec, StrTextThatIsNoText) {
  // A str wrapper holding something that has no text.
  py::str none(py::detail::borrowed_ref(Py_None));
  for (auto call : {+[](py::str s) { py::eval(s); }, +[](py::str s) { py::exec(s); },
                    +[](py::str s) { py::exec_statement(s); }, +[](py::str s) { py::exec_file(s); },
                    +[](py::str s) { py::import(s); }}) {
    EXPECT_THROW(call(none), py::error_already_set);
    auto const error = take_error();
    EXPECT_EQ(error.type, PyExc_TypeError);
    EXPECT_NE(error.message.find("from this Python object of type NoneType"), std::string::npos)
        << error.message;
  }
  // A NUL inside would cut the text short: the code, the file or the module would be another.
  py::str cut(std::string("x = 1\0import os", 15));
  py::str file(std::string("/tmp\0/x.py", 10));
  py::str module(std::string("os\0.path", 8));
  EXPECT_THROW(py::exec(cut), py::error_already_set);
  EXPECT_EQ(take_error().message, "embedded null character");
  EXPECT_THROW(py::eval(cut), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  EXPECT_THROW(py::exec_statement(cut), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  EXPECT_THROW(py::exec_file(file), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  EXPECT_THROW(py::import(module), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
}

TEST_F(Exec, Import) {
  py::object os_path = py::import("os.path");
  py::dict d;
  py::exec("import os.path as expected", d);
  EXPECT_EQ(os_path.ptr(), d["expected"].get().ptr());  // the submodule itself
  EXPECT_TRUE(py::import(std::string("math")).attr("floor")(2.5) == 2);
  EXPECT_THROW(py::import("no_such_module_here"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ModuleNotFoundError);
}

}  // namespace
