// Exception translation: the fixed table, error_already_set, empty callables and the order of
// registered translators.
#include "allocation_counter.hpp"
#include "python_test.hpp"

#include <new>
#include <stdexcept>

namespace py = corvane::python;
using corvane_test::take_error;

namespace {

// Runs throwing callables through handle_exception and checks which Python error is pending
// afterwards. The parameterised part takes one thrower per row and compares the result of
// take_error with the row's type and message. The Errors tests cover normal returns, errors
// already set, empty callables and user translators, while the FunctionN tests pin how function_n
// stores, copies and moves a callable. Translators and handlers stay registered once a test has
// added them, so they must let foreign exceptions through for the other tests to hold.
struct translation_case {
  char const* label;
  void (*thrower)();
  PyObject* expected_type;
  char const* expected_message;
};

void throw_bad_alloc() { throw std::bad_alloc(); }
void throw_bad_numeric() { throw py::numeric::bad_numeric_cast(); }
void throw_negative() { throw py::numeric::negative_overflow(); }
void throw_positive() { throw py::numeric::positive_overflow(); }
// out_of_range and invalid_argument both derive from std::logic_error, yet their rows expect
// IndexError and ValueError, so the specific types have to be matched before the general one.
void throw_out_of_range() { throw std::out_of_range("x"); }
void throw_invalid_argument() { throw std::invalid_argument("bad value"); }
void throw_runtime_error() { throw std::runtime_error("boom"); }
void throw_logic_error() { throw std::logic_error("logic"); }
// An int has no what() to forward, so its row expects a fixed text instead.
void throw_int() { throw 7; }

class TranslationTable : public ::testing::TestWithParam<translation_case> {};

TEST_P(TranslationTable, MapsToPythonException) {
  translation_case const& c = GetParam();
  EXPECT_TRUE(py::handle_exception(c.thrower));
  auto error = take_error();
  EXPECT_EQ(error.type, c.expected_type);
  // The bad_alloc row leaves the message null because the text of std::bad_alloc::what() is up to
  // the standard library.
  if (c.expected_message) {
    EXPECT_EQ(error.message, c.expected_message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TranslationTable,
    ::testing::Values(
        translation_case{"bad_alloc", throw_bad_alloc, PyExc_MemoryError, nullptr},
        translation_case{"bad_numeric_cast", throw_bad_numeric, PyExc_OverflowError,
                         "bad numeric conversion: overflow"},
        translation_case{"negative_overflow", throw_negative, PyExc_OverflowError,
                         "bad numeric conversion: negative overflow"},
        translation_case{"positive_overflow", throw_positive, PyExc_OverflowError,
                         "bad numeric conversion: positive overflow"},
        translation_case{"out_of_range", throw_out_of_range, PyExc_IndexError, "x"},
        translation_case{"invalid_argument", throw_invalid_argument, PyExc_ValueError, "bad value"},
        translation_case{"runtime_error", throw_runtime_error, PyExc_RuntimeError, "boom"},
        translation_case{"logic_error", throw_logic_error, PyExc_RuntimeError, "logic"},
        translation_case{"int", throw_int, PyExc_RuntimeError, "unidentifiable C++ exception"}),
    [](auto const& info) { return std::string(info.param.label); });

class Errors : public corvane_test::PythonTest {};

TEST_F(Errors, NormalReturnIsFalseAndSetsNothing) {
  int calls = 0;
  EXPECT_FALSE(py::handle_exception([&] { ++calls; }));
  // A false result means the callable ran to its end, not that it was skipped.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Errors, ErrorAlreadySetKeepsThePendingError) {
  EXPECT_TRUE(py::handle_exception([] {
    PyErr_SetString(PyExc_KeyError, "k");
    py::throw_error_already_set();
  }));
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_KeyError);
  // str() of a KeyError gives the repr of its key, hence the inner quotes.
  EXPECT_EQ(error.message, "'k'");
}

TEST_F(Errors, EmptyCallableIsRuntimeError) {
  // Calling an empty function_n throws, and that must happen inside the guarded region so that it
  // ends as a Python error too.
  EXPECT_TRUE(py::handle_exception_impl(py::function_n<void>()));
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_RuntimeError);
  EXPECT_EQ(error.message, "call to empty corvane::function");
}

TEST_F(Errors, PureVirtualCalled) {
  EXPECT_TRUE(py::handle_exception([] { py::detail::pure_virtual_called(); }));
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_RuntimeError);
  EXPECT_EQ(error.message, "Pure virtual function called");
}

TEST(FunctionN, SmallCallablesStayInline) {
  // Four pointers: what the function call slot binds. Copies must share nothing.
  struct four {
    void* a;
    void* b;
    void* c;
    int* hits;
    void operator()() const { ++*hits; }
  };
  int hits = 0;
  // Created before the first function_n, so that construction, copy, move and calls are all
  // covered by the final count.
  corvane_test::allocation_counter allocations;
  py::function_n<void> f(four{nullptr, nullptr, nullptr, &hits});
  py::function_n<void> g(f);
  py::function_n<void> h(std::move(g));
  f();
  h();
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(allocations.count(), 0);
}

TEST(FunctionN, LargeCallablesAreCopiedIndependently) {
  struct big {
    // Alone four times the size of the four pointers above on a 64-bit platform, which forces a
    // heap block.
    char payload[128];
    int* hits;
    void operator()() const { ++*hits; }
  };
  int hits = 0;
  corvane_test::allocation_counter allocations;
  py::function_n<void> f(big{{}, &hits});
  EXPECT_EQ(allocations.count(), 1);  // too large for the inline storage
  py::function_n<void> g = f;
  EXPECT_EQ(allocations.count(), 2);  // the copy has a block of its own
  py::function_n<void> h = std::move(f);
  EXPECT_TRUE(f.empty());
  g();
  h();
  EXPECT_EQ(hits, 2);
  // The move emptied f, so calling it throws and leaves hits at 2, one from g and one from h.
  EXPECT_THROW(f(), py::bad_function_call);
}

// Translators are process-wide and permanent, so this test registers exception types of its
// own that nothing else throws.
struct shared_error {};
struct only_a_error {};
// Being a shared_error as well, it matches two translators, so the outcome shows which one was
// asked first.
struct derived_error : shared_error {};

TEST_F(Errors, TranslatorsRegisteredLaterSeeExceptionsFirst) {
  // Static because the translators outlive this test and write to it without capturing it.
  static std::string last;
  py::register_exception_translator<shared_error>([](shared_error const&) {
    last = "A";
    PyErr_SetString(PyExc_LookupError, "A");
  });
  py::register_exception_translator<only_a_error>([](only_a_error const&) {
    last = "A only";
    PyErr_SetString(PyExc_LookupError, "A only");
  });
  py::register_exception_translator<derived_error>([](derived_error const&) {
    last = "B";
    PyErr_SetString(PyExc_KeyError, "B");
  });

  EXPECT_TRUE(py::handle_exception([] { throw derived_error(); }));
  EXPECT_EQ(last, "B");
  // KeyError is a subclass of LookupError, but the comparison is by identity, so a translation by
  // the older "A" translator would fail here.
  EXPECT_EQ(take_error().type, PyExc_KeyError);

  EXPECT_TRUE(py::handle_exception([] { throw shared_error(); }));
  EXPECT_EQ(last, "A");
  EXPECT_EQ(take_error().type, PyExc_LookupError);

  // An exception no translator knows still reaches the table.
  EXPECT_TRUE(py::handle_exception([] { throw std::out_of_range("r"); }));
  EXPECT_EQ(take_error().type, PyExc_IndexError);
  EXPECT_FALSE(py::handle_exception([] {}));
}

struct silent_error {};

TEST_F(Errors, TranslatorMayReportWithoutSettingAnError) {
  // A handler gets the rest of the chain as link and must call it to run f. Returning true reports
  // the exception as handled; whatever it doesn't catch travels on to the handlers outside it.
  py::detail::register_exception_handler(
      [](py::detail::exception_handler const& link, py::function_n<void> const& f) {
        try {
          return link(f);
        } catch (silent_error const&) {
          return true;
        }
      });
  EXPECT_TRUE(py::handle_exception([] { throw silent_error(); }));
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

struct registered_twice : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(Errors, RegisteringAnExceptionNeedsAScope) {
  struct unscoped : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // The extra parentheses keep this from being parsed as a function declaration. The default
  // object is None, which stands for having no scope.
  py::scope none((py::object()));
  EXPECT_THROW(py::register_exception<unscoped>("Unscoped"), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_RuntimeError);
  EXPECT_EQ(error.message,
            "Corvane.Python - register_exception(\"Unscoped\") needs a current scope: call it in a "
            "module's init function or under a scope");
}

TEST_F(Errors, AnExceptionRegisteredAgainTranslatesToItsNewClass) {
  py::object module(py::detail::new_ref(PyModule_New("again")));
  py::scope inside(module);
  py::object first = py::register_exception<registered_twice>("Twice");
  py::object second = py::register_exception<registered_twice>("Twice");
  EXPECT_NE(first.ptr(), second.ptr());
  EXPECT_TRUE(py::handle_exception([] { throw registered_twice("x"); }));
  auto error = take_error();
  // Both calls made a class of the same name, so only identity shows that the later one replaced
  // the earlier.
  EXPECT_EQ(error.type, second.ptr());
  EXPECT_EQ(error.message, "x");
  EXPECT_EQ(py::exception<registered_twice>().ptr(), second.ptr());
}

}  // namespace
