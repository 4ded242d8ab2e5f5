// Library-internal links between the class type objects: the metatype's attribute setter lives
// with the static properties it serves, the holder search tests objects against the
// instance base type without making it ready, and enumerations are made and bound as exposed
// classes are.
#ifndef CORVANE_PYTHON_SRC_CLASS_TYPE_OBJECTS_HPP
#define CORVANE_PYTHON_SRC_CLASS_TYPE_OBJECTS_HPP

#include <corvane/python/object.hpp>

#include "../core/process_state.hpp"
#include "../core/static_type.hpp"

#include <cstdint>

namespace corvane::python::objects {

// "Corvane.Python.class", defined in class_metatype.cpp.
extern PyTypeObject class_metatype_object;

// "Corvane.Python.instance", defined in instance.cpp.
extern PyTypeObject instance_type_object;

// "Corvane.Python.enum", defined in enum.cpp.
extern PyTypeObject enum_type_object;

// The module that a class or an enumeration defined in `scope` belongs to: a module's
// "__name__", or the "__module__" of a class in whose scope it is defined; empty when neither
// tells. Throws error_already_set. Defined in class_base.cpp.
api::object module_name_of(api::object const& scope);

// Whether a new class must be bound in the current scope, or only when there is one.
enum class class_scope { optional, required };

// Calls `metatype` with the name, `bases` and `namespace_`, to which it first adds "__module__"
// (when the current scope tells it), "__qualname__" (the name, after the current scope's own
// when that is a class) and "__doc__" (when given), and binds the new class in the current
// scope: with no scope, a class that requires one fails there. The class is for the C++ type
// `type`, which must have no class yet. Throws error_already_set. Defined in class_base.cpp.
api::object make_class(PyObject* metatype, char const* name, api::object const& bases,
                       api::object const& namespace_, char const* doc, class_scope binding,
                       type_info type);

// Whether `object` is an instance of an exposed class that holds no C++ object: one whose
// __init__ never ran, or failed. Defined in instance_holder.cpp.
bool holds_nothing(PyObject* object) noexcept;

// Whether `object` is an instance of an exposed class (or of a Python subclass of one): laid
// out as an instance, with holders. Objects of classes made by `type` itself (ints, strs, most
// arguments) are answered at once: every class derived from the instance base type has the
// class metatype or a subtype. A class made by calling the metatype with other bases is not
// derived from it. While the base type is not ready, no object can be of such a class.
inline bool is_instance(PyObject* object) noexcept {
  PyTypeObject* const cls = Py_TYPE(object);
  return Py_TYPE(cls) != &PyType_Type && detail::is_ready(instance_type_object) &&
         PyType_IsSubtype(cls, &instance_type_object);
}

// What the library knows about an exposed class for calling it and allocating its instances,
// as long as the class stays as it is. Defined in class_call.cpp.
struct class_call_facts {
  PyObject* init;            // "__init__" along the MRO, borrowed, if a function of the library
  Py_ssize_t instance_size;  // bytes of inline storage, from the class's own "__instance_size__"
};

// The facts of `type` found now, and cached when the class has a version tag. Defined in
// class_call.cpp.
class_call_facts find_class_call_facts(PyTypeObject* type) noexcept;

// The facts of `type`, an exposed class or a subclass of one: from the cache while the class's
// version tag is the one they were found under, otherwise found now. `init` stays valid only
// until the next Python code runs. Never raises.
inline class_call_facts class_call_facts_of(PyTypeObject* type) noexcept {
  // Class objects are large blocks of their own: the bits above the low ones tell them apart.
  static_assert(state::class_call_entries == 64, "the index below has six bits");
  auto const address = reinterpret_cast<std::uintptr_t>(type);
  state::class_call_entry const& entry = state::class_calls[(address * 0x9e3779b97f4a7c15u) >> 58];
  // A tag that is no longer valid is 0, which no entry records.
  if (entry.type == type && entry.type_version == type->tp_version_tag) {
    return {entry.init, entry.instance_size};
  }
  return find_class_call_facts(type);
}

// Gives `cls`, a class just made by class_base, its vectorcall entry: calls go straight to its
// "__init__" overloads while it has the library's own allocation and "__init__", and otherwise
// do what type.__call__ does. Nothing is installed when vectorcall is switched off. Defined in
// class_call.cpp.
void install_class_call(PyTypeObject* cls) noexcept;

// A new instance of `type` with `size` bytes of inline storage, its storage marker set, no
// holders; null with the Python error set when it cannot be allocated. Defined in instance.cpp.
PyObject* allocate_instance(PyTypeObject* type, Py_ssize_t size) noexcept;

// The lowest bit of an instance's first_holder marks an instance that has been given patients
// to keep (keep_alive_with), so that the deallocation and the collector's visits of every other
// instance never look for them. Holders are polymorphic, aligned to at least a pointer: the
// bit is never part of a holder's address.
constexpr std::uintptr_t kept_patients_mark = 1;

static_assert(kept_patients_mark == 1, "newest_holder clears the lowest bit");

inline instance_holder* first_holder_of(PyObject* inst) noexcept { return newest_holder(inst); }

// Makes `holder` (null included) the head of the chain of `inst`, keeping the mark.
inline void set_first_holder(PyObject* inst, instance_holder* holder) noexcept {
  instance_holder*& head = reinterpret_cast<instance_object*>(inst)->first_holder;
  head = reinterpret_cast<instance_holder*>(
      reinterpret_cast<std::uintptr_t>(holder) |
      (reinterpret_cast<std::uintptr_t>(head) & kept_patients_mark));
}

inline bool has_kept_patients(PyObject* inst) noexcept {
  return (reinterpret_cast<std::uintptr_t>(reinterpret_cast<instance_object*>(inst)->first_holder) &
          kept_patients_mark) != 0;
}

// Defined in instance.cpp, with the one below.

// Keeps `patient` alive as long as the instance `instance` lives, where the collector sees it:
// a cycle through the two is collected.
void keep_alive_with(PyObject* instance, PyObject* patient);

// The metatype's tp_setattro, defined in static_property.cpp: an assignment to or deletion of
// a static property found along the class's method resolution order goes to that property;
// everything else is the interpreter's ordinary class attribute assignment.
int class_attribute_setter(PyObject* class_object, PyObject* name, PyObject* value);

}  // namespace corvane::python::objects

#endif
