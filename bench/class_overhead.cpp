// A small class exposed with class_ next to a hand-written C-API type doing the same: an
// object holding a P, constructed through tp_vectorcall, with a METH_NOARGS method and T_DOUBLE
// members, and module functions that take one, make one and make a list of them; the same type
// made by tp_new/tp_init as the older reference; and a polymorphic Base returned through a
// std::shared_ptr<Base> as the class of its dynamic type, next to C-API types holding the
// pointer, the type chosen by the object's dynamic type. bench/run.py times them in one run.
#include <corvane/python.hpp>
#include <corvane/python/stl/vector.hpp>

#include <structmember.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

namespace py = corvane::python;

namespace {

// The implicit copy and destructor are trivial, so a P can be assigned into freshly allocated
// object memory and dropped without any cleanup.
struct P {
  double x, y;
  double norm() const { return std::sqrt(x * x + y * y); }
};

// A zero or negative n gives an empty vector instead of a huge unsigned size; n = 3 gives (0, 1),
// (1, 1), (2, 1).
std::vector<P> points(int n) {
  std::vector<P> result(static_cast<std::size_t>(n > 0 ? n : 0));
  for (std::size_t i = 0; i < result.size(); ++i) result[i] = P{double(i), 1.0};
  return result;
}

// The virtual functions make this type polymorphic, which is what lets typeid on a Base reference
// report Derived.
struct Base {
  virtual ~Base() = default;
  virtual int kind() const { return 0; }
};
struct Derived : Base {
  int kind() const override { return 1; }
  double extra = 0.5;
};

// The static type is lost here: callers see a Base pointer and have to recover Derived at run
// time.
std::shared_ptr<Base> make_derived() { return std::make_shared<Derived>(); }

// --- the hand-written type -----------------------------------------------------------------

struct c_point {
  // The P sits inline after the object header, so one allocation holds both and no dealloc of its
  // own is needed.
  PyObject_HEAD P value;
};

// Runs after PyType_GenericNew has made a zero-filled object. Both numbers are converted before
// the store, so a failed call leaves the old value untouched.
int c_point_init(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) {
    PyErr_SetString(PyExc_TypeError, "CPoint() takes no keyword arguments");
    return -1;
  }
  if (PyTuple_GET_SIZE(args) != 2) {
    PyErr_SetString(PyExc_TypeError, "CPoint() takes 2 arguments");
    return -1;
  }
  double const x = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 0));
  // -1.0 is both a valid coordinate and the error return, so only a pending exception tells them
  // apart.
  if (x == -1.0 && PyErr_Occurred()) return -1;
  double const y = PyFloat_AsDouble(PyTuple_GET_ITEM(args, 1));
  if (y == -1.0 && PyErr_Occurred()) return -1;
  reinterpret_cast<c_point*>(self)->value = P{x, y};
  return 0;
}

PyObject* c_point_norm(PyObject* self, PyObject*) {
  return PyFloat_FromDouble(reinterpret_cast<c_point*>(self)->value.norm());
}

PyMethodDef c_point_methods[] = {{"norm", c_point_norm, METH_NOARGS, nullptr},
                                 {nullptr, nullptr, 0, nullptr}};

// Each offset is the place of the P in the object plus the place of the field in the P: with a
// 16-byte header, x is at 16 and y at 24. Flags of 0 leave both writable.
PyMemberDef c_point_members[] = {
    {"x", T_DOUBLE, offsetof(c_point, value) + offsetof(P, x), 0, nullptr},
    {"y", T_DOUBLE, offsetof(c_point, value) + offsetof(P, y), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

// PyObject_New sets up only the header, so the value must be filled in here. On failure the null
// goes back to the caller with the exception already set.
PyObject* new_point(PyTypeObject* type, P const& value) {
  c_point* const point = PyObject_New(c_point, type);
  if (point != nullptr) point->value = value;
  return reinterpret_cast<PyObject*>(point);
}

// Calling the type lands here directly, without an argument tuple and without tp_new or tp_init,
// so the checks of c_point_init are repeated.
PyObject* c_point_vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                             PyObject* kwnames) {
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) != 0) {
    PyErr_SetString(PyExc_TypeError, "CPoint() takes no keyword arguments");
    return nullptr;
  }
  // nargsf can carry a flag bit beside the count, so it has to be masked by PyVectorcall_NARGS
  // before it is compared.
  if (PyVectorcall_NARGS(nargsf) != 2) {
    PyErr_SetString(PyExc_TypeError, "CPoint() takes 2 arguments");
    return nullptr;
  }
  double const x = PyFloat_AsDouble(args[0]);
  if (x == -1.0 && PyErr_Occurred()) return nullptr;
  double const y = PyFloat_AsDouble(args[1]);
  if (y == -1.0 && PyErr_Occurred()) return nullptr;
  return new_point(reinterpret_cast<PyTypeObject*>(type), P{x, y});
}

// Both point types share everything except the vectorcall slot, so a timing difference between
// them comes from the construction path. The struct is returned by value; PyType_Ready must run on
// the final static object, not in here.
PyTypeObject point_type(char const* name, bool by_vectorcall) {
  PyTypeObject type{};
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
  type.tp_name = name;
  type.tp_basicsize = sizeof(c_point);
  type.tp_flags = Py_TPFLAGS_DEFAULT;
  type.tp_new = PyType_GenericNew;
  type.tp_init = c_point_init;
  if (by_vectorcall) type.tp_vectorcall = c_point_vectorcall;
  type.tp_methods = c_point_methods;
  type.tp_members = c_point_members;
  return type;
}

PyTypeObject c_point_type = point_type("class_overhead.CPoint", true);
PyTypeObject c_init_point_type = point_type("class_overhead.CPointInit", false);

// --- the hand-written polymorphic types: an object holding a std::shared_ptr<Base> --------

struct c_base {
  PyObject_HEAD std::shared_ptr<Base> value;
};

// tp_free releases only the memory, so the shared_ptr is destroyed by hand first; otherwise its
// share of the Base would never be given up.
void c_base_dealloc(PyObject* self) {
  reinterpret_cast<c_base*>(self)->value.~shared_ptr<Base>();
  Py_TYPE(self)->tp_free(self);
}

// BASETYPE is needed for CDerived to name CBase as its base. No tp_new is set, so Python code
// cannot create an instance whose shared_ptr was never constructed.
PyTypeObject base_type(char const* name, PyTypeObject* base) {
  PyTypeObject type{};
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
  type.tp_name = name;
  type.tp_basicsize = sizeof(c_base);
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  type.tp_dealloc = c_base_dealloc;
  type.tp_base = base;
  return type;
}

PyTypeObject c_base_type = base_type("class_overhead.CBase", nullptr);
PyTypeObject c_derived_type = base_type("class_overhead.CDerived", &c_base_type);

// The C-API way of returning the most-derived class: the dynamic type's identity compared by
// address with those of the types exposed, the base's type where none matches.
struct exposed_type {
  std::type_info const* cpp;
  PyTypeObject* python;
};
exposed_type const exposed_types[] = {{&typeid(Derived), &c_derived_type},
                                      {&typeid(Base), &c_base_type}};

PyObject* c_make_derived(PyObject*, PyObject*) {
  std::shared_ptr<Base> value = make_derived();
  // The dereference makes typeid look at the object itself, so a Derived held by a Base pointer
  // matches the first entry and gets c_derived_type.
  std::type_info const* const dynamic = &typeid(*value);
  PyTypeObject* type = &c_base_type;
  for (exposed_type const& e : exposed_types) {
    if (e.cpp == dynamic) {
      type = e.python;
      break;
    }
  }
  c_base* const self = PyObject_New(c_base, type);
  if (self == nullptr) return nullptr;
  // The memory after the header is raw, so the pointer is constructed in place; plain assignment
  // would first release garbage. Moving avoids a reference count round trip.
  new (&self->value) std::shared_ptr<Base>(std::move(value));
  return reinterpret_cast<PyObject*>(self);
}

PyObject* c_points(PyObject*, PyObject* count) {
  long const n = PyLong_AsLong(count);
  if (n == -1 && PyErr_Occurred()) return nullptr;
  std::vector<P> const values = points(static_cast<int>(n));
  PyObject* const list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* const item = new_point(&c_point_type, values[i]);
    if (item == nullptr) {
      // Releasing the list also releases the items stored so far; slots not yet filled are null,
      // which list deallocation accepts.
      Py_DECREF(list);
      return nullptr;
    }
    // The list takes over the reference to item, so there is no decref here.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// The type check must precede the cast, since the value is read straight from the object's memory.
// A CPointInit is refused too: it has the same layout but is an unrelated type.
PyObject* c_length(PyObject*, PyObject* point) {
  if (!PyObject_TypeCheck(point, &c_point_type)) {
    PyErr_SetString(PyExc_TypeError, "length() needs a CPoint");
    return nullptr;
  }
  return PyFloat_FromDouble(reinterpret_cast<c_point*>(point)->value.norm());
}

PyObject* c_make(PyObject*, PyObject* const* args, Py_ssize_t n) {
  if (n != 2) {
    PyErr_SetString(PyExc_TypeError, "make() takes 2 arguments");
    return nullptr;
  }
  double const x = PyFloat_AsDouble(args[0]);
  if (x == -1.0 && PyErr_Occurred()) return nullptr;
  double const y = PyFloat_AsDouble(args[1]);
  if (y == -1.0 && PyErr_Occurred()) return nullptr;
  return new_point(&c_point_type, P{x, y});
}

// c_make takes an argument array and a count, unlike PyCFunction; the METH_FASTCALL flag tells the
// interpreter to call it with its real signature.
PyMethodDef c_functions[] = {
    {"c_length", c_length, METH_O, nullptr},
    {"c_make", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&c_make)), METH_FASTCALL,
     nullptr},
    {"c_make_derived", c_make_derived, METH_NOARGS, nullptr},
    {"c_points", c_points, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

CORVANE_PYTHON_MODULE(class_overhead) {
  py::class_<P>("P", py::init<double, double>())
      .def("norm", &P::norm)
      .def_readwrite("x", &P::x)
      .def_readwrite("y", &P::y);
  py::def("length", [](P const& p) { return p.norm(); });
  py::def("make", [](double x, double y) { return P{x, y}; });
  py::def("points", &points);

  py::class_<Base, py::noncopyable>("Base", py::no_init);
  py::class_<Derived, py::bases<Base>>("Derived");
  py::def("make_derived", &make_derived);

  py::scope here;
  for (auto [name, type] :
       {std::pair{"CPoint", &c_point_type}, std::pair{"CPointInit", &c_init_point_type},
        std::pair{"CBase", &c_base_type}, std::pair{"CDerived", &c_derived_type}}) {
    // Each type has to be readied before its first instance is made, as this fills inherited slots
    // such as tp_free. CBase comes before CDerived, which derives from it.
    if (PyType_Ready(type) < 0) py::throw_error_already_set();
    // The types are static, so the module attribute takes a reference of its own and leaves the
    // initial one in place.
    here.attr(name) = py::object(py::detail::borrowed_ref(reinterpret_cast<PyObject*>(type)));
  }
  if (PyModule_AddFunctions(here.ptr(), c_functions) < 0) py::throw_error_already_set();
}
