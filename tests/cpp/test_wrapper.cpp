// The override test of wrapper_base::get_override, on Python classes and instances made here:
// which attributes count as overrides of a class's own method, and what happens without an
// owner or without the attribute.
#include "python_test.hpp"

#include <corvane/python/wrapper.hpp>

#include <cstring>
#include <string>

namespace py = corvane::python;
using corvane_test::run;

namespace {

struct probe : py::detail::wrapper_base {
  py::override ask(char const* name, PyObject* class_object) const {
    return get_override(name, reinterpret_cast<PyTypeObject*>(class_object));
  }
};

class Wrapper : public corvane_test::PythonTest {
 protected:
  void SetUp() override {
    ns =
        run("class C:\n"
            "    def f(self):\n"
            "        return 'own'\n"
            "class D(C):\n"
            "    def f(self):\n"
            "        return 'redefined'\n"
            "class E(D):\n"
            "    pass\n"
            "class F(C):\n"
            "    pass\n");
  }
  PyObject* get(char const* name) { return PyDict_GetItemString(ns.ptr(), name); }
  py::object make(char const* cls) {
    return py::object(py::detail::new_ref(PyObject_CallNoArgs(get(cls))));
  }

  py::object ns;
};

TEST_F(Wrapper, WithoutAnOwnerNothingIsOverridden) {
  probe p;
  EXPECT_FALSE(p.ask("f", get("C")));
}

struct override_case {
  char const* instance_class;
  char const* class_object;
  bool overridden;
  char const* answer;  // what calling the override returns, when there is one
};

class OverrideTest : public Wrapper, public ::testing::WithParamInterface<override_case> {};

TEST_P(OverrideTest, DecidesByTheBoundFunction) {
  override_case const& c = GetParam();
  py::object owner = make(c.instance_class);
  probe p;
  set_wrapper_owner(p, owner.ptr());
  py::override found = p.ask("f", get(c.class_object));
  EXPECT_EQ(static_cast<bool>(found), c.overridden);
  if (c.overridden) {
    std::string result = found();
    EXPECT_EQ(result, c.answer);
  }
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideTest,
    ::testing::Values(override_case{"C", "C", false, ""},          // the class's own method
                      override_case{"D", "C", true, "redefined"},  // redefined in a subclass
                      override_case{"E", "C", true, "redefined"},  // ... in an intermediate one
                      override_case{"F", "F", true, "own"}));      // not in the class's own dict

TEST_F(Wrapper, AnAttributeOfTheInstanceAndAMissingOneAndAnotherInstancesMethod) {
  py::object owner = make("C");
  probe p;
  set_wrapper_owner(p, owner.ptr());
  owner.attr("f") = run("def g():\n    return 'assigned'\n")["g"];
  py::override assigned = p.ask("f", get("C"));
  ASSERT_TRUE(assigned);
  EXPECT_EQ(std::string(assigned()), "assigned");

  EXPECT_FALSE(p.ask("missing", get("C")));
  EXPECT_EQ(PyErr_Occurred(), nullptr);  // the failed lookup leaves nothing behind

  py::object other = make("C");
  owner.attr("f") = other.attr("f");  // a method bound to another instance
  EXPECT_TRUE(p.ask("f", get("C")));
}

TEST_F(Wrapper, CopiesHaveNoOwnerAndAssignmentKeepsTheOwner) {
  py::object first = make("D");
  py::object second = make("C");
  probe a, b;
  set_wrapper_owner(a, first.ptr());
  set_wrapper_owner(b, second.ptr());
  probe copy(a);
  EXPECT_EQ(wrapper_owner(copy), nullptr);
  b = a;
  EXPECT_EQ(wrapper_owner(b), second.ptr());
}

// Two method names whose texts share a slot of the interned-name cache (slots go by the text's
// address modulo 127); nothing but the cache refers to the first one's str.
char colliding_names[256] = "corvane_test_name_nobody_else_holds";
char const* const first_name = colliding_names;
char const* const second_name = colliding_names + 127;

TEST_F(Wrapper, TheNameIsHeldWhileTheLookupRunsPythonCode) {
  std::strcpy(colliding_names + 127, "corvane_test_other_name");
  probe evicting;  // its lookup of the second name takes the first name's slot
  py::object plain = run("class P:\n    pass\np = P()\n")["p"];
  set_wrapper_owner(evicting, plain.ptr());
  py::object ns =
      run("class G:\n"
          "    def other(self):\n"
          "        return 'other'\n"
          "    def __getattribute__(self, name):\n"
          "        evict()\n"
          "        return object.__getattribute__(self, 'other')\n");
  ns["evict"] = py::make_function([&evicting] { return bool(evicting.ask(second_name, nullptr)); });
  py::object owner(py::detail::new_ref(PyObject_CallNoArgs(py::object(ns["G"]).ptr())));
  probe p;
  set_wrapper_owner(p, owner.ptr());
  // A method bound to the owner, but not the class's own function of that name: an override.
  py::override found = p.ask(first_name, py::object(ns["G"]).ptr());
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found()), "other");
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

}  // namespace

// The lookup follows the interpreter's own where it can: descriptors of every kind defined in
// a Python subclass, an attribute hook for a missing name, and the class's own function found
// before any hook.
struct lookup_case {
  char const* instance_class;
  char const* name;
  bool overridden;
  char const* answer;
};

class LookupTest : public corvane_test::PythonTest,
                   public ::testing::WithParamInterface<lookup_case> {};

TEST_P(LookupTest, FindsWhatGetattrFinds) {
  lookup_case const& c = GetParam();
  py::object ns =
      run("class C:\n"
          "    def f(self):\n"
          "        return 'own'\n"
          "class WithProperty(C):\n"
          "    @property\n"
          "    def f(self):\n"
          "        return lambda: 'property'\n"
          "class WithStatic(C):\n"
          "    @staticmethod\n"
          "    def f():\n"
          "        return 'static'\n"
          "class WithClassmethod(C):\n"
          "    @classmethod\n"
          "    def f(cls):\n"
          "        return 'classmethod of ' + cls.__name__\n"
          "class WithGetattr(C):\n"
          "    def __getattr__(self, name):\n"
          "        return lambda: 'hook for ' + name\n"
          "class WithDict(C):\n"
          "    def __init__(self):\n"
          "        self.other = 1\n");
  py::object owner(
      py::detail::new_ref(PyObject_CallNoArgs(py::object(ns[c.instance_class]).ptr())));
  probe p;
  set_wrapper_owner(p, owner.ptr());
  py::override found = p.ask(c.name, py::object(ns["C"]).ptr());
  EXPECT_EQ(static_cast<bool>(found), c.overridden);
  if (c.overridden) {
    std::string result = found();
    EXPECT_EQ(result, c.answer);
  }
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupTest,
    ::testing::Values(lookup_case{"WithProperty", "f", true, "property"},  // a data descriptor
                      lookup_case{"WithStatic", "f", true, "static"},
                      lookup_case{"WithClassmethod", "f", true, "classmethod of WithClassmethod"},
                      lookup_case{"WithGetattr", "g", true, "hook for g"},
                      lookup_case{"WithGetattr", "f", false, ""},  // found before the hook
                      lookup_case{"WithDict", "f", false, ""},     // a dictionary without it
                      lookup_case{"WithGetattr", "missing_everywhere", true,
                                  "hook for missing_everywhere"}));

// Functions of the library bound in a class, as the class builder binds methods: the class's
// own is no override, another one is, and is called with the owner.
TEST_F(Wrapper, LibraryFunctionsOfTheClassAndOfASubclass) {
  py::object classes = run("class L:\n    pass\nclass M(L):\n    pass\n");
  py::object const l = classes["L"];
  py::object const m = classes["M"];
  l.attr("f") = py::make_function([](py::object const&) { return std::string("library own"); });
  m.attr("f") = py::make_function([](py::object const& self) {
    return std::string(py::extract<std::string>(self.attr("tag")));
  });
  py::object own_owner(py::detail::new_ref(PyObject_CallNoArgs(l.ptr())));
  py::object sub_owner(py::detail::new_ref(PyObject_CallNoArgs(m.ptr())));
  sub_owner.attr("tag") = "the subclass's";
  probe own, sub;
  set_wrapper_owner(own, own_owner.ptr());
  set_wrapper_owner(sub, sub_owner.ptr());
  EXPECT_FALSE(own.ask("f", l.ptr()));
  py::override found = sub.ask("f", l.ptr());
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found()), "the subclass's");
  EXPECT_FALSE(sub.ask("f", m.ptr()));  // M's own function
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

// The bound method of an override is the owner's attribute, made again for every override;
// once released it holds nothing: the owner and the function have the references they had.
TEST_F(Wrapper, AnOverridesMethodIsTheAttributeAndLeavesNoReferenceBehind) {
  py::object first = make("D");
  py::object second = make("E");
  PyObject* const function =
      PyDict_GetItemString(reinterpret_cast<PyTypeObject*>(get("D"))->tp_dict, "f");
  Py_ssize_t const owner_references = Py_REFCNT(first.ptr());
  Py_ssize_t const function_references = Py_REFCNT(function);
  probe a, b;
  set_wrapper_owner(a, first.ptr());
  set_wrapper_owner(b, second.ptr());
  for (int round = 0; round < 3; ++round) {
    for (auto const& [wrapper, owner] : {std::pair(&a, &first), std::pair(&b, &second)}) {
      py::override found = wrapper->ask("f", get("C"));
      ASSERT_TRUE(found);
      EXPECT_EQ(py::object(found.attr("__self__")).ptr(), owner->ptr());
      EXPECT_EQ(py::object(found.attr("__func__")).ptr(), function);
      EXPECT_EQ(std::string(found()), "redefined");
    }
  }
  EXPECT_EQ(Py_REFCNT(first.ptr()), owner_references);
  EXPECT_EQ(Py_REFCNT(function), function_references);
}

// A method that something else still refers to, strongly or weakly, is never made into
// another override's.
TEST_F(Wrapper, AMethodReferredToElsewhereStaysWhatItWas) {
  py::object first = make("D");
  py::object second = make("D");
  probe a, b;
  set_wrapper_owner(a, first.ptr());
  set_wrapper_owner(b, second.ptr());
  py::object kept;
  {
    py::override found = a.ask("f", get("C"));
    kept = found;
  }
  py::object weak;
  {
    py::override found = b.ask("f", get("C"));
    EXPECT_NE(found.ptr(), kept.ptr());
    weak = py::object(py::detail::new_ref(PyWeakref_NewRef(found.ptr(), nullptr)));
  }
  EXPECT_EQ(PyWeakref_GetObject(weak.ptr()), Py_None);  // it died with its override
  {
    py::override found = b.ask("f", get("C"));
    EXPECT_NE(found.ptr(), kept.ptr());
    EXPECT_EQ(py::object(found.attr("__self__")).ptr(), second.ptr());
  }
  EXPECT_EQ(py::object(kept.attr("__self__")).ptr(), first.ptr());
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}
