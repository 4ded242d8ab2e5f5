// Class construction with class_base: the bases, module and doc of a new class, its binding in
// the current scope and its registration, the class attribute members, and the lookup and copy
// of registered class objects.
#include "class_test.hpp"

#include <corvane/python/class_base.hpp>

namespace py = corvane::python;
using corvane_test::class_namespace;
using corvane_test::refcount;
using corvane_test::runs;
using corvane_test::take_error;

namespace {

// The protected members, opened for the tests.
struct open_class : py::objects::class_base {
  using class_base::add_property;
  using class_base::add_static_property;
  using class_base::class_base;
  using class_base::def_no_init;
  using class_base::make_method_static;
  using class_base::set_instance_size;
  using class_base::setattr;
};

// Distinct C++ types for the classes each test makes, so that no test sees another's.
template <int N>
struct tag {};

// The first type is the class itself and the rest are its bases in order: make<tag<3>, tag<1>,
// tag<2>>("Pair") passes three ids, of which the last two are bases. At least one type is needed,
// and the bases must have been made earlier. The array of ids lives only until this function
// returns.
template <class... T>
open_class make(char const* name, char const* doc = nullptr) {
  py::type_info const types[] = {py::type_id<T>()...};
  return open_class(name, sizeof...(T), types, doc);
}

// PyModule_New() does not enter the module in sys.modules, so several tests can each have their
// own "geo".
py::object module_named(char const* name) {
  return py::object(py::detail::new_ref(PyModule_New(name)));
}

// The pointer is borrowed: it keeps nothing alive by itself.
PyObject* class_ptr(py::object const& o) { return o.ptr(); }

class ClassBase : public corvane_test::PythonTest {};

TEST_F(ClassBase, BasesAreTheRegisteredClassesInOrderOrTheInstanceType) {
  py::object module = module_named("geo");
  // Makes the module the current scope until the end of the test, so the classes below are bound
  // in it.
  py::scope inside(module);
  open_class lone = make<tag<1>>("Lone");
  py::handle<PyTypeObject> instance_type = py::objects::class_type();
  PyObject* bases = reinterpret_cast<PyTypeObject*>(lone.ptr())->tp_bases;
  // PyTuple_GET_ITEM does no bounds check, so a wrong size has to end the test here.
  ASSERT_EQ(PyTuple_GET_SIZE(bases), 1);
  EXPECT_EQ(PyTuple_GET_ITEM(bases, 0), reinterpret_cast<PyObject*>(instance_type.get()));

  open_class left = make<tag<2>>("Left");
  // Both bases already have class objects at this point; the order of the template arguments is
  // the order expected in tp_bases.
  open_class pair = make<tag<3>, tag<1>, tag<2>>("Pair");
  bases = reinterpret_cast<PyTypeObject*>(pair.ptr())->tp_bases;
  ASSERT_EQ(PyTuple_GET_SIZE(bases), 2);
  EXPECT_EQ(PyTuple_GET_ITEM(bases, 0), lone.ptr());
  EXPECT_EQ(PyTuple_GET_ITEM(bases, 1), left.ptr());
}

TEST_F(ClassBase, AnUnexposedBaseIsRefusedBeforeAnythingIsMade) {
  py::object module = module_named("geo");
  py::scope inside(module);
  // A type local to this test, so no other code can have exposed it.
  struct never_exposed {};
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_THROW((make<tag<4>, never_exposed>("Refused")), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_RuntimeError);
  EXPECT_EQ(error.message, std::string("extension class wrapper for base class ") +
                               py::type_id<never_exposed>().name() + " has not been created yet");
  // The refusal leaves no trace: the name is not bound in the module and the derived type has no
  // class object, although the scope was active.
  EXPECT_FALSE(PyObject_HasAttrString(module.ptr(), "Refused"));
  EXPECT_EQ(py::objects::registered_class_object(py::type_id<tag<4>>()).get(), nullptr);
}

TEST_F(ClassBase, ModuleDocScopeAndRegistration) {
  py::object module = module_named("geo");
  {
    // The inner block bounds this scope, so that the class made after it has no current scope.
    py::scope inside(module);
    open_class cls = make<tag<5>>("Documented", "What it is.");
    EXPECT_TRUE(module.attr("Documented") == cls);
    EXPECT_TRUE(cls.attr("__module__") == "geo");
    EXPECT_TRUE(cls.attr("__doc__") == "What it is.");
    py::handle<PyTypeObject> registered =
        py::objects::registered_class_object(py::type_id<tag<5>>());
    EXPECT_EQ(reinterpret_cast<PyObject*>(registered.get()), cls.ptr());

    // A class defined in another class's scope takes that class's module.
    py::scope in_class(cls);
    // The current scope is now a class, which has no module name of its own to lend other than its
    // __module__. The nested class is still bound as an attribute of that class.
    open_class nested = make<tag<6>>("Nested");
    EXPECT_TRUE(nested.attr("__module__") == "geo");
    EXPECT_TRUE(cls.attr("Nested") == nested);
    EXPECT_TRUE(py::object(nested.attr("__doc__")).is_none());
  }
  // Without a current scope the class is bound nowhere.
  open_class loose = make<tag<7>>("Loose");
  EXPECT_FALSE(PyObject_HasAttrString(module.ptr(), "Loose"));
  // Documented outlives its C++ object because the module holds it. Both classes give an equal
  // __reduce__, whether or not they were made in a scope.
  EXPECT_TRUE(loose.attr("__reduce__") == module.attr("Documented").attr("__reduce__"));
}

// Reads the count while cls is alive and again after its block. The raw pointer is still usable
// then only because the registration holds a reference.
TEST_F(ClassBase, TheRegistrationKeepsItsOwnReference) {
  PyObject* raw;
  Py_ssize_t count;
  {
    open_class cls = make<tag<8>>("Kept");
    raw = class_ptr(cls);
    count = refcount(raw);
  }
  EXPECT_EQ(refcount(raw), count - 1);  // ours is gone; the registration's stays
  EXPECT_EQ(reinterpret_cast<PyObject*>(
                py::objects::registered_class_object(py::type_id<tag<8>>()).get()),
            raw);
}

// The count is taken with cls alone, so copy and moved must add one each: count + 2. A move that
// stole the reference would give count + 1 and leave copy without its pointer.
TEST_F(ClassBase, CopiesShareOneReferenceEach) {
  open_class cls = make<tag<9>>("Copied");
  Py_ssize_t const count = refcount(cls.ptr());
  open_class copy(cls);
  open_class moved(std::move(copy));
  EXPECT_EQ(copy.ptr(), cls.ptr());  // a move leaves its source as it was
  EXPECT_EQ(refcount(cls.ptr()), count + 2);
}

TEST_F(ClassBase, AttributeMembers) {
  open_class cls = make<tag<10>>("Attributes");
  py::object ns = class_namespace();
  // Binds the class as C for the Python assertions; the dictionary takes its own reference.
  PyDict_SetItemString(ns.ptr(), "C", cls.ptr());
  py::object getter =
      corvane_test::run("def get(self):\n    'From the getter.'\n    return 5\n")["get"];
  // With a null doc the property takes the getter's docstring; the next call shows that a given
  // text replaces it.
  cls.add_property("plain", getter, nullptr);
  cls.add_property("described", getter, "Described.");
  cls.set_instance_size(24);
  cls.setattr("answer", py::object(42));
  py::object fget = corvane_test::run("def f():\n    return 'static'\n")["f"];
  // The getter takes no arguments, not even the class. The entry is read through C.__dict__ below,
  // since C.shared would give the getter's result and not the property object.
  cls.add_static_property("shared", fget);
  EXPECT_TRUE(runs(ns,
                   "assert C.__dict__['plain'].__doc__ == 'From the getter.'\n"
                   "assert C.__dict__['described'].__doc__ == 'Described.'\n"
                   "assert C.__instance_size__ == 24 and C.answer == 42\n"
                   "assert C.shared == 'static' and type(C.__dict__['shared']) is SP\n"));
  // False has to be tried before true: once __getstate_manages_dict__ is set on the class, the
  // check for its absence could no longer pass.
  cls.enable_pickling_(false);
  EXPECT_TRUE(runs(ns,
                   "assert C.__safe_for_unpickling__ is True\n"
                   "assert not hasattr(C, '__getstate_manages_dict__')\n"));
  cls.enable_pickling_(true);
  EXPECT_TRUE(runs(ns, "assert C.__getstate_manages_dict__ is True\n"));
}

TEST_F(ClassBase, MakeMethodStatic) {
  open_class base = make<tag<11>>("Base");
  open_class cls = make<tag<12>, tag<11>>("Derived");
  py::object f = corvane_test::run("def f(x):\n    return x * 2\n")["f"];
  cls.setattr("double", f);
  cls.setattr("number", py::object(3));
  // Reachable from cls by inheritance but absent from its own dictionary, which is what the
  // KeyError below depends on.
  base.setattr("inherited", f);
  cls.make_method_static("double");
  // Looks in tp_dict directly, because ordinary attribute access would unwrap the staticmethod and
  // return the plain function.
  EXPECT_EQ(
      Py_TYPE(PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict, "double")),
      &PyStaticMethod_Type);

  EXPECT_THROW(cls.make_method_static("inherited"), py::error_already_set);  // own dict only
  EXPECT_EQ(take_error().type, PyExc_KeyError);
  // The name is found this time, but its value is the integer 3, so the failure is about the type
  // of the value and not the lookup.
  EXPECT_THROW(cls.make_method_static("number"), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_TypeError);
  EXPECT_EQ(error.message,
            "staticmethod expects callable object; got an object of type int, which is not "
            "callable");
}

TEST_F(ClassBase, RegisteredClassObjectsAreLookedUpAndCopiedWithoutCreating) {
  struct unknown {};
  EXPECT_EQ(py::objects::registered_class_object(py::type_id<unknown>()).get(), nullptr);
  // Comes after the lookup on purpose: if registered_class_object() had created an entry for the
  // unknown type, query() would now find it.
  EXPECT_EQ(py::converter::registry::query(py::type_id<unknown>()), nullptr);

  open_class cls = make<tag<13>>("Original");
  struct alias {};
  Py_ssize_t const count = refcount(cls.ptr());
  // The second type now leads to the same class object. As the count does not change, the alias
  // entry relies on the first registration to keep the class alive.
  py::objects::copy_class_object(py::type_id<tag<13>>(), py::type_id<alias>());
  EXPECT_EQ(refcount(cls.ptr()), count);  // borrowed from the first registration
  EXPECT_EQ(
      reinterpret_cast<PyObject*>(py::objects::registered_class_object(py::type_id<alias>()).get()),
      cls.ptr());
}

}  // namespace
