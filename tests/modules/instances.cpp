// Bindings for test_instances.py: classes made through the metatype with holders of C++
// objects, in the instance's own storage or on the heap, passed to functions taking T&,
// T const&, T* and T; returned by value; static properties.
#include <corvane/python.hpp>
#include <corvane/python/detail/make_holder.hpp>
#include <corvane/python/detail/pointer_holder.hpp>
#include <corvane/python/detail/value_holder.hpp>

#include <memory>

namespace py = corvane::python;
using py::object;

namespace {

// Counts its living copies, so tests see every C++ object destroyed exactly once.
struct widget {
  static int alive;
  static int destroyed;
  explicit widget(int v = 0) : value(v) { ++alive; }
  widget(widget const& other) : value(other.value) { ++alive; }
  ~widget() {
    --alive;
    ++destroyed;
  }
  int value;
};
int widget::alive = 0;
int widget::destroyed = 0;

using inline_holder = py::objects::value_holder<widget>;
using heap_holder = py::objects::pointer_holder<std::unique_ptr<widget>, widget>;

object object_of(PyTypeObject* type) {
  return object(py::detail::borrowed_ref(reinterpret_cast<PyObject*>(type)));
}

// A class of the given name deriving from "Corvane.Python.instance", bound in the current
// scope. With `storage` it reserves room for one value holder inside each instance.
object make_class(char const* name, bool storage) {
  object metatype = object_of(py::objects::class_metatype().get());
  object base = object_of(py::objects::class_type().get());
  object ns(py::detail::new_ref(PyDict_New()));
  py::scope here;
  ns["__module__"] = here.attr("__name__");
  if (storage) ns["__instance_size__"] = py::objects::holder_instance_size<inline_holder>();
  object bases(py::detail::new_ref(PyTuple_Pack(1, base.ptr())));
  object cls = metatype(name, bases, ns);
  here.attr(name) = cls;
  return cls;
}

// Converts a widget returned by value into a new Stored instance holding a copy.
PyObject* stored_class = nullptr;
struct widget_to_python {
  static PyObject* convert(widget const& w) {
    // Allocated without __init__, which would want a value.
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(stored_class);
    object no_args(py::detail::new_ref(PyTuple_New(0)));
    object instance(py::detail::new_ref(type->tp_new(type, no_args.ptr(), nullptr)));
    py::objects::make_holder<inline_holder>(instance.ptr(), w);
    return Py_NewRef(instance.ptr());
  }
  static PyTypeObject const* get_pytype() { return reinterpret_cast<PyTypeObject*>(stored_class); }
};

int static_counter = 0;

// Holders go into instances of the library's classes only: make_holder takes that for granted.
object const& instance_of_a_class(object const& self) {
  if (!PyObject_TypeCheck(self.ptr(), py::objects::class_type().get())) {
    PyErr_SetString(PyExc_TypeError, "a holder goes into an instance of a class only");
    py::throw_error_already_set();
  }
  return self;
}

}  // namespace

CORVANE_PYTHON_MODULE(instances) {
  // Stored keeps its widget in the instance; Boxed keeps it on the heap through a unique_ptr.
  object stored = make_class("Stored", true);
  object boxed = make_class("Boxed", false);
  stored_class = Py_NewRef(stored.ptr());
  py::converter::registry::set_class_object(py::type_id<widget>(),
                                            reinterpret_cast<PyTypeObject*>(stored.ptr()));
  py::to_python_converter<widget, widget_to_python>();

  py::objects::add_to_namespace(stored, "__init__", py::make_function([](object self, int v) {
                                  py::objects::make_holder<inline_holder>(
                                      instance_of_a_class(self).ptr(), v);
                                }));
  py::objects::add_to_namespace(boxed, "__init__", py::make_function([](object self, int v) {
                                  py::objects::make_holder<heap_holder>(
                                      instance_of_a_class(self).ptr(), std::make_unique<widget>(v));
                                }));
  // Adds a second holder: the newest answers first.
  py::def("add_holder", [](object self, int v) {
    py::objects::make_holder<heap_holder>(instance_of_a_class(self).ptr(),
                                          std::make_unique<widget>(v));
  });

  py::def("get_value", [](widget const& w) { return w.value; });
  py::def("set_value", [](widget& w, int v) { w.value = v; });
  py::def("value_or_minus_one", [](widget* w) { return w ? w->value : -1; });
  py::def("copy_value", [](widget w) { return w.value; });
  py::def("make_widget", [](int v) { return widget(v); });
  py::def("address", [](widget& w) { return reinterpret_cast<std::uintptr_t>(&w); });
  py::def("alive", [] { return widget::alive; });
  py::def("destroyed", [] { return widget::destroyed; });
  py::def("storage_marker", [](object o) { return Py_SIZE(o.ptr()); });
  py::def("holds_widget", [](object o) {
    return py::objects::find_instance_impl(o.ptr(), py::type_id<widget>(), false) != nullptr;
  });

  // A static property of Stored backed by static_counter.
  object fget = py::make_function([] { return static_counter; });
  object fset = py::make_function([](int v) { static_counter = v; });
  object property =
      object_of(reinterpret_cast<PyTypeObject*>(py::objects::static_data()))(fget, fset);
  py::api::setattr(stored, "counter", property);
}
