// Class construction: class_base makes the Python class of an exposed C++ class with the
// metatype, binds it in the current scope and records it in the registry; its members add
// class attributes. The metatype and instance types are in class_metatype.cpp and instance.cpp,
// the shared "__reduce__" in src/support/pickle.cpp.
#include <corvane/python/class_base.hpp>
#include <corvane/python/class_types.hpp>
#include <corvane/python/pickle.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/scope.hpp>
#include <corvane/python/to_python.hpp>

#include "../converter/registry_access.hpp"
#include "../core/text.hpp"
#include "../function/function_type.hpp"
#include "type_objects.hpp"

#include <string>

namespace corvane::python::objects {

namespace {

object adopt(PyObject* p) { return object(python::detail::new_ref(p)); }

PyObject* as_object(PyTypeObject* type) { return reinterpret_cast<PyObject*>(type); }

// The bases of a class: the classes registered for its declared bases, in order, or the
// instance base type when it declares none.
object bases_tuple(std::size_t type_count, type_info const* types) {
  std::size_t const count = type_count > 1 ? type_count - 1 : 1;
  object bases = adopt(PyTuple_New(static_cast<Py_ssize_t>(count)));
  for (std::size_t i = 1; i <= count; ++i) {
    PyObject* base;
    if (i < type_count) {
      converter::registration const* r = converter::registry::query(types[i]);
      if (r == nullptr || r->class_object == nullptr) {
        object message = object("extension class wrapper for base class ") +
                         object(types[i].name()) + object(" has not been created yet");
        PyErr_SetObject(PyExc_RuntimeError, message.ptr());
        throw_error_already_set();
      }
      base = Py_NewRef(as_object(r->class_object));
    } else {
      handle<PyTypeObject> instance_base = class_type();
      if (!instance_base) throw_error_already_set();
      base = as_object(instance_base.release());
    }
    PyTuple_SET_ITEM(bases.ptr(), static_cast<Py_ssize_t>(i - 1), base);
  }
  return bases;
}

object new_class(char const* name, std::size_t type_count, type_info const* types,
                 char const* doc) {
  object const bases = bases_tuple(type_count, types);
  handle<PyTypeObject> metatype = class_metatype();
  if (!metatype) throw_error_already_set();
  return make_class(as_object(metatype.get()), name, bases, adopt(PyDict_New()), doc,
                    class_scope::optional, types[0]);
}

// A C++ type has one Python class in the process: compiled code of every module converts
// through the class in its registration, and a second class would take the conversions away
// from the first one's instances. So binding it again, in another module or the same one, is
// refused before anything is made.
void refuse_second_class(type_info type, object const& module, object const& qualname) {
  converter::registration const* const registered = converter::registry::query(type);
  if (registered == nullptr || registered->class_object == nullptr) return;
  object const existing(python::detail::borrowed_ref(as_object(registered->class_object)));
  std::string const message =
      "Corvane.Python - the C++ type " + std::string(type.name()) + " cannot be bound as '" +
      python::detail::dotted_name(module, qualname) + "': it is bound already as '" +
      python::detail::dotted_name(existing) +
      "', and a C++ type has one Python class in a process; import the module that binds it "
      "instead of binding it again";
  PyErr_SetString(PyExc_RuntimeError, message.c_str());
  throw_error_already_set();
}

}  // namespace

object make_class(PyObject* metatype, char const* name, object const& bases,
                  object const& namespace_, char const* doc, class_scope binding, type_info type) {
  scope const current;
  object const module = module_name_of(current);
  // Within a class, the class is named after it, as a class statement nested in it would be.
  object qualname(name);
  if (PyType_Check(current.ptr())) {
    qualname = api::getattr(current, "__qualname__") + object(".") + qualname;
  }
  refuse_second_class(type, module, qualname);
  if (static_cast<bool>(module)) api::setitem(namespace_, object("__module__"), module);
  api::setitem(namespace_, object("__qualname__"), qualname);
  if (doc != nullptr) api::setitem(namespace_, object("__doc__"), object(doc));
  object const class_name = adopt(converter::do_return_to_python(name));
  object cls = adopt(
      PyObject_CallFunction(metatype, "(OOO)", class_name.ptr(), bases.ptr(), namespace_.ptr()));
  // Without a current scope, setattr fails: a class that needs one is refused there.
  if (binding == class_scope::required || !current.is_none()) api::setattr(current, name, cls);
  return cls;
}

class_base::class_base(char const* name, std::size_t type_count, type_info const* types,
                       char const* doc)
    : api::object(new_class(name, type_count, types, doc)) {
  setattr("__reduce__", pickle_reduce_function());
  converter::registry::set_class_object(types[0], reinterpret_cast<PyTypeObject*>(ptr()));
}

class_base::class_base(class_base const& other) = default;
class_base::class_base(class_base&& other) : api::object(other) {}
class_base& class_base::operator=(class_base const& other) = default;
class_base& class_base::operator=(class_base&& other) {
  api::object::operator=(other);
  return *this;
}
class_base::~class_base() = default;

void class_base::enable_pickling_(bool manages_dict) {
  setattr("__safe_for_unpickling__", object(true));
  if (manages_dict) setattr("__getstate_manages_dict__", object(true));
}

void class_base::add_property(char const* name, object const& fget, char const* doc) {
  object property = adopt(PyObject_CallFunction(as_object(&PyProperty_Type), "Osss", fget.ptr(),
                                                nullptr, nullptr, doc));
  setattr(name, property);
}

void class_base::add_property(char const* name, object const& fget, object const& fset,
                              char const* doc) {
  object property = adopt(PyObject_CallFunction(as_object(&PyProperty_Type), "OOss", fget.ptr(),
                                                fset.ptr(), nullptr, doc));
  setattr(name, property);
}

namespace {

// Puts a new static property in the class's own dictionary. An assignment to the class would
// reach a static property of the same name in a base and call its setter: the class's own
// shadows it instead.
void set_static_property(object const& cls, char const* name, object const& property) {
  object const key(name);
  if (PyType_Type.tp_setattro(cls.ptr(), key.ptr(), property.ptr()) < 0) {
    throw_error_already_set();
  }
}

}  // namespace

void class_base::add_static_property(char const* name, object const& fget) {
  PyObject* const type = static_data();
  if (type == nullptr) throw_error_already_set();
  set_static_property(*this, name, adopt(PyObject_CallFunction(type, "O", fget.ptr())));
}

void class_base::add_static_property(char const* name, object const& fget, object const& fset) {
  PyObject* const type = static_data();
  if (type == nullptr) throw_error_already_set();
  set_static_property(*this, name,
                      adopt(PyObject_CallFunction(type, "OO", fget.ptr(), fset.ptr())));
}

void class_base::setattr(char const* name, object const& value) {
  if (PyObject_SetAttrString(ptr(), name, value.ptr()) < 0) throw_error_already_set();
}

void class_base::def_no_init() { install_no_init(ptr()); }

void class_base::set_instance_size(std::size_t bytes) {
  setattr("__instance_size__", adopt(PyLong_FromSize_t(bytes)));
}

void class_base::make_method_static(char const* name) {
  PyObject* const own = reinterpret_cast<PyTypeObject*>(ptr())->tp_dict;
  object const dict = adopt(PyDict_Copy(own));
  object const method = api::getitem(dict, object(name));
  if (!PyCallable_Check(method.ptr())) {
    PyErr_Format(PyExc_TypeError,
                 "staticmethod expects callable object; got an object of type %s, which is not "
                 "callable",
                 Py_TYPE(method.ptr())->tp_name);
    throw_error_already_set();
  }
  if (Py_TYPE(method.ptr()) == &function_type()) {
    refuse_instance_overloads(*this, name, *static_cast<function const*>(method.ptr()));
  }
  setattr(name, adopt(PyStaticMethod_New(method.ptr())));
}

object module_name_of(object const& scope) {
  int const is_module = PyObject_IsInstance(scope.ptr(), as_object(&PyModule_Type));
  if (is_module < 0) throw_error_already_set();
  if (is_module != 0) return api::getattr(scope, "__name__");
  return api::getattr(scope, "__module__", object(""));
}

handle<PyTypeObject> registered_class_object(type_info type) {
  converter::registration const* r = converter::registry::query(type);
  if (r == nullptr || r->class_object == nullptr) return handle<PyTypeObject>();
  return handle<PyTypeObject>(borrowed(r->class_object));
}

void copy_class_object(type_info const& src, type_info const& dst) {
  PyTypeObject* const cls = converter::registry::lookup(src).class_object;
  // Borrowed from the first registration, which never releases it.
  converter::detail::writable_registration(dst).class_object = cls;
}

}  // namespace corvane::python::objects
