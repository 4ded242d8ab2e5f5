// The methods of str_base, each the Python method of its name called on the wrapped object
// (whatever its type: there is no fast path), its result handed back as the method's C++ type.
// Construction is in wrapper_bases.cpp.
#include <corvane/python/str.hpp>

#include "../converter/builtin_converters.hpp"
#include "method_call.hpp"

namespace corvane::python::detail {

namespace {

using api::object;

// The result as a str wrapper, holding it as it is.
template <class... Args>
python::str text_call(object const& self, char const* name, Args const&... args) {
  // No check that the result is a str: a method of another type that returns something else leaves
  // that object inside the str wrapper.
  return rewrap<python::str>(call_method(self, name, args...));
}

// A C long from an int result; its own failure (not the value -1) raises.
template <class... Args>
long long_call(object const& self, char const* name, Args const&... args) {
  // Held in a local so that the int is still alive when PyLong_AsLong reads it.
  object const result = call_method(self, name, args...);
  long const value = PyLong_AsLong(result.ptr());
  // PyLong_AsLong gives -1 for a failure as well as for the number, so only the error indicator
  // tells them apart. "abc".find("z") leaves no error and -1 is returned; an int too large for a C
  // long leaves OverflowError, which is thrown.
  if (PyErr_Occurred() != nullptr) throw_error_already_set();
  return value;
}

// Python's bool is a subclass of int, so True reads as 1 and False as 0. This is not Python truth
// testing: a result that is no integer, such as None, raises TypeError instead of counting as
// false.
template <class... Args>
bool truth_call(object const& self, char const* name, Args const&... args) {
  return long_call(self, name, args...) != 0;
}

// A long through the conversion registered for long.
template <class... Args>
long registered_long_call(object const& self, char const* name, Args const&... args) {
  // The temporary returned by call_method lives to the end of the full expression, so the
  // conversion reads an object that is still held. Which results are accepted is up to the
  // converters registered for long, not to PyLong_AsLong as in long_call.
  return registered_value<long>(call_method(self, name, args...), converter::long_converters);
}

// A new list of the items of the result: the result itself when it is a list nothing else
// holds (what a str's own split makes), a copy otherwise.
template <class... Args>
python::list list_call(object const& self, char const* name, Args const&... args) {
  object const result = call_method(self, name, args...);
  // Both tests are needed. A list subclass would bring its own behaviour along, and a count above
  // 1 means that someone else, perhaps the object that made it, would see the caller's changes to
  // the list.
  if (PyList_CheckExact(result.ptr()) && Py_REFCNT(result.ptr()) == 1) {
    // The wrapper takes a second reference; result drops its own on return, which leaves the
    // wrapper as the only owner.
    return rewrap<python::list>(result);
  }
  // Builds a list from any iterable, so a look-alike whose split returns the tuple ("a", "b")
  // still yields ["a", "b"]. A result that cannot be iterated raises TypeError.
  return python::list(result);
}

}  // namespace

python::str str_base::capitalize() const { return text_call(*this, "capitalize"); }
// The width goes to Python unconverted, so a value that is not an integer fails there with
// TypeError.
python::str str_base::center(object const& width) const {
  return text_call(*this, "center", width);
}

// Each overload passes just the arguments it was given, which leaves the defaults of the rest to
// Python. Matches do not overlap: "banana" counts "an" twice, and once from start 2.
long str_base::count(object const& sub) const { return registered_long_call(*this, "count", sub); }
long str_base::count(object const& sub, object const& start) const {
  return registered_long_call(*this, "count", sub, start);
}
long str_base::count(object const& sub, object const& start, object const& end) const {
  return registered_long_call(*this, "count", sub, start, end);
}

// Returned as a plain object because a str encodes to bytes, which a str wrapper would
// misrepresent.
object str_base::encode() const { return call_method(*this, "encode"); }
object str_base::encode(object const& encoding) const {
  return call_method(*this, "encode", encoding);
}
// Arguments are passed by position, so errors can be given only together with an encoding.
object str_base::encode(object const& encoding, object const& errors) const {
  return call_method(*this, "encode", encoding, errors);
}

// The suffix is passed on untouched, so a tuple works as in Python: "a.txt" ends with one of
// (".txt", ".md").
bool str_base::endswith(object const& suffix) const {
  return truth_call(*this, "endswith", suffix);
}
bool str_base::endswith(object const& suffix, object const& start) const {
  return truth_call(*this, "endswith", suffix, start);
}
bool str_base::endswith(object const& suffix, object const& start, object const& end) const {
  return truth_call(*this, "endswith", suffix, start, end);
}

python::str str_base::expandtabs() const { return text_call(*this, "expandtabs"); }
python::str str_base::expandtabs(object const& tabsize) const {
  return text_call(*this, "expandtabs", tabsize);
}

// A missing substring is the value -1, not an exception. Compare with -1 rather than testing for
// truth, since a match at the start is 0.
long str_base::find(object const& sub) const { return long_call(*this, "find", sub); }
long str_base::find(object const& sub, object const& start) const {
  return long_call(*this, "find", sub, start);
}
// The bounds limit the search but the position still counts from the start of the whole text:
// "banana".find("an", 2, 5) is 3, not 1.
long str_base::find(object const& sub, object const& start, object const& end) const {
  return long_call(*this, "find", sub, start, end);
}

// Differs from find when nothing matches: Python raises ValueError, which call_method throws as
// error_already_set before any number is read.
long str_base::index(object const& sub) const { return long_call(*this, "index", sub); }
long str_base::index(object const& sub, object const& start) const {
  return long_call(*this, "index", sub, start);
}
long str_base::index(object const& sub, object const& start, object const& end) const {
  return long_call(*this, "index", sub, start, end);
}

// For a str, these predicates are all false when the text is empty, and they follow Unicode
// properties rather than the C locale.
bool str_base::isalnum() const { return truth_call(*this, "isalnum"); }
bool str_base::isalpha() const { return truth_call(*this, "isalpha"); }
bool str_base::isdigit() const { return truth_call(*this, "isdigit"); }
bool str_base::islower() const { return truth_call(*this, "islower"); }
bool str_base::isspace() const { return truth_call(*this, "isspace"); }
bool str_base::istitle() const { return truth_call(*this, "istitle"); }
bool str_base::isupper() const { return truth_call(*this, "isupper"); }

// The wrapped object is the separator: ", " joining ["a", "b"] gives "a, b". An item that is not a
// str raises TypeError.
python::str str_base::join(object const& sequence) const {
  return text_call(*this, "join", sequence);
}
// Pads but does not truncate: "abc" with width 5 gains two spaces, and with width 2 stays "abc".
python::str str_base::ljust(object const& width) const { return text_call(*this, "ljust", width); }
python::str str_base::lower() const { return text_call(*this, "lower"); }
python::str str_base::lstrip() const { return text_call(*this, "lstrip"); }

python::str str_base::replace(object const& old, object const& new_) const {
  return text_call(*this, "replace", old, new_);
}
// The count limits replacements from the left: "banana" with "a", "o" and 2 becomes "bonona".
python::str str_base::replace(object const& old, object const& new_, object const& count) const {
  return text_call(*this, "replace", old, new_, count);
}

// Finds the last match, yet the position counts from the front: "banana".rfind("an") is 3.
long str_base::rfind(object const& sub) const { return long_call(*this, "rfind", sub); }
long str_base::rfind(object const& sub, object const& start) const {
  return long_call(*this, "rfind", sub, start);
}
long str_base::rfind(object const& sub, object const& start, object const& end) const {
  return long_call(*this, "rfind", sub, start, end);
}

long str_base::rindex(object const& sub) const { return long_call(*this, "rindex", sub); }
long str_base::rindex(object const& sub, object const& start) const {
  return long_call(*this, "rindex", sub, start);
}
long str_base::rindex(object const& sub, object const& start, object const& end) const {
  return long_call(*this, "rindex", sub, start, end);
}

python::str str_base::rjust(object const& width) const { return text_call(*this, "rjust", width); }
python::str str_base::rstrip() const { return text_call(*this, "rstrip"); }

// Without a separator, runs of whitespace count as one and give no empty items: " a  b " yields
// ["a", "b"], while splitting it at " " yields ["", "a", "", "b", ""].
python::list str_base::split() const { return list_call(*this, "split"); }
python::list str_base::split(object const& sep) const { return list_call(*this, "split", sep); }
// At most maxsplit cuts are made, from the left: "a,b,c" with "," and 1 gives ["a", "b,c"]. A sep
// of None keeps the whitespace rule.
python::list str_base::split(object const& sep, object const& maxsplit) const {
  return list_call(*this, "split", sep, maxsplit);
}

// A final line break adds no empty item, unlike split at that character: "a\nb\n" gives ["a",
// "b"].
python::list str_base::splitlines() const { return list_call(*this, "splitlines"); }
python::list str_base::splitlines(object const& keepends) const {
  return list_call(*this, "splitlines", keepends);
}

bool str_base::startswith(object const& prefix) const {
  return truth_call(*this, "startswith", prefix);
}
// The prefix is matched at start, not searched for after it: "banana" starts with "nan" at 2 but
// not at 1.
bool str_base::startswith(object const& prefix, object const& start) const {
  return truth_call(*this, "startswith", prefix, start);
}
bool str_base::startswith(object const& prefix, object const& start, object const& end) const {
  return truth_call(*this, "startswith", prefix, start, end);
}

python::str str_base::strip() const { return text_call(*this, "strip"); }
python::str str_base::swapcase() const { return text_call(*this, "swapcase"); }
python::str str_base::title() const { return text_call(*this, "title"); }

// For a str the table is indexed by code point, not by character: {97: "b"} turns "a" into "b",
// and a value of None deletes the character.
python::str str_base::translate(object const& table) const {
  return text_call(*this, "translate", table);
}
python::str str_base::translate(object const& table, object const& deletechars) const {
  return text_call(*this, "translate", table, deletechars);
}

// The length can change, as "ß" becomes "SS", so positions found in the original need not fit the
// result.
python::str str_base::upper() const { return text_call(*this, "upper"); }

}  // namespace corvane::python::detail
