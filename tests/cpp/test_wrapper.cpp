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
