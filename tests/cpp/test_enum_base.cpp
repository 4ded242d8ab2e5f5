// Enumeration classes made with enum_base: what construction registers and where it binds the
// class, to_python for named and unnamed values and for a null class, and the references that
// builders, copies and the registration hold. The value objects themselves, export and the
// compiled converters are tested from Python (test_enums.py).
#include "class_test.hpp"

#include <corvane/python/enum_base.hpp>

namespace py = corvane::python;
using corvane_test::class_namespace;
using corvane_test::refcount;
using corvane_test::runs;
using corvane_test::take_error;

namespace {

// Distinct C++ types for the enumerations each test makes, so that no test sees another's.
template <int N>
struct tag {};

PyObject* no_python(void const*) { return nullptr; }
void* no_check(PyObject*) { return nullptr; }
void no_construct(PyObject*, py::converter::rvalue_from_python_stage1_data*) {}

// The protected members, opened for the tests; the converters do nothing.
struct open_enum : py::objects::enum_base {
  template <int N>
  static open_enum make(char const* name, tag<N>, char const* doc = nullptr) {
    return open_enum(name, py::type_id<tag<N>>(), doc);
  }
  using enum_base::add_value;
  using enum_base::export_values;
  using enum_base::to_python;

 private:
  open_enum(char const* name, py::type_info id, char const* doc)
      : enum_base(name, &no_python, &no_check, &no_construct, id, doc) {}
};

PyTypeObject* as_type(py::object const& o) { return reinterpret_cast<PyTypeObject*>(o.ptr()); }

py::object module_named(char const* name) {
  return py::object(py::detail::new_ref(PyModule_New(name)));
}

class EnumBase : public corvane_test::PythonTest {};

TEST_F(EnumBase, ConstructionBindsAndRegistersTheClass) {
  py::object module = module_named("colors");
  py::scope inside(module);
  open_enum color = open_enum::make("Color", tag<1>(), "Colours.");
  EXPECT_TRUE(module.attr("Color") == color);
  EXPECT_TRUE(color.attr("__module__") == "colors");
  EXPECT_TRUE(color.attr("__doc__") == "Colours.");
  EXPECT_EQ(Py_TYPE(color.ptr()), &PyType_Type);

  py::converter::registration const* r = py::converter::registry::query(py::type_id<tag<1>>());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(reinterpret_cast<PyObject*>(r->class_object), color.ptr());
  EXPECT_EQ(r->to_python_converter, &no_python);
  EXPECT_EQ(r->to_python_type_getter, nullptr);
  ASSERT_NE(r->rvalue_converters, nullptr);
  EXPECT_EQ(r->rvalue_converters->check, &no_check);
  EXPECT_EQ(r->rvalue_converters->construct, &no_construct);
  EXPECT_EQ(r->rvalue_converters->expected_type, nullptr);
  EXPECT_EQ(r->expected_from_python_type(), as_type(color));  // signatures name the class
  EXPECT_EQ(r->to_python_target_type(), as_type(color));

  // Defined in a class's scope, it takes that class's module.
  py::scope in_class(color);
  open_enum shade = open_enum::make("Shade", tag<2>());
  EXPECT_TRUE(color.attr("Shade") == shade);
  EXPECT_TRUE(shade.attr("__module__") == "colors");
  EXPECT_TRUE(py::object(shade.attr("__doc__")).is_none());
}

TEST_F(EnumBase, WithoutACurrentScopeNothingIsRegistered) {
  EXPECT_THROW(open_enum::make("Loose", tag<3>()), py::error_already_set);
  auto error = take_error();
  EXPECT_EQ(error.type, PyExc_AttributeError);
  EXPECT_EQ(error.message, "'NoneType' object has no attribute 'Loose'");
  EXPECT_EQ(py::converter::registry::query(py::type_id<tag<3>>()), nullptr);
}

TEST_F(EnumBase, ToPythonFindsNamedValuesAndMakesUnnamedOnes) {
  py::object module = module_named("colors");
  py::scope inside(module);
  open_enum color = open_enum::make("Color", tag<4>());
  color.add_value("red", 1);
  color.add_value("green", 2);
  py::object green = color.attr("green");
  Py_ssize_t const count = refcount(green.ptr());
  for (int i = 0; i < 3; ++i) {  // the second time round comes from the table of past answers
    PyObject* found = open_enum::to_python(as_type(color), 2);
    EXPECT_EQ(found, green.ptr());
    EXPECT_EQ(refcount(green.ptr()), count + 1);
    Py_DECREF(found);
  }
  py::object seven(py::detail::new_ref(open_enum::to_python(as_type(color), 7)));
  py::object again(py::detail::new_ref(open_enum::to_python(as_type(color), 7)));
  EXPECT_NE(seven.ptr(), again.ptr());
  EXPECT_EQ(refcount(seven.ptr()), 1);
  py::object ns = class_namespace();
  PyDict_SetItemString(ns.ptr(), "seven", seven.ptr());
  PyDict_SetItemString(ns.ptr(), "Color", color.ptr());
  EXPECT_TRUE(runs(ns,
                   "assert type(seven) is Color and seven == 7\n"
                   "assert repr(seven) == 'colors.Color(7)' and str(seven) == '7'\n"
                   "assert not hasattr(seven, 'name')\n"));
}

TEST_F(EnumBase, ToPythonWithoutAClassRaises) {
  EXPECT_THROW(open_enum::to_python(nullptr, 1), py::error_already_set);
  EXPECT_EQ(take_error().type, PyExc_TypeError);
}

TEST_F(EnumBase, BuildersCopiesAndTheRegistrationHoldOneReferenceEach) {
  py::object module = module_named("colors");
  PyObject* raw;
  Py_ssize_t count;
  {
    py::scope inside(module);
    open_enum color = open_enum::make("Color", tag<5>());
    raw = color.ptr();
    count = refcount(raw);
    {
      open_enum copy(color);
      open_enum moved(std::move(copy));
      EXPECT_EQ(copy.ptr(), raw);  // a move leaves its source as it was
      EXPECT_EQ(refcount(raw), count + 2);
      copy = moved;
      moved = std::move(copy);
      EXPECT_EQ(refcount(raw), count + 2);
    }
    EXPECT_EQ(refcount(raw), count);
  }
  PyObject_DelAttrString(module.ptr(), "Color");
  EXPECT_EQ(refcount(raw), count - 2);  // the builder's and the scope's are gone
  py::converter::registration const* r = py::converter::registry::query(py::type_id<tag<5>>());
  EXPECT_EQ(reinterpret_cast<PyObject*>(r->class_object), raw);
}

}  // namespace
