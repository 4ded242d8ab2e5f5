// Bindings for test_functions.py: keyword handling, overload dispatch, naming, method binding,
// operator fallbacks, raw functions and generated docstrings.
#include <corvane/python.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace py = corvane::python;
using py::object;

namespace {

object echo2(object x, object y) {
  return object(py::detail::new_ref(PyTuple_Pack(2, x.ptr(), y.ptr())));
}
object echo1(object x) { return object(py::detail::new_ref(PyTuple_Pack(1, x.ptr()))); }

// Signature entries that name C++ built-in types, so the generated texts can be checked
// against exact strings without typed conversion.
PyTypeObject const* int_type() { return &PyLong_Type; }
PyTypeObject const* float_type() { return &PyFloat_Type; }
py::signature_entry const int_entry{"int", &int_type, false};
py::signature_entry const double_entry{"double", &float_type, false};
py::signature_entry const void_entry{"void", nullptr, false};
py::signature_entry const widget_lvalue{"widget", nullptr, true};
py::signature_entry const end_entry{nullptr, nullptr, false};

// A caller that accepts arguments of given Python types and reports a given signature. It
// answers with (tag, args), so tests see which overload ran.
struct scripted_impl final : py::objects::py_function_impl_base {
  enum class behaviour { convert, reject, raise, throws };

  scripted_impl(char const* tag, std::vector<PyTypeObject*> accepts,
                std::vector<py::signature_entry> entries, behaviour how = behaviour::convert)
      : tag(tag), accepts(std::move(accepts)), entries(std::move(entries)), how(how) {
    this->entries.push_back(end_entry);
  }

  PyObject* operator()(PyObject* args, PyObject*) override {
    if (how == behaviour::raise) {
      PyErr_SetString(PyExc_LookupError, tag);
      return nullptr;
    }
    if (how == behaviour::reject) return nullptr;
    if (how == behaviour::throws) throw std::runtime_error(tag);
    for (std::size_t i = 0; i < accepts.size(); ++i) {
      PyObject* a = PyTuple_GET_ITEM(args, i);
      if (!PyObject_TypeCheck(a, accepts[i])) return nullptr;
    }
    return Py_BuildValue("(sO)", tag, args);
  }
  unsigned min_arity() const override { return static_cast<unsigned>(accepts.size()); }
  py::signature_info signature() const override { return {entries.data(), entries.data()}; }

  char const* tag;
  std::vector<PyTypeObject*> accepts;
  std::vector<py::signature_entry> entries;
  behaviour how;
};

object scripted(char const* tag, std::vector<PyTypeObject*> accepts,
                std::vector<py::signature_entry> entries,
                scripted_impl::behaviour how = scripted_impl::behaviour::convert) {
  return py::objects::function_object(py::objects::py_function(
      new scripted_impl(tag, std::move(accepts), std::move(entries), how)));
}

object scripted_kw(char const* tag, std::vector<PyTypeObject*> accepts,
                   std::vector<py::signature_entry> entries, std::vector<py::arg> const& kws) {
  std::vector<py::detail::keyword> keywords;
  for (auto const& k : kws) keywords.push_back(k.keyword());
  return py::objects::function_object(
      py::objects::py_function(new scripted_impl(tag, std::move(accepts), std::move(entries))),
      {keywords.data(), keywords.data() + keywords.size()});
}

PyTypeObject* const any = &PyBaseObject_Type;

// A function of `count` parameters p0, p1, ..., each with a default -1 after the first, from a
// caller written against the argument tuple: wider than the dispatch's stack room when count is
// large, so that its rearranged arguments go elsewhere.
object wide(std::size_t count) {
  std::vector<std::string> names;
  std::vector<py::arg> kws;
  for (std::size_t i = 0; i < count; ++i) names.push_back("p" + std::to_string(i));
  for (std::size_t i = 0; i < count; ++i) {
    kws.emplace_back(names[i].c_str());
    if (i != 0) kws.back() = -1;
  }
  std::vector<py::signature_entry> entries(count + 1, int_entry);
  return scripted_kw("wide", std::vector<PyTypeObject*>(count, any), entries, kws);
}

// A class whose constructor and methods take keywords.
struct keyed {
  keyed(object first, object second) : first(first), second(second) {}
  object fields() const { return echo2(first, second); }
  object first, second;
};

}  // namespace

CORVANE_PYTHON_MODULE(functions) {
  using py::arg;
  py::scope here;
  using how = scripted_impl::behaviour;

  // Keywords and defaults.
  py::def("kw_xy", &echo2, arg("x"), arg("y") = 1);
  py::def("kw_y", &echo2, py::trailing_args(arg("y") = 1));
  py::def(
      "kw_xyz",
      [](object x, object y, object z) {
        return object(py::detail::new_ref(PyTuple_Pack(3, x.ptr(), y.ptr(), z.ptr())));
      },
      arg("x"), arg("y") = 1, arg("z") = 2);
  py::def("no_kw", &echo2);
  // A method's keywords name the parameters after the instance, or the instance too; a static
  // method's name every parameter; trailing_args names the last ones only.
  py::class_<keyed>("Keyed", py::init<object, object>(py::trailing_args(arg("second") = 2)))
      .def("fields", &keyed::fields)
      .def(
          "pair", [](keyed const&, object a, object b) { return echo2(a, b); }, arg("a"),
          arg("b") = 1)
      .def(
          "last", [](keyed const&, object a, object b) { return echo2(a, b); },
          py::trailing_args(arg("b") = 1))
      .def(
          "with_self", [](keyed const& self, object a) { return echo2(self.first, a); },
          arg("self"), arg("a"))
      .def("make", &echo2, arg("x"), arg("y") = 1)
      .staticmethod("make");
  py::def("lambda_call", [](object a) { return a * object(2); });
  int offset = 100;
  py::def("stateful", [offset](object a) { return a + object(offset); });
  py::def("returns_none", [](object) {});
  py::def("returns_handle", [](object a) { return py::handle<>(py::borrowed(a.ptr())); });
  py::def("returns_raw", [](PyObject* a) { return Py_NewRef(a); });
  py::def("zero_arity", []() { return object("zero"); });
  py::def("throws", [](object) -> object { throw std::out_of_range("out"); });

  // Overloads: the newest is tried first; a null result with an error stops the search.
  py::detail::scope_setattr_doc("pick", scripted("int", {&PyLong_Type}, {void_entry, int_entry}),
                                nullptr);
  py::detail::scope_setattr_doc(
      "pick", scripted("str", {&PyUnicode_Type}, {void_entry, double_entry}), nullptr);
  py::detail::scope_setattr_doc(
      "pick", scripted("pair", {any, any}, {void_entry, int_entry, double_entry}), nullptr);
  py::detail::scope_setattr_doc("stops", scripted("older", {any}, {void_entry, int_entry}),
                                nullptr);
  py::detail::scope_setattr_doc(
      "stops", scripted("newer", {any}, {void_entry, int_entry}, how::raise), nullptr);
  py::detail::scope_setattr_doc(
      "throws_by_hand", scripted("thrown", {any}, {void_entry, int_entry}, how::throws), nullptr);
  py::detail::scope_setattr_doc("falls", scripted("older", {any}, {void_entry, int_entry}),
                                nullptr);
  py::detail::scope_setattr_doc(
      "falls", scripted("newer", {any}, {void_entry, int_entry}, how::reject), nullptr);
  py::detail::scope_setattr_doc(
      "short_kw",
      scripted_kw("kw", {any, any}, {void_entry, int_entry, int_entry}, {arg("x"), arg("y") = 5}),
      nullptr);
  // Two overloads with the same keywords: a failing keyword lookup must end the whole call.
  py::detail::scope_setattr_doc(
      "kw_chain",
      scripted_kw("any", {any, any}, {void_entry, int_entry, int_entry}, {arg("x"), arg("y") = 5}),
      nullptr);
  py::detail::scope_setattr_doc(
      "kw_chain",
      scripted_kw("int", {&PyLong_Type, any}, {void_entry, int_entry, int_entry},
                  {arg("x"), arg("y") = 5}),
      nullptr);
  py::detail::scope_setattr_doc("lvalue_param", scripted("lv", {any}, {void_entry, widget_lvalue}),
                                nullptr);

  // Binding from Python: bind(namespace, name, value, doc) with value None meaning a new
  // function object of one parameter.
  py::def("bind", [](object ns, object name, object value, object doc) {
    if (value.is_none()) value = py::make_function(&echo1);
    char const* text = doc.is_none() ? nullptr : PyUnicode_AsUTF8(doc.ptr());
    py::objects::add_to_namespace(ns, PyUnicode_AsUTF8(name.ptr()), value, text);
    return value;
  });

  // Calls through the vectorcall protocol: whether an object has the entry the interpreter
  // would call, and keyword names of every kind.
  py::def("has_vectorcall_entry", [](PyObject* f) { return PyVectorcall_Function(f) != nullptr; });
  py::def("kw_long", &echo2, arg("first"), arg("second") = 2);
  // A default that changes: the list is the module's attribute too.
  object const changing(py::detail::new_ref(PyList_New(0)));
  here.attr("changing_default") = changing;
  py::def("list_default", &echo2, arg("x"), arg("y") = changing);
  py::def("wide", &wide);

  // An unbound function, to read its default attributes.
  here.attr("unbound") = py::make_function(&echo1);

  // Method binding and operator fallbacks in a plain Python class.
  object type(py::detail::borrowed_ref(reinterpret_cast<PyObject*>(&PyType_Type)));
  object widget = type("Widget", object(py::detail::new_ref(PyTuple_Pack(1, &PyBaseObject_Type))),
                       object(py::detail::new_ref(PyDict_New())));
  here.attr("Widget") = widget;
  py::objects::add_to_namespace(widget, "method", py::make_function(&echo2));
  py::objects::add_to_namespace(
      widget, "__add__",
      scripted("add-int", {any, &PyLong_Type}, {void_entry, int_entry, int_entry}));
  py::objects::add_to_namespace(
      widget, "__iadd__",
      scripted("iadd", {any, &PyLong_Type}, {void_entry, int_entry, int_entry}));
  py::objects::add_to_namespace(widget, "__neg__", scripted("neg", {any}, {void_entry, int_entry}));
  py::objects::add_to_namespace(
      widget, "add__", scripted("plain", {any, &PyLong_Type}, {void_entry, int_entry, int_entry}));
  widget.attr("__sub__") = py::make_function(&echo2);  // exists before it is bound
  py::objects::add_to_namespace(
      widget, "__sub__", scripted("sub", {any, &PyLong_Type}, {void_entry, int_entry, int_entry}));
  py::objects::add_to_namespace(
      widget, "static_one",
      object(py::detail::new_ref(PyStaticMethod_New(py::make_function(&echo1).ptr()))));

  // A function bound in one class, then added to another under a second name.
  object other = type("Other", object(py::detail::new_ref(PyTuple_Pack(1, &PyBaseObject_Type))),
                      object(py::detail::new_ref(PyDict_New())));
  here.attr("Other") = other;
  object shared = py::make_function(&echo1);
  py::objects::add_to_namespace(widget, "shared", shared);
  py::objects::add_to_namespace(other, "renamed", shared);

  // Raw functions.
  here.attr("raw") = py::raw_function(
      [](object args, object kwargs) {
        return object(py::detail::new_ref(PyTuple_Pack(2, args.ptr(), kwargs.ptr())));
      },
      1);
  py::def("make_raw", [] {
    return py::raw_function([](object args, object kwargs) {
      return object(py::detail::new_ref(PyTuple_Pack(2, args.ptr(), kwargs.ptr())));
    });
  });
  py::detail::scope_setattr_doc("raw_doc", py::raw_function([](object a, object) { return a; }),
                                "Raw.");

  // Docstrings.
  py::detail::scope_setattr_doc(
      "add",
      scripted_kw("add", {any, any}, {int_entry, int_entry, int_entry}, {arg("a"), arg("b")}), "D");
  py::detail::scope_setattr_doc(
      "add_positional", scripted("add", {any, any}, {int_entry, int_entry, int_entry}), "D");
  py::detail::scope_setattr_doc("two_lines", scripted("t", {any}, {int_entry, int_entry}),
                                "first line\nsecond line");
  py::detail::scope_setattr_doc(
      "folded", scripted("fd", {any, any}, {void_entry, int_entry, double_entry}), nullptr);
  py::detail::scope_setattr_doc("folded", scripted("f", {any}, {void_entry, int_entry}), nullptr);
  py::detail::scope_setattr_doc("all_optional", scripted("a1", {any}, {void_entry, int_entry}),
                                nullptr);
  py::detail::scope_setattr_doc("all_optional", scripted("a0", {}, {void_entry}), nullptr);
  py::detail::scope_setattr_doc(
      "with_default", scripted_kw("wd", {any}, {void_entry, int_entry}, {arg("x") = 5}), nullptr);
  py::detail::scope_setattr_doc(
      "different_docs", scripted("d2", {any, any}, {void_entry, int_entry, double_entry}), "two");
  py::detail::scope_setattr_doc("different_docs", scripted("d1", {any}, {void_entry, int_entry}),
                                "one");
  {
    py::docstring_options user_only(true, false);
    py::detail::scope_setattr_doc("user_only", scripted("u", {any}, {void_entry, int_entry}),
                                  "just\nthis");
    {
      py::docstring_options none(false);
      py::detail::scope_setattr_doc("undocumented", scripted("n", {any}, {void_entry, int_entry}),
                                    "hidden");
    }
    py::detail::scope_setattr_doc("user_only_again", scripted("u", {any}, {void_entry, int_entry}),
                                  "again");
  }
  {
    py::docstring_options options;
    options.disable_py_signatures();
    py::detail::scope_setattr_doc("cpp_only", scripted("c", {any}, {void_entry, int_entry}), "C");
    options.disable_all();
    options.enable_py_signatures();
    py::detail::scope_setattr_doc("py_only", scripted("p", {any}, {void_entry, int_entry}), "P");
  }
  {
    py::docstring_options python_signature_only(false, true, false);
    py::detail::scope_setattr_doc("py_signature_only",
                                  scripted("s", {any}, {void_entry, int_entry}), "ignored");
    py::docstring_options signatures_only(false, true);
    py::detail::scope_setattr_doc("signatures_only", scripted("s", {any}, {void_entry, int_entry}),
                                  "ignored");
  }
  py::detail::scope_setattr_doc("back_to_defaults", scripted("b", {any}, {void_entry, int_entry}),
                                nullptr);
}
