// Static properties and the class attribute setter: reads, assignments and deletions through
// classes, subclasses and instances; construction; the record shared with the interpreter's
// property type and the references it owns.
#include "class_test.hpp"

#include <structmember.h>

#include <cstring>

namespace py = corvane::python;
using corvane_test::class_namespace;
using corvane_test::refcount;
using corvane_test::runs;

namespace {

// A class A with static properties over a logged value: x has getter, setter and deleter,
// ro only a getter.
char const* const setup =
    "log = []\n"
    "value = 7\n"
    "def getter(*args):\n"
    "  log.append(('get',) + args)\n"
    "  return value\n"
    "def setter(v):\n"
    "  global value\n"
    "  log.append(('set', v))\n"
    "  value = v\n"
    "def deleter(*args):\n"
    "  log.append(('del',) + args)\n"
    "A = Meta('A', (Instance,), {})\n"
    "A.x = SP(getter, setter, deleter, 'the doc')\n"
    "A.ro = SP(fget=getter)\n"
    "B = Meta('B', (A,), {})\n"
    "a = A()\n"
    "def raises(kind, message, action):\n"
    "  try:\n"
    "    action()\n"
    "  except kind as e:\n"
    "    assert str(e) == message, e\n"
    "  else:\n"
    "    raise AssertionError('no ' + kind.__name__)\n";

// Each test gets a namespace of its own, so the log starts empty, value starts at 7, and classes
// changed by one test do not reach another.
class StaticProperty : public corvane_test::PythonTest {
 protected:
  void SetUp() override {
    // Must come before the script, which uses Meta, Instance and SP without defining them.
    ns = class_namespace();
    // A fatal failure here makes the framework skip the test body, which could not run without
    // these names.
    ASSERT_TRUE(runs(ns, setup));
  }
  py::object ns;
};

// The getter logs its tag followed by its arguments, so a class or instance passed to it would
// make the entry longer than ('get',).
TEST_F(StaticProperty, ReadsCallTheGetterWithoutArgumentsThroughClassAndInstance) {
  EXPECT_TRUE(runs(ns,
                   "assert A.x == 7 and a.x == 7 and B().x == 7\n"
                   "assert log == [('get',)] * 3, log\n"));
}

// With a plain property, A.x = 3 would replace the property in the class. Here the assignment goes
// to the setter, and the identity check on x shows that the object stayed. Assigning through B or
// an instance must not create a shadowing entry either. The final read gives 5, the last value the
// setter stored.
TEST_F(StaticProperty, AssignmentsCallTheSetterAndKeepThePropertyInPlace) {
  EXPECT_TRUE(runs(ns,
                   "x = A.__dict__['x']\n"
                   "A.x = 3\n"
                   "a.x = 4\n"
                   "B.x = 5\n"
                   "assert log == [('set', 3), ('set', 4), ('set', 5)], log\n"
                   "assert A.__dict__['x'] is x and 'x' not in a.__dict__\n"
                   "assert 'x' not in B.__dict__\n"
                   "assert A.x == 5\n"));
}

// Deleting through the class calls the deleter and leaves the entry in A, so the same property can
// be deleted three times.
TEST_F(StaticProperty, DeletionsCallTheDeleterWithoutArguments) {
  EXPECT_TRUE(runs(ns,
                   "del A.x\n"
                   "del a.x\n"
                   "del B.x\n"
                   "assert log == [('del',)] * 3, log\n"
                   "assert 'x' in A.__dict__\n"));
}

// A refused assignment must not fall back to replacing the property, hence the check that ro is
// still an SP. The empty log shows that no getter ran on the way. The last line calls __get__ on
// an SP without functions, which covers the missing getter.
TEST_F(StaticProperty, MissingSetterOrDeleterIsAnAttributeError) {
  EXPECT_TRUE(runs(ns,
                   "def set_class(): A.ro = 1\n"
                   "def set_instance(): a.ro = 1\n"
                   "def set_subclass(): B.ro = 1\n"
                   "def del_class(): del A.ro\n"
                   "def del_instance(): del a.ro\n"
                   "for f in (set_class, set_instance, set_subclass):\n"
                   "  raises(AttributeError, \"can't set attribute\", f)\n"
                   "for f in (del_class, del_instance):\n"
                   "  raises(AttributeError, \"can't delete attribute\", f)\n"
                   "assert type(A.__dict__['ro']) is SP and log == []\n"
                   "raises(AttributeError, 'unreadable attribute', lambda: SP().__get__(a, A))\n"));
}

// The special treatment is for static properties alone: an ordinary property stored as p is
// replaced by 2, as Python does for any class. The missing y also gives the interpreter's own
// message.
TEST_F(StaticProperty, OtherNamesAreOrdinaryClassAttributes) {
  EXPECT_TRUE(runs(ns,
                   "A.y = 1\n"
                   "A.p = property(lambda self: 'p')\n"
                   "A.p = 2\n"
                   "B.x2 = 3\n"
                   "assert A.__dict__['y'] == 1 and A.__dict__['p'] == 2\n"
                   "assert B.__dict__['x2'] == 3 and 'x2' not in A.__dict__\n"
                   "del A.y\n"
                   "assert 'y' not in A.__dict__\n"
                   "raises(AttributeError, \"type object 'A' has no attribute 'y'\",\n"
                   "       lambda: delattr(A, 'y'))\n"
                   "assert log == []\n"));
}

// The expected text has inner quotes because str() of a KeyError shows the repr of its key.
TEST_F(StaticProperty, ErrorsOfTheFunctionsPropagate) {
  EXPECT_TRUE(runs(ns,
                   "def fail(*args): raise KeyError('inner')\n"
                   "A.bad = SP(fail, fail, fail)\n"
                   "def set_bad(): A.bad = 1\n"
                   "def del_bad(): del a.bad\n"
                   "for f in (lambda: A.bad, set_bad, del_bad):\n"
                   "  raises(KeyError, \"'inner'\", f)\n"));
}

// The arguments go through the parsing of the base type, which is why the messages speak of
// property() although SP is called.
TEST_F(StaticProperty, ConstructorArgumentsAreThoseOfProperty) {
  EXPECT_TRUE(
      runs(ns,
           "p = SP(doc='d', fdel=deleter)\n"
           "assert p.fget is None and p.fdel is deleter and p.__doc__ == 'd'\n"
           "x = A.__dict__['x']\n"
           "assert (x.fget, x.fset, x.fdel, x.__doc__) == (getter, setter, deleter, 'the doc')\n"
           "raises(TypeError, 'property() takes at most 4 arguments (5 given)',\n"
           "       lambda: SP(1, 2, 3, 4, 5))\n"
           "raises(TypeError, \"'fset2' is an invalid keyword argument for property()\",\n"
           "       lambda: SP(fset2=1))\n"));
}

// The field of a property record that the interpreter's own member `name` reads.
PyObject* property_field(PyObject* property, char const* name) {
  // The member table ends with an entry whose name is null. Each offset is in bytes from the start
  // of the object, hence the cast to char*. Reading the slot directly shows a null pointer as
  // null, where attribute access would turn it into None. The result is a borrowed reference.
  for (PyMemberDef const* m = PyProperty_Type.tp_members; m->name != nullptr; ++m) {
    if (std::strcmp(m->name, name) == 0) {
      return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(property) + m->offset);
    }
  }
  // The null returned next would satisfy a test that expects an empty field, so the failure has to
  // be recorded here.
  ADD_FAILURE() << "property has no member " << name;
  return nullptr;
}

// Reading p.fget in Python gives None whether the field is null or holds None, so the raw fields
// are examined. None for a function means that there is none, but None as the doc is kept as a
// value.
TEST_F(StaticProperty, NoneIsNoFunctionButStaysTheDoc) {
  py::object p(py::detail::new_ref(PyObject_CallFunction(py::objects::static_data(), "(OOOO)",
                                                         Py_None, Py_None, Py_None, Py_None)));
  EXPECT_EQ(property_field(p.ptr(), "fget"), nullptr);
  EXPECT_EQ(property_field(p.ptr(), "fset"), nullptr);
  EXPECT_EQ(property_field(p.ptr(), "fdel"), nullptr);
  EXPECT_EQ(property_field(p.ptr(), "__doc__"), Py_None);
}

TEST_F(StaticProperty, RecordIsTheInterpretersPropertyRecord) {
  auto* type = reinterpret_cast<PyTypeObject*>(py::objects::static_data());
  EXPECT_STREQ(type->tp_name, "Corvane.Python.StaticProperty");
  EXPECT_EQ(type->tp_base, &PyProperty_Type);
  // Inherited property methods reach fields at fixed offsets, so a smaller record would have them
  // read and write beyond its end.
  EXPECT_GE(type->tp_basicsize, PyProperty_Type.tp_basicsize);

  // The inherited methods use every field, the name set by __set_name__ included.
  EXPECT_TRUE(runs(ns,
                   "x = A.__dict__['x']\n"
                   "x.__set_name__(A, 'x')\n"
                   "def other(): return 'other'\n"
                   "copy = x.getter(other)\n"
                   "assert type(copy) is SP and copy.fget is other and copy.fset is setter\n"
                   "A.c = copy\n"
                   "assert A.c == 'other' and a.c == 'other'\n"
                   "assert x.__isabstractmethod__ is False\n"));
}

TEST_F(StaticProperty, OwnsItsReferencesAndReleasesThemWhenReplacedOrDestroyed) {
  // The strings are joined at run time to get objects of their own instead of shared constants,
  // whose counts could move for other reasons. The four lambdas are likewise separate function
  // objects.
  ASSERT_TRUE(runs(ns,
                   "f, g, h, replacement = [lambda: 0 for _ in range(4)]\n"
                   "d, n = ''.join(['d', 'oc']), ''.join(['na', 'me'])\n"
                   "p = SP(f, g, h, d)\n"
                   "p.__set_name__(A, n)\n"));
  // The order matters to the loops below: 0 to 3 are given up by the second __init__, 4 is the
  // name, checked after p is gone, and 5 is the new getter.
  char const* names[] = {"f", "g", "h", "d", "n", "replacement"};
  PyObject* objects[6];
  Py_ssize_t counts[6];
  for (int i = 0; i < 6; ++i) {
    // Borrowed from the namespace, which keeps every object alive after p lets go of it.
    objects[i] = PyDict_GetItemString(ns.ptr(), names[i]);
    // Counted while p already holds the first five, so a release shows as one less than this
    // figure.
    counts[i] = refcount(objects[i]);
  }
  // Initialising again replaces the functions and the doc, and releases the old ones.
  ASSERT_TRUE(runs(ns, "p.__init__(replacement)\n"));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(refcount(objects[i]), counts[i] - 1) << names[i];
  // The replacement was not yet held when it was counted, so p's new reference adds one.
  EXPECT_EQ(refcount(objects[5]), counts[5] + 1);
  // Drops the last reference to p. Its destruction must release the name and bring the replacement
  // back to its first count.
  ASSERT_TRUE(runs(ns, "del p\n"));
  EXPECT_EQ(refcount(objects[4]), counts[4] - 1) << "the name";
  EXPECT_EQ(refcount(objects[5]), counts[5]);
}

// isinstance believes __class__, so it answers True for Pretender; the class setter has to go by
// the real type, and A.z = 5 therefore simply replaces the object. A real subclass does count: the
// first assignment to w stores the Derived object and the second calls its setter.
TEST_F(StaticProperty, OnlyRealStaticPropertiesReceiveClassAssignments) {
  // An object that claims the static-property class through __class__ has no setter to call.
  EXPECT_TRUE(runs(ns,
                   "class Pretender:\n"
                   "  @property\n"
                   "  def __class__(self): return SP\n"
                   "A.z = Pretender()\n"
                   "assert isinstance(A.__dict__['z'], SP)\n"
                   "A.z = 5\n"
                   "assert A.__dict__['z'] == 5\n"
                   "class Derived(SP):\n"
                   "  pass\n"
                   "A.w = Derived(getter, setter)\n"
                   "A.w = 6\n"
                   "assert log == [('set', 6)] and type(A.__dict__['w']) is Derived\n"));
}

}  // namespace
