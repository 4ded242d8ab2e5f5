// The methods of the dict and list wrappers, each on an exact object (the concrete C-API path)
// and on a subclass that records every attribute looked up on it (the Python-method path, which
// must reach the subclass's own methods); their errors, references and edge cases. Also the
// typed tuple, int and slice wrappers, make_tuple, len and slicing through object.
#include "python_test.hpp"

#include <ostream>
#include <string>
#include <tuple>

namespace py = corvane::python;
using corvane_test::evaluate;
using corvane_test::refcount;
using corvane_test::run;
using corvane_test::take_error;

namespace {

// Recording subclasses: each attribute looked up on an instance is appended to `looked_up`.
char const* const recording_classes =
    "looked_up = []\n"
    "class RecordingDict(dict):\n"
    "    def __getattribute__(self, name):\n"
    "        looked_up.append(name)\n"
    "        return dict.__getattribute__(self, name)\n"
    "class RecordingList(list):\n"
    "    def __getattribute__(self, name):\n"
    "        looked_up.append(name)\n"
    "        return list.__getattribute__(self, name)\n";

// The fixture owns one namespace that holds the recording classes and serves as globals for the
// expressions a test evaluates. A test that needs other classes assigns a new namespace to ns, and
// from then on the recording classes are no longer reachable through it.
class WrapperTest : public corvane_test::PythonTest {
 protected:
  // Running the class source for each test gives it a new, empty `looked_up` list, so lookups
  // recorded by one test cannot show up in another.
  void SetUp() override { ns = run(recording_classes); }

  // The value of `expression` in the namespace, where `target` and `r` are bound to the
  // arguments.
  py::object in_namespace(char const* expression, py::object const& target = py::object(),
                          py::object const& result = py::object()) {
    // Both names are rebound on each call, so a call without arguments sets them to None and drops
    // the objects bound before. Until then the namespace keeps a reference to both, which a test
    // that compares reference counts has to allow for.
    ns["target"] = target;
    ns["r"] = result;
    return evaluate(expression, ns);
  }
  bool holds(char const* expression, py::object const& target, py::object const& result) {
    // The expression's value is judged by Python truth, so a check may end in any object and not
    // just in a bool.
    return static_cast<bool>(in_namespace(expression, target, result));
  }
  // The names are joined with commas, so comparing with a single method name also proves that
  // nothing else was looked up: two lookups of get would read "get,get". No lookups give an empty
  // string. `looked_up` is itself a plain list, so asking for it records nothing.
  std::string looked_up() { return py::extract<std::string>(in_namespace("','.join(looked_up)")); }
  // Empties the list in place, so the classes go on appending to the same object. As a call
  // without arguments it also unbinds `target` and `r`.
  void forget_lookups() { in_namespace("looked_up.clear()"); }

  // Globals of the recording classes' methods as well as of the evaluated expressions, which is
  // how both see the same `looked_up`.
  py::object ns;
};

// --- dict ---------------------------------------------------------------------------------------

struct dict_case {
  // Shown in the test output through the stream operator below; it tells apart cases that call the
  // same method.
  char const* name;
  // A plain function pointer, so the lambdas in the table must capture nothing and must return
  // exactly py::object.
  py::object (*operation)(py::dict& d);
  // This can differ from the name of the wrapper's method: has_key is expected to look up
  // `__contains__`.
  char const* method;  // the Python method a subclass must see looked up
  char const* check;   // true afterwards; `target` is the dict, `r` the result
};

// GoogleTest prints a test's parameter with this operator; without it a failure would show the
// bytes of the struct instead of the case's name.
std::ostream& operator<<(std::ostream& os, dict_case const& c) { return os << c.name; }

// Stands in as the result of operations that return nothing: `return d.clear(), none();` runs the
// call first and then yields None.
py::object none() { return py::object(); }

// Each operation starts from {'a': 1, 'b': 2}. Some lambdas spell out `-> py::object` because a
// lambda that deduced a more specific wrapper type would not convert to the function pointer. The
// views and lists are compared through sorted(), which takes either kind and ignores order, while
// popitem relies on insertion order and so must take 'b'.
dict_case const dict_cases[] = {
    {"clear", [](py::dict& d) { return d.clear(), none(); }, "clear", "target == {}"},
    {"copy", [](py::dict& d) -> py::object { return d.copy(); }, "copy",
     "r == target and r is not target and type(r) is dict"},
    {"get", [](py::dict& d) { return d.get("a"); }, "get", "r == 1"},
    {"get missing", [](py::dict& d) { return d.get("zz"); }, "get", "r is None"},
    {"get default", [](py::dict& d) { return d.get("zz", 7); }, "get", "r == 7"},
    {"get default present", [](py::dict& d) { return d.get("b", 7); }, "get", "r == 2"},
    {"has_key", [](py::dict& d) { return py::object(d.has_key("a")); }, "__contains__",
     "r is True"},
    {"has_key missing", [](py::dict& d) { return py::object(d.has_key(3)); }, "__contains__",
     "r is False"},
    {"items", [](py::dict& d) -> py::object { return d.items(); }, "items",
     "sorted(r) == [('a', 1), ('b', 2)]"},
    {"keys", [](py::dict& d) -> py::object { return d.keys(); }, "keys", "sorted(r) == ['a', 'b']"},
    {"values", [](py::dict& d) -> py::object { return d.values(); }, "values",
     "sorted(r) == [1, 2]"},
    {"popitem", [](py::dict& d) -> py::object { return d.popitem(); }, "popitem",
     "r == ('b', 2) and target == {'a': 1}"},
    {"setdefault", [](py::dict& d) { return d.setdefault("c"); }, "setdefault",
     "r is None and target['c'] is None"},
    {"setdefault default", [](py::dict& d) { return d.setdefault("c", 3); }, "setdefault",
     "r == 3 and target['c'] == 3"},
    {"setdefault present", [](py::dict& d) { return d.setdefault("a", 3); }, "setdefault",
     "r == 1 and target['a'] == 1"},
    {"update dict", [](py::dict& d) { return d.update(evaluate("{'a': 5, 'c': 6}")), none(); },
     "update", "target == {'a': 5, 'b': 2, 'c': 6}"},
    {"update pairs", [](py::dict& d) { return d.update(evaluate("[('c', 6)]")), none(); }, "update",
     "target == {'a': 1, 'b': 2, 'c': 6}"},
    {"update mapping",
     [](py::dict& d) {
       // A mapping proxy is a mapping but no dict, so this covers update with an argument that has
       // keys() without being of the dict type. The dict and the list of pairs in the cases before
       // it are the other two kinds of argument.
       return d.update(evaluate("__import__('types').MappingProxyType({'c': 6})")), none();
     },
     "update", "target == {'a': 1, 'b': 2, 'c': 6}"},
};

// The tuple pairs a case with a flag: false runs it on an exact dict, true on a RecordingDict with
// the same contents.
class DictMethod : public WrapperTest,
                   public ::testing::WithParamInterface<std::tuple<dict_case, bool>> {};

// One body serves both paths, so the two must agree on the result, on the final contents and on
// the reference count. Only the expected lookups differ.
TEST_P(DictMethod, WorksOnDictsAndCallsASubclassesOwnMethod) {
  dict_case const& c = std::get<0>(GetParam());
  bool const subclass = std::get<1>(GetParam());
  // The namespace is passed as globals and locals so that RecordingDict can be found. PyRun_String
  // returns a new reference, which new_ref hands over to d without adding another.
  py::dict d(
      py::detail::new_ref(PyRun_String(subclass ? "RecordingDict(a=1, b=2)" : "{'a': 1, 'b': 2}",
                                       Py_eval_input, ns.ptr(), ns.ptr())));
  // This has to come after the construction and before the operation, so that the record covers
  // the operation alone.
  forget_lookups();
  Py_ssize_t const before = refcount(d.ptr());
  {
    py::object const result = c.operation(d);
    // Read before the check runs, so that nothing the check's expression does with the object can
    // enter the record. The plain dict records nothing, hence the empty string.
    EXPECT_EQ(looked_up(), subclass ? c.method : "");
    EXPECT_TRUE(holds(c.check, d, result)) << c.check;
    in_namespace("None");  // let go of target and r
  }
  // Nothing kept but what the result held (a view of the subclass's keys, say).
  EXPECT_EQ(refcount(d.ptr()), before);
}

// Bool() supplies false and true, so each table entry becomes two tests.
INSTANTIATE_TEST_SUITE_P(Methods, DictMethod,
                         ::testing::Combine(::testing::ValuesIn(dict_cases), ::testing::Bool()));

// The overrides give answers a real dict would not, so a call that went past them to the C API
// would be noticed.
TEST_F(WrapperTest, DictMethodsOfTheSubclassAnswer) {
  ns =
      run("class Odd(dict):\n"
          "    def get(self, key, default=None): return 'own get'\n"
          "    def keys(self): return ['own', 'keys']\n"
          "    def __contains__(self, key): return key == 'anything'\n"
          "    def clear(self): self['cleared'] = True\n"
          "    def update(self, other): self['updated'] = other\n"
          "odd = Odd(a=1)\n");
  // borrowed_ref makes the wrapper hold the Odd instance itself. Building the wrapper from an
  // object would call dict(...) and yield a plain dict without the overrides.
  py::dict odd(py::detail::borrowed_ref(ns["odd"].get().ptr()));
  EXPECT_TRUE(odd.get("a") == "own get");
  EXPECT_TRUE(odd.keys() == evaluate("['own', 'keys']"));
  EXPECT_TRUE(odd.has_key("anything"));
  // 'a' is a key of the dict, but the override admits only 'anything', so false here means that
  // the override decided.
  EXPECT_FALSE(odd.has_key("a"));
  odd.clear();
  odd.update(py::dict());
  // 'a' survives because the overridden clear only adds an entry, and the overridden update stores
  // its argument, the empty dict, under 'updated' instead of merging it.
  EXPECT_TRUE(odd == evaluate("{'a': 1, 'cleared': True, 'updated': {}}"));
}

// A failed hash must not pass for a missing key, which get answers with None or the default and
// has_key with false. Both forms of get are tried on the exact dict, then the one without a
// default on a subclass.
TEST_F(WrapperTest, DictGetRaisesTheLookupErrorOfAnUnhashableKey) {
  py::dict exact;
  EXPECT_THROW(exact.get(py::list()), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_THROW(exact.get(py::list(), 1), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_THROW(exact.has_key(py::list()), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  py::dict sub(
      py::detail::new_ref(PyRun_String("RecordingDict()", Py_eval_input, ns.ptr(), ns.ptr())));
  EXPECT_THROW(sub.get(py::list()), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(WrapperTest, DictErrorsOfTheMethodsAndOfTheirResults) {
  py::dict d;
  // CPython 3's dict has none of the iter... methods.
  EXPECT_THROW(d.iteritems(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
  EXPECT_THROW(d.iterkeys(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
  EXPECT_THROW(d.itervalues(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
  // d is still empty at this point, which is what makes popitem raise KeyError.
  EXPECT_THROW(d.popitem(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_KeyError);
  EXPECT_THROW(d.update(py::object(3)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);

  // A __contains__ whose answer is no bool or int does not convert.
  ns =
      run("class Vague(dict):\n"
          "    def __contains__(self, key): return 'perhaps'\n"
          "vague = Vague()\n");
  py::dict vague(py::detail::borrowed_ref(ns["vague"].get().ptr()));
  // Python's own `in` would take the non-empty string as true. has_key converts the method's
  // answer to a C++ bool instead, and a str is refused.
  EXPECT_THROW(vague.has_key(1), py::error_already_set);
  auto const error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_NE(error.message.find("of type bool"), std::string::npos) << error.message;
}

TEST_F(WrapperTest, DictWrapperOfAListUsesTheListsMethods) {
  py::object l = evaluate("[1, 2]");
  // What is held is not an exact dict, so the calls below go by attribute lookup: a list has no
  // keys, but it does have a copy method.
  py::dict d(py::detail::borrowed_ref(l.ptr()));  // no check at construction
  EXPECT_THROW(d.keys(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
  // The result is again a list inside a dict wrapper, since the returned object is not checked
  // either.
  py::dict copy = d.copy();
  EXPECT_TRUE(PyList_CheckExact(copy.ptr()));
  EXPECT_NE(copy.ptr(), l.ptr());
  EXPECT_TRUE(copy == l);
}

TEST_F(WrapperTest, DictConstructionAndItems) {
  py::dict d;
  d["k"] = 1;
  d[2] = "two";
  EXPECT_TRUE(d == evaluate("{'k': 1, 2: 'two'}"));
  EXPECT_EQ(py::len(d), 2);
  py::dict from_pairs(evaluate("[('a', 1)]"));
  EXPECT_TRUE(from_pairs == evaluate("{'a': 1}"));
  py::dict copy(d);  // the C++ copy shares the dict
  EXPECT_EQ(copy.ptr(), d.ptr());
  py::dict python_copy(static_cast<py::object const&>(d));  // dict(d) makes a new one
  EXPECT_NE(python_copy.ptr(), d.ptr());
  EXPECT_TRUE(python_copy == d);
  // The constructor behaves like Python's dict(3), which fails because an int is not iterable.
  EXPECT_THROW(py::dict(py::object(3)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(WrapperTest, DictGetGivesANewReferenceToTheValue) {
  py::object value = evaluate("object()");
  py::dict d;
  d["v"] = value;
  // Taken after the assignment, so the dict's own reference is already part of the count.
  Py_ssize_t const before = refcount(value.ptr());
  {
    py::object got = d.get("v");
    EXPECT_EQ(got.ptr(), value.ptr());
    EXPECT_EQ(refcount(value.ptr()), before + 1);
    py::object defaulted = d.get("missing", value);
    // A default that is returned counts like a value that was found: `got` and `defaulted` each
    // own one reference, so the count is two above the start.
    EXPECT_EQ(refcount(value.ptr()), before + 2);
  }
  EXPECT_EQ(refcount(value.ptr()), before);
}

// --- list ---------------------------------------------------------------------------------------

struct list_case {
  char const* name;
  py::object (*operation)(py::list& l);
  char const* method;
  char const* check;  // `target` is the list, starting as [3, 1, 2], `r` the result
};

std::ostream& operator<<(std::ostream& os, list_case const& c) { return os << c.name; }

// Positions follow Python's rules: inserting at -1 puts 'x' before the last item, giving [3, 1,
// 'x', 2], inserting at 100 appends, and popping at -2 removes the middle 1. The cases with
// "object" in their name pass a py::object where others pass a C++ value.
list_case const list_cases[] = {
    {"append", [](py::list& l) { return l.append(4), none(); }, "append", "target == [3, 1, 2, 4]"},
    {"append object", [](py::list& l) { return l.append(evaluate("'x'")), none(); }, "append",
     "target == [3, 1, 2, 'x']"},
    {"count", [](py::list& l) { return py::object(l.count(1)); }, "count", "r == 1"},
    {"count missing", [](py::list& l) { return py::object(l.count(9)); }, "count", "r == 0"},
    {"extend", [](py::list& l) { return l.extend(evaluate("(7, 8)")), none(); }, "extend",
     "target == [3, 1, 2, 7, 8]"},
    {"index", [](py::list& l) { return py::object(l.index(2)); }, "index", "r == 2"},
    {"insert", [](py::list& l) { return l.insert(1, "x"), none(); }, "insert",
     "target == [3, 'x', 1, 2]"},
    {"insert object -1", [](py::list& l) { return l.insert(py::object(-1), "x"), none(); },
     "insert", "target == [3, 1, 'x', 2]"},
    {"insert beyond", [](py::list& l) { return l.insert(100, "x"), none(); }, "insert",
     "target == [3, 1, 2, 'x']"},
    {"pop", [](py::list& l) { return l.pop(); }, "pop", "r == 2 and target == [3, 1]"},
    {"pop index", [](py::list& l) { return l.pop(0); }, "pop", "r == 3 and target == [1, 2]"},
    {"pop object", [](py::list& l) { return l.pop(py::object(-2)); }, "pop",
     "r == 1 and target == [3, 2]"},
    {"remove", [](py::list& l) { return l.remove(1), none(); }, "remove", "target == [3, 2]"},
    {"reverse", [](py::list& l) { return l.reverse(), none(); }, "reverse", "target == [2, 1, 3]"},
    {"sort", [](py::list& l) { return l.sort(), none(); }, "sort", "target == [1, 2, 3]"},
    {"sort keywords",
     [](py::list& l) { return l.sort(*py::tuple(), **evaluate("{'reverse': True}")), none(); },
     "sort", "target == [3, 2, 1]"},
    {"sort keywords from a mapping",
     [](py::list& l) {
       // C++ reads `**x` as unary * applied twice, and the library overloads it to imitate
       // Python's call syntax. The keywords come from a mapping that is no dict, and the key -x
       // turns the order round: 3, 2, 1 have the keys -3, -2, -1.
       return l.sort(*py::list(), **evaluate("__import__('types').MappingProxyType({'key': "
                                             "lambda x: -x})")),
              none();
     },
     "sort", "target == [3, 2, 1]"},
};

class ListMethod : public WrapperTest,
                   public ::testing::WithParamInterface<std::tuple<list_case, bool>> {};

// Works like the dict test above, with one difference: the reference count is compared while the
// result is still alive, so no list method may return something that holds on to the list.
TEST_P(ListMethod, WorksOnListsAndCallsASubclassesOwnMethod) {
  list_case const& c = std::get<0>(GetParam());
  bool const subclass = std::get<1>(GetParam());
  py::list l(py::detail::new_ref(PyRun_String(subclass ? "RecordingList([3, 1, 2])" : "[3, 1, 2]",
                                              Py_eval_input, ns.ptr(), ns.ptr())));
  forget_lookups();
  Py_ssize_t const before = refcount(l.ptr());
  py::object const result = c.operation(l);
  // This must come before the check, because `holds` binds the list to `target` in the namespace
  // and would raise the count by one.
  EXPECT_EQ(refcount(l.ptr()), before);
  EXPECT_EQ(looked_up(), subclass ? c.method : "");
  EXPECT_TRUE(holds(c.check, l, result)) << c.check;
}

// As with the dict cases, each entry runs on a plain list and on a RecordingList.
INSTANTIATE_TEST_SUITE_P(Methods, ListMethod,
                         ::testing::Combine(::testing::ValuesIn(list_cases), ::testing::Bool()));

TEST_F(WrapperTest, ListMethodsOfTheSubclassAnswer) {
  ns =
      run("class Odd(list):\n"
          "    def append(self, x): list.append(self, ('appended', x))\n"
          "    def count(self, x): return -1\n"
          "    def index(self, x): return 42\n"
          "    def sort(self, *args, **kwds): list.append(self, ('sorted', args, kwds))\n"
          "odd = Odd()\n");
  // Holds the Odd instance itself, so its overrides stay in reach. They call list.append on the
  // class, which keeps them from calling themselves.
  py::list odd(py::detail::borrowed_ref(ns["odd"].get().ptr()));
  odd.append(1);
  odd.sort();
  // The positional 5 reaches the override too, although the real list.sort takes no positional
  // arguments; the wrapper passes on whatever it is given.
  odd.sort(*py::make_tuple(5), **evaluate("{'key': None}"));
  EXPECT_TRUE(odd ==
              evaluate("[('appended', 1), ('sorted', (), {}), ('sorted', (5,), {'key': None})]"));
  // -1 is a result like any other when no error is pending.
  EXPECT_EQ(odd.count(1), -1);
  EXPECT_EQ(odd.index(1), 42);
}

TEST_F(WrapperTest, ListErrors) {
  py::list l(evaluate("[1, 2]"));
  // The index is converted by Python's rules, and a str is no integer.
  EXPECT_THROW(l.insert(py::object("a"), 0), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_THROW(l.index(9), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  EXPECT_THROW(l.remove(9), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
  EXPECT_THROW(l.pop(5), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_IndexError);
  // An empty list has no last item to pop, which is an IndexError just like the index 5 in the
  // list of two.
  EXPECT_THROW(py::list().pop(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_IndexError);
  EXPECT_THROW(l.sort(*py::object(3), **py::dict()), py::error_already_set);  // *3
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  // Python 3 has no order between int and str, so the comparison inside sort raises and the
  // wrapper has to pass the error on.
  py::list mixed(evaluate("[1, 'a']"));
  EXPECT_THROW(mixed.sort(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  EXPECT_THROW(py::list(py::object(3)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
  // A count that is not an int.
  ns =
      run("class Odd(list):\n"
          "    def count(self, x): return 'many'\n"
          "odd = Odd()\n");
  py::list odd(py::detail::borrowed_ref(ns["odd"].get().ptr()));
  // The override is called and succeeds; it is the conversion of 'many' to a C++ integer that
  // fails.
  EXPECT_THROW(odd.count(1), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(WrapperTest, ListConstructionItemsAndSlices) {
  py::list l;
  EXPECT_TRUE(PyList_CheckExact(l.ptr()));
  for (int i = 0; i < 5; ++i) l.append(i);
  EXPECT_EQ(py::len(l), 5);
  EXPECT_TRUE(l[0] == 0);
  l[1] = "one";
  // The list is now [0, 'one', 2, 3, 4]. An empty py::object as a bound means None, an open end,
  // and negative bounds count from the end: with five items -4 stands for index 1, so only [0] is
  // left.
  EXPECT_TRUE(l.slice(1, 3) == evaluate("['one', 2]"));
  EXPECT_TRUE(l.slice(3, py::object()) == evaluate("[3, 4]"));
  EXPECT_TRUE(l.slice(py::object(), -4) == evaluate("[0]"));
  // Assigning to a slice replaces its items and may change the length: two items give way to
  // three, and the list grows from five to six.
  l.slice(0, 2) = py::make_tuple("a", "b", "c");
  EXPECT_TRUE(l == evaluate("['a', 'b', 'c', 2, 3, 4]"));
  // The bounds 1 and -1 cover the indexes 1 to 4 of the six items, so only the first and the last
  // remain.
  l.slice(1, -1).del();
  EXPECT_TRUE(l == evaluate("['a', 4]"));
  py::list from_iterable(evaluate("range(3)"));
  EXPECT_TRUE(from_iterable == evaluate("[0, 1, 2]"));
  EXPECT_THROW(py::len(py::object(3)), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(WrapperTest, ListAppendKeepsOneReferenceToTheItem) {
  py::object item = evaluate("object()");
  Py_ssize_t const before = refcount(item.ptr());
  {
    py::list l;
    l.append(item);
    l.insert(0, item);
    // The list holds the item twice and owns one reference per entry.
    EXPECT_EQ(refcount(item.ptr()), before + 2);
    py::object popped = l.pop();
    // The count does not move: the list gave up one entry's reference and `popped` now owns one.
    EXPECT_EQ(refcount(item.ptr()), before + 2);
  }
  EXPECT_EQ(refcount(item.ptr()), before);
}

TEST_F(WrapperTest, ListAppendOfACppValueLeavesTheListTheOnlyOwnerOfTheItem) {
  // The two sources take the two paths, the concrete C API for the plain list and the Python
  // method for the subclass.
  for (char const* made : {"[]", "RecordingList()"}) {
    py::list l(py::detail::new_ref(PyRun_String(made, Py_eval_input, ns.ptr(), ns.ptr())));
    // The value is far outside the range of small ints that CPython keeps and shares, so the
    // object's count reflects only the references made here.
    l.append(1234567890123LL);  // a new int object, made here
    py::object const item = l[0];
    EXPECT_TRUE(item == 1234567890123LL) << made;
    // A reference left behind by append, for the int it made from the C++ value, would show here
    // as 3.
    EXPECT_EQ(refcount(item.ptr()), 2) << made;  // the list's and `item`'s
  }
}

// --- tuple, int, slice ---------------------------------------------------------------------------

TEST_F(WrapperTest, MakeTupleConvertsEachValue) {
  py::object item = evaluate("object()");
  Py_ssize_t const before = refcount(item.ptr());
  {
    py::tuple t = py::make_tuple(1, "two", 3.5, item);
    EXPECT_TRUE(PyTuple_CheckExact(t.ptr()));
    EXPECT_TRUE(t.slice(0, 3) == evaluate("(1, 'two', 3.5)"));
    // An object passed to make_tuple is stored as it is, so the tuple holds the same object and
    // adds exactly one reference.
    EXPECT_EQ(PyTuple_GET_ITEM(t.ptr(), 3), item.ptr());
    EXPECT_EQ(refcount(item.ptr()), before + 1);
  }
  EXPECT_EQ(refcount(item.ptr()), before);
  EXPECT_EQ(py::len(py::make_tuple()), 0);
  // The constructor iterates over its argument as Python's tuple() does, and iterating over a dict
  // gives its keys in insertion order.
  EXPECT_TRUE(py::tuple(evaluate("{'a': 1, 'b': 2}")) == py::make_tuple("a", "b"));
}

TEST_F(WrapperTest, IntWrapper) {
  EXPECT_TRUE(py::long_() == 0);
  EXPECT_TRUE(py::long_(42) == 42);
  EXPECT_TRUE(py::long_("ff", 16) == 255);
  // The text and the base may also be Python objects: ff in base 16 is 15 * 16 + 15 = 255.
  EXPECT_TRUE(py::long_(py::str("ff"), py::object(16)) == 255);
  // Converting a float cuts off the fraction instead of rounding, so 2.9 gives 2.
  EXPECT_TRUE(py::long_(2.9) == 2);
  EXPECT_THROW(py::long_("x"), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_ValueError);
}

TEST_F(WrapperTest, SliceWrapper) {
  py::object seq = evaluate("list(range(10))");
  py::slice s(1, 8, 3);
  EXPECT_TRUE(s.start() == 1 && s.stop() == 8 && s.step() == 3);
  // Starting at 1 in steps of 3 and stopping before 8 selects 1, 4 and 7.
  EXPECT_TRUE(seq[s] == evaluate("[1, 4, 7]"));
  // With two arguments the step is left as None. In the sequence of ten, -2 stands for index 8, so
  // the slice takes the last two items.
  py::slice tail(-2, py::object());
  EXPECT_TRUE(tail.stop().is_none() && tail.step().is_none());
  EXPECT_TRUE(seq[tail] == evaluate("[8, 9]"));
  py::slice all;
  EXPECT_TRUE(all.start().is_none());
  EXPECT_TRUE(seq[all] == seq);
  // Anything else held gives its attributes of those names; nothing is read out of its memory.
  ns =
      run("class Range:\n"
          "    start, stop, step = 'a', 'b', 'c'\n"
          "r = Range()\n");
  py::slice other(py::detail::borrowed_ref(ns["r"].get().ptr()));
  EXPECT_TRUE(other.start() == "a" && other.stop() == "b" && other.step() == "c");
  // An int has no attribute called start, so the lookup raises instead of returning something
  // meaningless.
  py::slice number(py::detail::borrowed_ref(py::object(7).ptr()));
  EXPECT_THROW(number.start(), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_AttributeError);
}

// --- adopting references -------------------------------------------------------------------

template <class Wrapper>
void expect_adopted(char const* expression) {
  // `original` keeps the object alive throughout, so the counts below can be read even after the
  // wrapper is gone.
  py::object const original = evaluate(expression);
  Py_ssize_t const before = refcount(original.ptr());
  {
    // py::borrowed marks a pointer whose reference the caller keeps, so the wrapper must take one
    // of its own. Given a py::object instead, the dict and list constructors would convert it and
    // make a new object.
    Wrapper const adopted(py::borrowed(original.ptr()));
    EXPECT_EQ(adopted.ptr(), original.ptr()) << expression;  // the object itself, no copy
    EXPECT_EQ(refcount(original.ptr()), before + 1) << expression;
  }
  // The wrapper gives back exactly the reference it took.
  EXPECT_EQ(refcount(original.ptr()), before) << expression;
  EXPECT_THROW(Wrapper(py::borrowed(static_cast<PyObject*>(nullptr))), py::error_already_set);
  EXPECT_EQ(PyErr_Occurred(), nullptr);  // a null that no call produced sets no error
}

// The expressions cover the six wrapper types; for the mutable dict and list a copy would be a
// separate object, which the pointer comparison would catch.
TEST_F(WrapperTest, BorrowedReferencesAreAdoptedNotCopied) {
  expect_adopted<py::dict>("{'a': [1]}");
  expect_adopted<py::list>("[[1]]");
  expect_adopted<py::tuple>("([1],)");
  expect_adopted<py::str>("'x' * 1000");
  expect_adopted<py::long_>("2 ** 100");
  expect_adopted<py::slice>("slice(1, [2])");
}

// --- the registrations ---------------------------------------------------------------------

TEST_F(WrapperTest, TheLibraryGivesTheWrapperRegistrationsTheirClassesAtLoad) {
  // Asked without creating anything: the library made them when it was loaded.
  struct expected {
    py::type_info type;
    PyTypeObject* cls;
  };
  // A registration is looked up by the C++ wrapper type and must name the exact Python class, both
  // as the class object and as the type expected from Python.
  for (expected const& e : {expected{py::type_id<py::dict>(), &PyDict_Type},
                            expected{py::type_id<py::list>(), &PyList_Type},
                            expected{py::type_id<py::str>(), &PyUnicode_Type},
                            expected{py::type_id<py::tuple>(), &PyTuple_Type}}) {
    py::converter::registration const* r = py::converter::registry::query(e.type);
    // ASSERT leaves the test at once, so the null pointer is not dereferenced in the lines that
    // follow.
    ASSERT_NE(r, nullptr) << e.type.name();
    EXPECT_EQ(r->class_object, e.cls) << e.type.name();
    EXPECT_EQ(r->expected_from_python_type(), e.cls) << e.type.name();
  }
  // The int and slice wrappers get none.
  for (py::type_info type : {py::type_id<py::long_>(), py::type_id<py::slice>()}) {
    py::converter::registration const* r = py::converter::registry::query(type);
    // Either outcome is accepted, no registration at all or one without a class, since an entry
    // for the type may exist without a class having been set.
    EXPECT_TRUE(r == nullptr || r->class_object == nullptr) << type.name();
  }
}

}  // namespace
