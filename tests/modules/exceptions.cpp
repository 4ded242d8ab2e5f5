// Bindings for test_exceptions.py: C++ exceptions registered as Python exception classes,
// translated when thrown and raised from C++ through their class.
#include <corvane/python.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace py = corvane::python;

namespace {

struct parse_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct bad_token : parse_error {
  using parse_error::parse_error;
};
// Not derived from std::exception: what() is all register_exception needs.
struct plain_failure {
  char const* what() const noexcept { return "plain"; }
};
struct never_registered : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct Parser {};

// Calls back into Python when it dies, and handles what that call raises itself.
struct Closer {
  explicit Closer(py::object on_close) : on_close(std::move(on_close)) {}
  Closer(Closer const&) = default;
  ~Closer() {
    try {
      on_close();
    } catch (py::error_already_set const&) {
      PyErr_Clear();
    }
  }
  py::object on_close;
};

void fail(int kind) {
  switch (kind) {
    case 0:
      throw parse_error("line 3");
    case 1:
      throw bad_token("token '}'");
    case 2:
      throw plain_failure();
    default:
      throw never_registered("unregistered");
  }
}

}  // namespace

CORVANE_PYTHON_MODULE(exceptions) {
  py::register_exception<parse_error>("ParseError", PyExc_ValueError, "A parse failed.");
  py::register_exception<bad_token>("BadToken", py::exception<parse_error>());
  py::def("fail", &fail);
  py::def("raise_parse_error",
          [](std::string const& message) { py::exception<parse_error>().raise(message); });
  py::def("set_bad_token", [](std::string const& message) {
    // Sets the error as PyErr_SetString would; the code that set it reports the failure.
    py::exception<bad_token>()(message);
    py::throw_error_already_set();
  });
  py::class_<Closer>("Closer", py::init<py::object>());
  // Throws while its argument, often a temporary, is only released after the call.
  py::def(
      "fail_closing", [](Closer const&, int kind) { fail(kind); }, py::arg("closer"),
      py::arg("kind"));
  py::def("class_of_unregistered", [] { return py::object(py::exception<never_registered>()); });

  // A class nested in a class, with several bases.
  py::class_<Parser> parser("Parser");
  {
    py::scope inside(parser);
    py::object bases = py::make_tuple(py::exception<parse_error>(),
                                      py::object(py::detail::borrowed_ref(PyExc_KeyError)));
    py::register_exception<plain_failure>("Failure", bases);
  }
}
