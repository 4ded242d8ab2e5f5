// The non-generic base of the class builder (class.hpp): it creates the Python class of an
// exposed C++ class through the metatype, binds it in the current scope, records it in the
// class's registration and installs the pickling hook; its members add class attributes. Also
// the lookup and copy of registered class objects.
#ifndef CORVANE_PYTHON_CLASS_BASE_HPP
#define CORVANE_PYTHON_CLASS_BASE_HPP

#include <corvane/python/object.hpp>
#include <corvane/python/type_id.hpp>

#include <cstddef>

namespace corvane::python {
class buffer_info;
}

namespace corvane::python::objects {

// What def_buffer gives the library: a function that describes the memory of `instance` (an
// instance of the class or of a subclass) with the C++ function `function` was given.
using buffer_description = python::buffer_info (*)(PyObject* instance, void const* function);

struct CORVANE_PYTHON_DECL class_base : api::object {
  // Creates the class `name`: types[0] is its own C++ type, types[1..type_count-1] its
  // declared bases, each of which must have been exposed already (RuntimeError otherwise).
  // `doc` may be null. Throws error_already_set.
  class_base(char const* name, std::size_t type_count, type_info const* types,
             char const* doc = nullptr);
  class_base(class_base const& other);
  class_base(class_base&& other);
  class_base& operator=(class_base const& other);
  class_base& operator=(class_base&& other);
  ~class_base();

  // Sets "__safe_for_unpickling__" and, with manages_dict, "__getstate_manages_dict__".
  void enable_pickling_(bool manages_dict);

 protected:
  // A property with getter (and setter); a null doc lets the getter's docstring show.
  void add_property(char const* name, api::object const& fget, char const* doc);
  void add_property(char const* name, api::object const& fget, api::object const& fset,
                    char const* doc);
  // A static property (static_data()): the same value through the class and its instances.
  void add_static_property(char const* name, api::object const& fget);
  void add_static_property(char const* name, api::object const& fget, api::object const& fset);
  // A class attribute, through the class attribute setter (so onto a static property's setter
  // when the class or a base has a static property of that name).
  void setattr(char const* name, api::object const& value);
  // "__init__" that refuses to construct instances from Python.
  void def_no_init();
  // "__instance_size__": the bytes of in-object storage for a holder.
  void set_instance_size(std::size_t bytes);
  // Replaces the class's own attribute `name` by a static method wrapping it.
  void make_method_static(char const* name);
  // Makes instances export the memory that `describe(instance, function)` describes (the
  // buffer protocol); `function` is kept for the process, and `destroy` frees the function a
  // second call for the same class replaces.
  void install_buffer(buffer_description describe, void const* function,
                      void (*destroy)(void const*));
};

// The class registered for `type`, a new reference; null when there is none. Creates no
// registration.
CORVANE_PYTHON_DECL handle<PyTypeObject> registered_class_object(type_info type);

// Makes `dst`'s registered class the one of `src`, creating either registration when missing.
CORVANE_PYTHON_DECL void copy_class_object(type_info const& src, type_info const& dst);

}  // namespace corvane::python::objects

#endif
