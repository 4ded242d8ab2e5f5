// The str wrapper: its constructors and every method, each on a str and on a subclass that
// records the attributes looked up on it (every method is the Python method of its name), and
// the conversions of the methods' results.
#include "python_test.hpp"

#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>

namespace py = corvane::python;
using corvane_test::evaluate;
using corvane_test::refcount;
using corvane_test::run;
using corvane_test::take_error;

namespace {

// One call on the wrapper with what it should give. The operation is a plain function pointer,
// which the lambdas in the table can convert to because they capture nothing.
struct str_case {
  // Used for printing the parameter and not as a test name, so it may contain spaces.
  char const* name;
  char const* text;  // the string the method is called on
  py::object (*operation)(py::str& s);
  // The attribute name that the call should look up on the object, whatever the number of
  // arguments.
  char const* method;
  char const* expected;  // Python expression equal to the result
};

// Lets the test framework print a case by its name; argument-dependent lookup finds it because it
// shares the namespace of str_case.
std::ostream& operator<<(std::ostream& os, str_case const& c) { return os << c.name; }

// Wraps the C++ numbers and bools that some methods return. A lambda converts to the function
// pointer only if its return type is exactly py::object, so the other cases either name that type
// after the arrow or, like encode, already yield it.
template <class T>
py::object as_object(T const& value) {
  return py::object(value);
}

// Start and end work as in a Python slice, with the end left out. For "find start end", positions
// 2 to 4 of banana hold "na", so "an" gives -1; for "rindex start end", the end of 5 leaves out
// the last a, so the answer is 3. In the translate case 97 and 98 are the code points of a and b:
// a becomes A, b is removed and c stays.
str_case const str_cases[] = {
    {"capitalize", "hello", [](py::str& s) -> py::object { return s.capitalize(); }, "capitalize",
     "'Hello'"},
    {"center", "ab", [](py::str& s) -> py::object { return s.center(6); }, "center", "'  ab  '"},
    {"count", "banana", [](py::str& s) { return as_object(s.count("a")); }, "count", "3"},
    {"count start", "banana", [](py::str& s) { return as_object(s.count("a", 2)); }, "count", "2"},
    {"count start end", "banana", [](py::str& s) { return as_object(s.count("a", 2, 4)); }, "count",
     "1"},
    {"encode", "h\xc3\xa9", [](py::str& s) { return s.encode(); }, "encode", "b'h\\xc3\\xa9'"},
    {"encode encoding", "h\xc3\xa9", [](py::str& s) { return s.encode("latin-1"); }, "encode",
     "b'h\\xe9'"},
    {"encode errors", "h\xc3\xa9", [](py::str& s) { return s.encode("ascii", "replace"); },
     "encode", "b'h?'"},
    {"endswith", "report.txt", [](py::str& s) { return as_object(s.endswith(".txt")); }, "endswith",
     "True"},
    {"endswith start", "report.txt", [](py::str& s) { return as_object(s.endswith("report", 0)); },
     "endswith", "False"},
    {"endswith start end", "report.txt",
     [](py::str& s) { return as_object(s.endswith("report", 0, 6)); }, "endswith", "True"},
    {"expandtabs", "a\tb", [](py::str& s) -> py::object { return s.expandtabs(); }, "expandtabs",
     "'a       b'"},
    {"expandtabs size", "a\tb", [](py::str& s) -> py::object { return s.expandtabs(2); },
     "expandtabs", "'a b'"},
    {"find", "banana", [](py::str& s) { return as_object(s.find("an")); }, "find", "1"},
    {"find missing", "banana", [](py::str& s) { return as_object(s.find("x")); }, "find", "-1"},
    {"find start", "banana", [](py::str& s) { return as_object(s.find("an", 2)); }, "find", "3"},
    {"find start end", "banana", [](py::str& s) { return as_object(s.find("an", 2, 4)); }, "find",
     "-1"},
    {"index", "banana", [](py::str& s) { return as_object(s.index("na")); }, "index", "2"},
    {"index start", "banana", [](py::str& s) { return as_object(s.index("na", 3)); }, "index", "4"},
    {"index start end", "banana", [](py::str& s) { return as_object(s.index("na", 1, 4)); },
     "index", "2"},
    {"isalnum", "abc1", [](py::str& s) { return as_object(s.isalnum()); }, "isalnum", "True"},
    {"isalpha", "abc1", [](py::str& s) { return as_object(s.isalpha()); }, "isalpha", "False"},
    {"isdigit", "123", [](py::str& s) { return as_object(s.isdigit()); }, "isdigit", "True"},
    {"islower", "abC", [](py::str& s) { return as_object(s.islower()); }, "islower", "False"},
    {"isspace", " \t", [](py::str& s) { return as_object(s.isspace()); }, "isspace", "True"},
    {"istitle", "Hello World", [](py::str& s) { return as_object(s.istitle()); }, "istitle",
     "True"},
    {"isupper", "ABC", [](py::str& s) { return as_object(s.isupper()); }, "isupper", "True"},
    {"join", "-", [](py::str& s) -> py::object { return s.join(py::make_tuple("a", "b", "c")); },
     "join", "'a-b-c'"},
    {"ljust", "ab", [](py::str& s) -> py::object { return s.ljust(4); }, "ljust", "'ab  '"},
    {"lower", "AbC", [](py::str& s) -> py::object { return s.lower(); }, "lower", "'abc'"},
    {"lstrip", "  ab ", [](py::str& s) -> py::object { return s.lstrip(); }, "lstrip", "'ab '"},
    {"replace", "aaa", [](py::str& s) -> py::object { return s.replace("a", "b"); }, "replace",
     "'bbb'"},
    {"replace count", "aaa", [](py::str& s) -> py::object { return s.replace("a", "b", 2); },
     "replace", "'bba'"},
    {"rfind", "banana", [](py::str& s) { return as_object(s.rfind("an")); }, "rfind", "3"},
    {"rfind start", "banana", [](py::str& s) { return as_object(s.rfind("an", 4)); }, "rfind",
     "-1"},
    {"rfind start end", "banana", [](py::str& s) { return as_object(s.rfind("an", 0, 4)); },
     "rfind", "1"},
    {"rindex", "banana", [](py::str& s) { return as_object(s.rindex("a")); }, "rindex", "5"},
    {"rindex start", "banana", [](py::str& s) { return as_object(s.rindex("a", 2)); }, "rindex",
     "5"},
    {"rindex start end", "banana", [](py::str& s) { return as_object(s.rindex("a", 0, 5)); },
     "rindex", "3"},
    {"rjust", "ab", [](py::str& s) -> py::object { return s.rjust(4); }, "rjust", "'  ab'"},
    {"rstrip", " ab  ", [](py::str& s) -> py::object { return s.rstrip(); }, "rstrip", "' ab'"},
    {"split", "a b  c", [](py::str& s) -> py::object { return s.split(); }, "split",
     "['a', 'b', 'c']"},
    {"split sep", "a,b,,c", [](py::str& s) -> py::object { return s.split(","); }, "split",
     "['a', 'b', '', 'c']"},
    {"split maxsplit", "a,b,c", [](py::str& s) -> py::object { return s.split(",", 1); }, "split",
     "['a', 'b,c']"},
    {"splitlines", "a\nb\n", [](py::str& s) -> py::object { return s.splitlines(); }, "splitlines",
     "['a', 'b']"},
    {"splitlines keepends", "a\nb\n", [](py::str& s) -> py::object { return s.splitlines(true); },
     "splitlines", "['a\\n', 'b\\n']"},
    {"startswith", "report.txt", [](py::str& s) { return as_object(s.startswith("rep")); },
     "startswith", "True"},
    {"startswith tuple", "report.txt",
     [](py::str& s) { return as_object(s.startswith(py::make_tuple("x", "re"))); }, "startswith",
     "True"},
    {"startswith start", "report.txt",
     [](py::str& s) { return as_object(s.startswith("port", 2)); }, "startswith", "True"},
    {"startswith start end", "report.txt",
     [](py::str& s) { return as_object(s.startswith("port", 2, 4)); }, "startswith", "False"},
    {"strip", " ab ", [](py::str& s) -> py::object { return s.strip(); }, "strip", "'ab'"},
    {"swapcase", "aB", [](py::str& s) -> py::object { return s.swapcase(); }, "swapcase", "'Ab'"},
    {"title", "hello world", [](py::str& s) -> py::object { return s.title(); }, "title",
     "'Hello World'"},
    {"translate", "abc",
     [](py::str& s) -> py::object { return s.translate(evaluate("{97: 'A', 98: None}")); },
     "translate", "'Ac'"},
    {"upper", "abc", [](py::str& s) -> py::object { return s.upper(); }, "upper", "'ABC'"},
};

// The bool in the parameter says whether the case runs on an instance of the recording subclass or
// on a plain str.
class StrMethod : public corvane_test::PythonTest,
                  public ::testing::WithParamInterface<std::tuple<str_case, bool>> {
 protected:
  // RecordingStr notes each attribute name looked up on an instance and then hands over the real
  // str method, so results are the same as for a plain str.
  void SetUp() override {
    ns =
        run("looked_up = []\n"
            "class RecordingStr(str):\n"
            "    def __getattribute__(self, name):\n"
            "        looked_up.append(name)\n"
            "        return str.__getattribute__(self, name)\n");
  }
  py::object ns;
};

TEST_P(StrMethod, CallsThePythonMethodOfTheObject) {
  str_case const& c = std::get<0>(GetParam());
  bool const subclass = std::get<1>(GetParam());
  py::str s(c.text);
  if (subclass) {
    // Replaces the plain str with a RecordingStr of the same text; new_ref takes over the
    // reference that the call returns.
    s = py::str(py::detail::new_ref(PyObject_CallOneArg(ns["RecordingStr"].get().ptr(), s.ptr())));
  }
  // Wraps the very list that __getattribute__ appends to, so names recorded by the call below
  // appear in it.
  py::list const looked_up(py::detail::borrowed_ref(ns["looked_up"].get().ptr()));
  // Taken after the possible switch to the subclass, so that it belongs to the object the method
  // is called on.
  Py_ssize_t const before = refcount(s.ptr());
  py::object const result = c.operation(s);
  EXPECT_TRUE(result == evaluate(c.expected)) << c.expected;
  // On the subclass there must be exactly one lookup, that of the method itself; a shortcut
  // through the C API would leave the list empty. A plain str records nothing, so the list stays
  // empty there.
  EXPECT_TRUE(looked_up == (subclass ? py::list(py::make_tuple(c.method)) : py::list()));
  // The result is still alive here, so this holds only while no case returns the string itself.
  // Python may do that when nothing changes, as with 'ab'.ljust(1), so a new case should alter its
  // text.
  EXPECT_EQ(refcount(s.ptr()), before);
}

// Combine pairs every case with false and true, so each one runs on a plain str and on the
// subclass.
INSTANTIATE_TEST_SUITE_P(Methods, StrMethod,
                         ::testing::Combine(::testing::ValuesIn(str_cases), ::testing::Bool()));

class StrWrapper : public corvane_test::PythonTest {};

TEST_F(StrWrapper, Constructors) {
  // Six bytes but five characters, since the accented e takes two bytes in UTF-8. The length
  // arguments below count bytes.
  char const text[] = "h\xc3\xa9llo";
  EXPECT_TRUE(py::str(text) == evaluate("'h\\xe9llo'"));
  // The explicit length keeps the zero byte inside the std::string, and the wrapper has to go by
  // size() rather than stop at the zero.
  EXPECT_TRUE(py::str(std::string("a\0b", 3)) == evaluate("'a\\x00b'"));
  // Three bytes cover h and both bytes of the accented letter, which makes two characters.
  EXPECT_TRUE(py::str(text, text + 3) == evaluate("'h\\xe9'"));
  EXPECT_TRUE(py::str(text, std::size_t{1}) == "h");
  EXPECT_TRUE(py::str(text, text) == "");
  // The type is spelled out because a literal 0 is also a null pointer constant and could be taken
  // for an end pointer.
  EXPECT_TRUE(py::str(text, std::size_t{0}) == "");
  EXPECT_TRUE(py::str() == "");
  // Anything that is not text goes through Python's str(), so a number or a list gives its printed
  // form.
  EXPECT_TRUE(py::str(12) == "12");
  EXPECT_TRUE(py::str(evaluate("[1]")) == "[1]");
  py::str implicit = "text";
  EXPECT_TRUE(PyUnicode_CheckExact(implicit.ptr()));
  try {
    // The end lies one byte before the start; a length of -1, seen as an unsigned size, is far
    // above the largest Py_ssize_t.
    py::str backwards(text + 1, text);
    // Reached only if the constructor did not throw; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "a reversed range is refused";
  } catch (std::range_error const& e) {
    EXPECT_STREQ(e.what(), "str size > ssize_t_max");
  }
  // The byte 0xff cannot occur in UTF-8, so decoding fails with Python's own error.
  EXPECT_THROW(py::str("\xff"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_UnicodeDecodeError);
}

TEST_F(StrWrapper, MissingSubstrings) {
  py::str s("banana");
  EXPECT_EQ(s.find("x"), -1);  // found by the value, not an error
  EXPECT_EQ(s.rfind("x"), -1);
  EXPECT_THROW(s.index("x"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  EXPECT_THROW(s.rindex("x"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  // The argument is handed to Python as it is, so an int is refused by str.count itself and not by
  // the wrapper.
  EXPECT_THROW(s.count(3), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(StrWrapper, SplitMakesANewList) {
  // This split keeps the list it returns in self.parts, so the test can tell whether the caller
  // was given that same list.
  py::object ns =
      run("class Kept(str):\n"
          "    def split(self, *args):\n"
          "        self.parts = str.split(self, *args)\n"
          "        return self.parts\n"
          "kept = Kept('a b')\n");
  // Holds the Kept instance itself instead of converting it to a plain str, so the overriding
  // split is the one that runs.
  py::str kept(py::detail::borrowed_ref(ns["kept"].get().ptr()));
  py::list parts = kept.split();
  EXPECT_TRUE(PyList_CheckExact(parts.ptr()));
  EXPECT_TRUE(parts == kept.attr("parts"));
  // Equal contents but another object: changing parts in C++ must not change the list that the
  // Python object kept.
  EXPECT_NE(parts.ptr(), kept.attr("parts").get().ptr());
}

TEST_F(StrWrapper, NoTypeCheckOfWhatIsHeldOrReturned) {
  // Taking over a reference does not check its type, so the wrapper can hold bytes, and its
  // methods then call those of bytes.
  py::str bytes(py::detail::new_ref(PyBytes_FromString("abc")));
  // The result is wrapped unchecked as well: it stays bytes even though the C++ type says str.
  py::str upper = bytes.upper();
  EXPECT_TRUE(PyBytes_CheckExact(upper.ptr()));
  EXPECT_TRUE(upper == evaluate("b'ABC'"));
  EXPECT_TRUE(bytes.startswith(evaluate("b'ab'")));
  EXPECT_EQ(bytes.find(evaluate("b'c'")), 2);
  // Methods a look-alike lacks fail by name.
  py::str number(py::detail::borrowed_ref(py::object(5).ptr()));
  EXPECT_THROW(number.upper(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
  // Tried as well as upper because isdigit converts its result to a C++ bool; the failed lookup
  // must be reported before any conversion.
  EXPECT_THROW(number.isdigit(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
}

// Each override returns something its C++ result type may not accept: a str for find, an int too
// large for 64 bits for count, and None for isdigit, which is an error and not false. The
// overrides take a single argument, so the wrapper must not pass a start or end that the caller
// left out.
TEST_F(StrWrapper, ResultsThatDoNotConvert) {
  py::object ns =
      run("class Odd(str):\n"
          "    def find(self, sub): return 'here'\n"
          "    def count(self, sub): return 2 ** 80\n"
          "    def isdigit(self): return None\n"
          "    def startswith(self, p): return 2\n"
          "odd = Odd('x')\n");
  py::str odd(py::detail::borrowed_ref(ns["odd"].get().ptr()));
  EXPECT_THROW(odd.find("x"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_THROW(odd.count("x"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_OverflowError);
  EXPECT_THROW(odd.isdigit(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_TRUE(odd.startswith("x"));  // any int: true when not 0
}

}  // namespace
