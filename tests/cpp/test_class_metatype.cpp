// The metatype "Corvane.Python.class" and the instance base "Corvane.Python.instance": their
// type relations and layout, inline storage from "__instance_size__", "__dict__" and
// "__weakref__", collection of cycles through instances, and the refusing "__init__".
#include "class_test.hpp"

namespace py = corvane::python;
using corvane_test::class_namespace;
using corvane_test::make_class;
using corvane_test::new_instance;
using corvane_test::refcount;
using corvane_test::runs;
using corvane_test::storage_marker;
using corvane_test::take_error;

namespace {

// Checks the two types at three levels: the raw type fields, the instance memory seen from C++,
// and the behavior seen by Python code. Classes come either from make_class() or from calling Meta
// in a namespace given by class_namespace(), and objects move between the two sides through that
// namespace's dictionary. A Python assertion that fails makes runs() false. Many tests compare
// reference counts or the storage marker before and after a step, so the order of steps and the
// lifetime of each local handle matter.
class ClassMetatype : public corvane_test::PythonTest {};

TEST_F(ClassMetatype, TypeRelationsAndLayout) {
  py::handle<PyTypeObject> metatype = py::objects::class_metatype();
  py::handle<PyTypeObject> base = py::objects::class_type();
  ASSERT_TRUE(metatype && base);

  EXPECT_STREQ(metatype->tp_name, "Corvane.Python.class");
  EXPECT_EQ(Py_TYPE(metatype.get()), &PyType_Type);
  EXPECT_EQ(metatype->tp_base, &PyType_Type);
  // The same basic size as type means that the metatype adds no fields to its class objects.
  EXPECT_EQ(metatype->tp_basicsize, PyType_Type.tp_basicsize);

  EXPECT_STREQ(base->tp_name, "Corvane.Python.instance");
  EXPECT_EQ(Py_TYPE(base.get()), metatype.get());
  EXPECT_EQ(base->tp_base, &PyBaseObject_Type);
  // An item size of 1 makes instances variable-sized, counted in bytes, so inline storage can
  // follow the 48 fixed bytes. The offsets assume 8-byte pointers: the variable-size object header
  // ends at 24, and the dictionary and weak reference list pointers follow at 24 and 32.
  EXPECT_EQ(base->tp_basicsize, 48);
  EXPECT_EQ(base->tp_itemsize, 1);
  EXPECT_EQ(base->tp_dictoffset, 24);
  EXPECT_EQ(base->tp_weaklistoffset, 32);

  // The static base type is never collectable; classes made through the metatype are.
  EXPECT_FALSE(PyObject_IS_GC(reinterpret_cast<PyObject*>(base.get())));
  py::object cls = make_class("Collectable");
  EXPECT_TRUE(PyObject_IS_GC(cls.ptr()));
  EXPECT_EQ(Py_TYPE(cls.ptr()), metatype.get());
}

TEST_F(ClassMetatype, EachCallReturnsOneMoreReferenceToTheSameType) {
  // Both functions have the same signature, so one loop over their addresses covers them.
  for (auto get : {&py::objects::class_metatype, &py::objects::class_type}) {
    py::handle<PyTypeObject> first = get();
    Py_ssize_t const count = refcount(reinterpret_cast<PyObject*>(first.get()));
    {
      // Dropping second at the end of the block must bring the count back, which shows that the
      // caller owns the reference it gets.
      py::handle<PyTypeObject> second = get();
      EXPECT_EQ(second.get(), first.get());
      EXPECT_EQ(refcount(reinterpret_cast<PyObject*>(first.get())), count + 1);
    }
    EXPECT_EQ(refcount(reinterpret_cast<PyObject*>(first.get())), count);
  }
}

// The storage marker right after allocation for a class whose own "__instance_size__" is the
// given Python expression (null: none).
struct size_case {
  char const* instance_size;
  Py_ssize_t marker;
};

class InstanceSize : public ClassMetatype, public ::testing::WithParamInterface<size_case> {};

// The expected marker is -(48 + size): a size of 24 gives -72. Zero, negative, non-integer and
// overflowing sizes give -48, the same as no attribute at all.
TEST_P(InstanceSize, MarkerIsTheNegatedEndOfTheInlineStorage) {
  size_case const c = GetParam();
  py::object size;
  if (c.instance_size != nullptr) {
    py::object ns = class_namespace();
    size = py::object(
        py::detail::new_ref(PyRun_String(c.instance_size, Py_eval_input, ns.ptr(), ns.ptr())));
  }
  // The null row passes no size, so the class lacks the attribute; the other rows pass a Python
  // object of whatever type the expression gives.
  py::object cls = make_class("Sized", c.instance_size ? size.ptr() : nullptr);
  py::object inst = new_instance(cls);
  // An unusable size is ignored silently. Converting 2 ** 70, for one, must not leave an
  // OverflowError behind.
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(storage_marker(inst), c.marker);

  // The size reported to Python is the basic size and the storage, even once a holder
  // occupies the storage and the marker holds its offset.
  auto size_of = [&] {
    py::object size(py::detail::new_ref(PyObject_CallMethod(inst.ptr(), "__sizeof__", nullptr)));
    return PyLong_AsSsize_t(size.ptr());
  };
  // Negating the marker gives the full size in bytes, 72 for the row with 24. The expected value
  // comes from the row and not from the live marker, which may change once a holder is allocated.
  EXPECT_EQ(size_of(), -c.marker);
  void* holder = py::instance_holder::allocate(inst.ptr(), 48, 8, 8);
  EXPECT_EQ(size_of(), -c.marker);
  // Paired with the allocation while inst is still alive.
  py::instance_holder::deallocate(inst.ptr(), holder);
}

// The strings are Python source, so 'a string' needs its inner quotes to evaluate to a str.
INSTANTIATE_TEST_SUITE_P(Sizes, InstanceSize,
                         ::testing::Values(size_case{nullptr, -48}, size_case{"24", -72},
                                           size_case{"0", -48}, size_case{"-5", -48},
                                           size_case{"'a string'", -48}, size_case{"2 ** 70", -48},
                                           size_case{"24.0", -48}));

// B can read __instance_size__ through A, but only a class's own entry counts: a gets 48 + 24 = 72
// bytes and b just 48.
TEST_F(ClassMetatype, PythonSubclassesHaveNoInlineStorageOfTheirOwn) {
  py::object ns = class_namespace();
  ASSERT_TRUE(runs(ns,
                   "A = Meta('A', (Instance,), {'__instance_size__': 24})\n"
                   "class B(A):\n  pass\n"
                   "a, b = A(), B()\n"
                   "assert type(B) is Meta\n"));
  // PyDict_GetItemString() lends its reference, hence borrowed_ref here where evaluated results
  // use new_ref.
  py::object a(py::detail::borrowed_ref(PyDict_GetItemString(ns.ptr(), "a")));
  py::object b(py::detail::borrowed_ref(PyDict_GetItemString(ns.ptr(), "b")));
  EXPECT_EQ(storage_marker(a), -72);
  EXPECT_EQ(storage_marker(b), -48);
}

TEST_F(ClassMetatype, AttributeDictionary) {
  py::object inst = new_instance(make_class("WithDict"));
  auto* instance = reinterpret_cast<py::objects::instance_object*>(inst.ptr());
  // The dictionary is made on demand: the field stays null until __dict__ is first read, and later
  // reads return the same object.
  EXPECT_EQ(instance->attribute_dict, nullptr);

  py::object first(py::detail::new_ref(PyObject_GetAttrString(inst.ptr(), "__dict__")));
  EXPECT_TRUE(PyDict_CheckExact(first.ptr()));
  EXPECT_EQ(instance->attribute_dict, first.ptr());
  py::object second(py::detail::new_ref(PyObject_GetAttrString(inst.ptr(), "__dict__")));
  EXPECT_EQ(second.ptr(), first.ptr());
  EXPECT_EQ(refcount(first.ptr()), 3);  // the instance, first and second

  py::object ns = class_namespace();
  PyDict_SetItemString(ns.ptr(), "a", inst.ptr());
  PyDict_SetItemString(ns.ptr(), "old", first.ptr());
  // A refused list must leave the previous dictionary in place, and deleting __dict__ leads to a
  // fresh empty one. The name replaced keeps the old dictionary alive so that the identity test
  // cannot be fooled by reused memory. Both names are deleted at the end because old would
  // otherwise add to the count checked below.
  ASSERT_TRUE(runs(ns,
                   "a.x = 1\n"
                   "assert old == {'x': 1}\n"
                   "a.__dict__ = {'y': 2}\n"
                   "assert a.y == 2 and not hasattr(a, 'x')\n"
                   "try:\n"
                   "  a.__dict__ = [('z', 3)]\n"
                   "  raise AssertionError('a list became the attribute dictionary')\n"
                   "except TypeError as e:\n"
                   "  assert str(e) == \"__dict__ must be set to a dictionary, not a 'list'\", e\n"
                   "assert a.__dict__ == {'y': 2}\n"
                   "replaced = a.__dict__\n"
                   "del a.__dict__\n"
                   "assert a.__dict__ == {} and a.__dict__ is not replaced\n"
                   "del old, replaced\n"));
  // Replacing the dictionary released the instance's reference to the first one.
  EXPECT_EQ(refcount(first.ptr()), 2);
}

// A weak reference does not keep a alive, so after del a the object goes at once and r() gives
// None. The failed assignment must raise AttributeError; the AssertionError after it is of another
// class and would escape the except clause.
TEST_F(ClassMetatype, WeakReferenceListIsAReadOnlyMember) {
  py::object ns = class_namespace();
  ASSERT_TRUE(runs(ns,
                   "import weakref\n"
                   "A = Meta('A', (Instance,), {})\n"
                   "a = A()\n"
                   "assert a.__weakref__ is None\n"
                   "r = weakref.ref(a)\n"
                   "assert a.__weakref__ is r and r() is a\n"
                   "try:\n"
                   "  a.__weakref__ = r\n"
                   "  raise AssertionError('__weakref__ was assigned')\n"
                   "except AttributeError:\n"
                   "  pass\n"
                   "del a\n"
                   "assert r() is None\n"));
}

// After del o only the object's own dictionary refers to it, so reference counting cannot free it
// and the collector has to follow that dictionary. The loop covers a class made by calling the
// metatype and a Python subclass of it.
TEST_F(ClassMetatype, CyclesThroughTheAttributeDictionaryAreCollected) {
  py::object ns = class_namespace();
  ASSERT_TRUE(runs(ns,
                   "import gc, weakref\n"
                   "A = Meta('A', (Instance,), {})\n"
                   "class P(A):\n  pass\n"
                   "for cls in (A, P):\n"
                   "  o = cls()\n"
                   "  o.me = o\n"
                   "  r = weakref.ref(o)\n"
                   "  del o\n"
                   "  gc.collect()\n"
                   "  assert r() is None, 'the cycle through __dict__ was not collected'\n"));
}

// Calls with no arguments and with two must both give the same RuntimeError, so the arguments are
// not checked before the refusal. A construction that succeeded would raise AssertionError, which
// the except clause does not catch.
TEST_F(ClassMetatype, NoInitRefusesConstructionFromPython) {
  py::object cls = make_class("Unconstructible");
  py::objects::install_no_init(cls.ptr());
  py::object ns = class_namespace();
  PyDict_SetItemString(ns.ptr(), "U", cls.ptr());
  ASSERT_TRUE(
      runs(ns,
           "for args in [(), (1, 2)]:\n"
           "  try:\n"
           "    U(*args)\n"
           "    raise AssertionError('constructed')\n"
           "  except RuntimeError as e:\n"
           "    assert str(e) == 'This class cannot be instantiated from Python', e\n"
           "assert U.__init__.__doc__ == ('Raises an exception\\n'\n"
           "                              'This class cannot be instantiated from Python\\n')\n"
           "assert U.__init__.__name__ == '__init__'\n"));
}

// The built-in int type refuses new attributes, so installing __init__ fails with Python's own
// TypeError, passed on as error_already_set.
TEST_F(ClassMetatype, NoInitOnSomethingThatTakesNoAttributesThrows) {
  EXPECT_THROW(py::objects::install_no_init(reinterpret_cast<PyObject*>(&PyLong_Type)),
               py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

}  // namespace
