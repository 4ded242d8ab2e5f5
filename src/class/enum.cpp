// Enumerations: the base type "Corvane.Python.enum" of the classes made for C++ enumerations,
// whose values are ints with a name, the class attribute of an enumerator named like something
// its values inherit, and enum_base, which makes such a class, adds and exports its values and
// finds the value object of a C++ value. The converters an enumeration registers
// are compiled in the extension module (include/corvane/python/enum.hpp); the module name of a
// new class is found as for exposed classes (class_base.cpp).
#include <corvane/python/enum_base.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/scope.hpp>
#include <corvane/python/to_python.hpp>

#include "../core/process_state.hpp"
#include "../core/static_type.hpp"
#include "type_objects.hpp"

#include <structmember.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane::python::objects {

namespace {

// The number of the int type's digits that the magnitude of every C++ long fits in.
constexpr std::size_t long_digits = (sizeof(long) * CHAR_BIT + PyLong_SHIFT - 1) / PyLong_SHIFT;

// One value of an enumeration: an int, laid out exactly as the int type lays one out, with room
// for the digits of every C++ long, then the value's name. Value objects are made only by
// enum_new, which refuses integers that do not fit a C++ long, so no digit reaches the name.
struct enum_value_object {
  PyVarObject header;  // reference count, type and signed digit count, as in every int
  digit digits[long_digits];
  PyObject* name;  // owned; null for a value without a name
};

static_assert(offsetof(enum_value_object, digits) == offsetof(PyLongObject, ob_digit),
              "the digits are where the int type writes them");

enum_value_object* as_value(PyObject* self) noexcept {
  return reinterpret_cast<enum_value_object*>(self);
}

PyObject* as_object(PyTypeObject* type) noexcept { return reinterpret_cast<PyObject*>(type); }

object adopt(PyObject* p) { return object(python::detail::new_ref(p)); }

// --- the slots of the base type ----------------------------------------------------------------

// Calling an enumeration class makes a new value without a name: the int constructor's value,
// for integers that fit a C++ long (OverflowError for the others), in a new object of the class.
PyObject* enum_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // int(*args, **kwargs) first: its digits are counted before any value object exists.
  PyObject* const number = PyLong_Type.tp_new(&PyLong_Type, args, kwargs);
  if (number == nullptr) return nullptr;
  if (PyLong_AsLong(number) == -1 && PyErr_Occurred() != nullptr) {
    Py_DECREF(number);
    return nullptr;
  }
  PyObject* const one = PyTuple_Pack(1, number);
  Py_DECREF(number);
  if (one == nullptr) return nullptr;
  PyObject* const value = PyLong_Type.tp_new(type, one, nullptr);
  Py_DECREF(one);
  return value;
}

void enum_dealloc(PyObject* self) {
  Py_CLEAR(as_value(self)->name);
  Py_TYPE(self)->tp_free(self);
}

// <module>.<class>.<name>, or <module>.<class>(<int>) for a value without a name.
PyObject* enum_repr(PyObject* self) {
  PyObject* const module = PyObject_GetAttrString(self, "__module__");
  if (module == nullptr) return nullptr;
  PyObject* text;
  if (PyObject* const name = as_value(self)->name) {
    text = PyUnicode_FromFormat("%S.%s.%S", module, Py_TYPE(self)->tp_name, name);
  } else {
    long const value = PyLong_AsLong(self);
    text = value == -1 && PyErr_Occurred() != nullptr
               ? nullptr
               : PyUnicode_FromFormat("%S.%s(%ld)", module, Py_TYPE(self)->tp_name, value);
  }
  Py_DECREF(module);
  return text;
}

// The name, or the decimal digits: the int type's repr, since its str is object's, which
// would come back to enum_repr.
PyObject* enum_str(PyObject* self) {
  if (PyObject* const name = as_value(self)->name) return Py_NewRef(name);
  return PyLong_Type.tp_repr(self);
}

// Pickling and copying: a named value is the class attribute of its name, so that it comes
// back as the very same object; a value without a name is the class called with its int.
PyObject* enum_reduce(PyObject* self, PyObject* /*unused*/) {
  PyObject* const cls = as_object(Py_TYPE(self));
  if (PyObject* const name = as_value(self)->name) {
    PyObject* const getattr_function = state::builtin_getattr_function();
    if (getattr_function == nullptr) return nullptr;
    return Py_BuildValue("O(OO)", getattr_function, cls, name);
  }
  PyObject* const number = PyNumber_Long(self);
  if (number == nullptr) return nullptr;
  PyObject* const reduced = Py_BuildValue("O(O)", cls, number);
  Py_DECREF(number);
  return reduced;
}

// --- enumerators named like an inherited attribute -----------------------------------------------

// The class attribute of an enumerator whose name the values find on the base type as well
// ("name", int's "real" or "bit_length"): a plain class attribute would hide that attribute from
// every value, so that Field.x.name were Field.name. Read through the class (or a subclass) it
// is the value object; read through a value, what the value inherits under the name.
struct enum_value_descriptor {
  PyObject_HEAD PyObject* value;  // owned: the enumerator's value object
  PyObject* name;                 // owned: the enumerator's name, a str
};

extern PyTypeObject enum_value_descriptor_type;

enum_value_descriptor* as_descriptor(PyObject* self) noexcept {
  return reinterpret_cast<enum_value_descriptor*>(self);
}

void enum_value_descriptor_dealloc(PyObject* self) {
  Py_CLEAR(as_descriptor(self)->value);
  Py_CLEAR(as_descriptor(self)->name);
  Py_TYPE(self)->tp_free(self);
}

PyObject* enum_value_descriptor_get(PyObject* self, PyObject* instance, PyObject* /*type*/) {
  enum_value_descriptor* const descriptor = as_descriptor(self);
  if (instance == nullptr) return Py_NewRef(descriptor->value);
  // Held across its own __get__, which may run code that changes the base's attributes.
  PyObject* const inherited = Py_XNewRef(_PyType_Lookup(&enum_type_object, descriptor->name));
  if (inherited == nullptr) {
    PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%U'",
                 Py_TYPE(instance)->tp_name, descriptor->name);
    return nullptr;
  }
  descrgetfunc const get = Py_TYPE(inherited)->tp_descr_get;
  PyObject* const result = get != nullptr ? get(inherited, instance, as_object(Py_TYPE(instance)))
                                          : Py_NewRef(inherited);
  Py_DECREF(inherited);
  return result;
}

bool is_special_name(char const* name) noexcept {
  std::size_t const length = std::strlen(name);
  return length > 4 && std::strncmp(name, "__", 2) == 0 &&
         std::strncmp(name + length - 2, "__", 2) == 0;
}

// What the class holds under the enumerator's name: the value itself, or, for a name its values
// inherit, the descriptor that keeps both (special names, which the interpreter looks up on
// the class for its slots, stay plain).
object class_attribute_for(object const& value, object const& name, char const* text) {
  if (is_special_name(text) || _PyType_Lookup(&enum_type_object, name.ptr()) == nullptr) {
    return value;
  }
  if (!detail::make_ready(enum_value_descriptor_type, PyType_Type, nullptr)) {
    throw_error_already_set();
  }
  enum_value_descriptor* const made =
      PyObject_New(enum_value_descriptor, &enum_value_descriptor_type);
  if (made == nullptr) throw_error_already_set();
  made->value = Py_NewRef(value.ptr());
  made->name = Py_NewRef(name.ptr());
  return adopt(reinterpret_cast<PyObject*>(made));
}

// The class attributes an enumeration keeps its tables in cannot name a value as well.
void refuse_table_name(PyObject* cls, char const* name) {
  char const* const table = std::strcmp(name, "values") == 0  ? "number"
                            : std::strcmp(name, "names") == 0 ? "name"
                                                              : nullptr;
  if (table == nullptr) return;
  PyErr_Format(PyExc_ValueError,
               "the enumeration %s cannot have a value named '%s': its class attribute '%s' is "
               "the table of its values by %s",
               reinterpret_cast<PyTypeObject*>(cls)->tp_name, name, name, table);
  throw_error_already_set();
}

// --- the enumeration classes -------------------------------------------------------------------

// The base type, made ready on first use.
PyObject* enum_type() {
  if (!detail::make_ready(enum_type_object, PyType_Type, &PyLong_Type)) throw_error_already_set();
  return as_object(&enum_type_object);
}

// The class attribute `key` of an enumeration class, which must be a dictionary.
object class_dict(object const& cls, char const* key) {
  object dict = api::getattr(cls, key);
  pytype_check(&PyDict_Type, dict.ptr());
  return dict;
}

// The class attribute "values" of an enumeration class, which must be a dictionary; looked up
// on the path of every conversion to Python, by a name made once. For a class of the plain
// metatype it is found straight along the method resolution order (`type` and `object` have no
// "values"), and `plain` tells that it was; an object there that is not a plain dictionary (a
// descriptor, say) is left to the attribute lookup.
object values_of(PyTypeObject* type, bool& plain) {
  PyObject* const key =
      state::enum_values_name.get([] { return PyUnicode_InternFromString("values"); });
  if (key == nullptr) throw_error_already_set();
  if (Py_IS_TYPE(as_object(type), &PyType_Type)) {
    PyObject* const found = _PyType_Lookup(type, key);
    if (found != nullptr && PyDict_CheckExact(found)) {
      plain = true;
      return object(python::detail::borrowed_ref(found));
    }
  }
  plain = false;
  object dict = adopt(PyObject_GetAttr(as_object(type), key));
  pytype_check(&PyDict_Type, dict.ptr());
  return dict;
}

// The class's version tag, or 0 when it has none (any change of its attributes or of a base's
// takes it away until the next lookup gives it a new one).
unsigned int version_of(PyTypeObject const* type) noexcept {
  return (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) != 0 ? type->tp_version_tag : 0;
}

std::uint64_t version_of(PyObject const* dict) noexcept {
  return reinterpret_cast<PyDictObject const*>(dict)->ma_version_tag;
}

state::enum_value_entry& converted_entry(PyTypeObject const* type, long value) noexcept {
  auto const mixed =
      (reinterpret_cast<std::uintptr_t>(type) >> 4) ^ static_cast<std::uintptr_t>(value);
  return state::enum_values_converted[mixed % state::enum_value_entries];
}

// dict.get(key, None): a new reference.
object get_or_none(object const& dict, object const& key) {
  if (PyDict_CheckExact(dict.ptr())) {
    PyObject* const found = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (found != nullptr) return object(python::detail::borrowed_ref(found));
    if (PyErr_Occurred() != nullptr) throw_error_already_set();
    return object();
  }
  return adopt(PyObject_CallMethod(dict.ptr(), "get", "(OO)", key.ptr(), Py_None));
}

// found == None, as Python compares them. Objects that compare as ints (every value object)
// never equal None, so only others are asked.
bool equals_none(object const& found) {
  if (found.is_none()) return true;
  if (Py_TYPE(found.ptr())->tp_richcompare == PyLong_Type.tp_richcompare) return false;
  object const result = adopt(PyObject_RichCompare(found.ptr(), Py_None, Py_EQ));
  return static_cast<bool>(result);
}

// The items of a dictionary, as a list.
object items_of(object const& dict) {
  if (PyDict_CheckExact(dict.ptr())) return adopt(PyDict_Items(dict.ptr()));
  object const items = adopt(PyObject_CallMethod(dict.ptr(), "items", nullptr));
  return adopt(PySequence_List(items.ptr()));
}

object new_enum_class(char const* name, char const* doc, type_info type) {
  PyObject* const base = enum_type();
  object const namespace_ = adopt(PyDict_New());
  object const no_slots = adopt(PyTuple_New(0));
  api::setitem(namespace_, object("__slots__"), no_slots);
  api::setitem(namespace_, object("values"), adopt(PyDict_New()));
  api::setitem(namespace_, object("names"), adopt(PyDict_New()));
  // An enumeration is always bound somewhere.
  return make_class(as_object(&PyType_Type), name, adopt(PyTuple_Pack(1, base)), namespace_, doc,
                    class_scope::required, type);
}

}  // namespace

// --- enum_base -----------------------------------------------------------------------------------

enum_base::enum_base(char const* name, converter::to_python_fn to_python,
                     converter::rvalue_check_fn convertible,
                     converter::rvalue_construct_fn construct, type_info id, char const* doc)
    : api::object(new_enum_class(name, doc, id)) {
  // The registration keeps a reference: compiled code converts through the class it finds
  // there for as long as the process runs, whatever becomes of the scope and the values.
  converter::registry::set_class_object(id, reinterpret_cast<PyTypeObject*>(ptr()));
  converter::registry::insert(to_python, id, nullptr);
  converter::registry::insert(convertible, construct, id, nullptr);
}

enum_base::enum_base(enum_base const& other) = default;
enum_base::enum_base(enum_base&& other) : api::object(other) {}
enum_base& enum_base::operator=(enum_base const& other) = default;
enum_base& enum_base::operator=(enum_base&& other) {
  api::object::operator=(other);
  return *this;
}
enum_base::~enum_base() = default;

void enum_base::add_value(char const* name, long value) {
  refuse_table_name(ptr(), name);
  object const name_text(name);
  object const number = adopt(PyLong_FromLong(value));
  object const made = adopt(PyObject_CallOneArg(ptr(), number.ptr()));
  // The class may have been given a __new__ of its own that makes something else: only a
  // value object has room for a name.
  if (!PyObject_TypeCheck(made.ptr(), &enum_type_object)) {
    PyErr_Format(PyExc_TypeError,
                 "calling the enumeration class %s made an object of type %s, not one of its "
                 "values",
                 reinterpret_cast<PyTypeObject*>(ptr())->tp_name, Py_TYPE(made.ptr())->tp_name);
    throw_error_already_set();
  }
  api::setattr(*this, name, class_attribute_for(made, name_text, name));
  api::setitem(class_dict(*this, "values"), number, made);
  Py_XSETREF(as_value(made.ptr())->name, Py_NewRef(name_text.ptr()));
  api::setitem(class_dict(*this, "names"), name_text, made);
}

void enum_base::export_values() {
  object const items = items_of(class_dict(*this, "names"));
  scope const current;
  Py_ssize_t const count = PyObject_Size(items.ptr());
  if (count < 0) throw_error_already_set();
  for (Py_ssize_t i = 0; i < count; ++i) {
    object const item = api::getitem(items, object(i));
    api::setattr(current, api::getitem(item, object(0)), api::getitem(item, object(1)));
  }
}

PyObject* enum_base::to_python(PyTypeObject* type, long value) {
  if (type == nullptr) {
    if (PyErr_Occurred() == nullptr) {
      PyErr_SetString(PyExc_TypeError, "no enumeration class to convert a C++ value to");
    }
    throw_error_already_set();
  }
  state::enum_value_entry& entry = converted_entry(type, value);
  // The class unchanged means that its "values" is still the recorded dictionary, alive; the
  // dictionary unchanged, that the recorded object is still its entry for the value.
  if (entry.type == type && entry.value == value && entry.type_version == version_of(type) &&
      entry.values_version == version_of(entry.values)) {
    return Py_NewRef(entry.object);
  }

  bool plain = false;
  object const values = values_of(type, plain);
  unsigned int const type_version = version_of(type);
  std::uint64_t const values_version = plain ? version_of(values.ptr()) : 0;
  object const number = adopt(PyLong_FromLong(value));
  object const found = get_or_none(values, number);
  if (equals_none(found)) {
    PyObject* const made = PyObject_CallOneArg(as_object(type), number.ptr());
    if (made == nullptr) throw_error_already_set();
    return made;
  }
  // Recorded only when no Python code that ran meanwhile changed the class or the dictionary.
  if (plain && type_version != 0 && version_of(type) == type_version &&
      version_of(values.ptr()) == values_version) {
    entry = state::enum_value_entry{type,         type_version,   value,
                                    values.ptr(), values_version, found.ptr()};
  }
  return Py_NewRef(found.ptr());
}

// --- the base type -------------------------------------------------------------------------------

// Type objects and tables name only the fields they fill; the others are zero on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
namespace {

PyMemberDef enum_members[] = {
    {"name", T_OBJECT_EX, offsetof(enum_value_object, name), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyMethodDef enum_methods[] = {
    {"__reduce__", enum_reduce, METH_NOARGS,
     "A named value pickles as the class attribute of its name, one without a name as the "
     "class called with its int."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Everything left null or zero is inherited from int: allocation, hashing, comparison and
// arithmetic.
PyTypeObject enum_type_object = {
    .ob_base = detail::unready_type_header(),  // type, when made ready
    .tp_name = "Corvane.Python.enum",
    .tp_basicsize = sizeof(enum_value_object),
    .tp_itemsize = 0,  // the int type's digit size, inherited when made ready
    .tp_dealloc = enum_dealloc,
    .tp_repr = enum_repr,
    .tp_str = enum_str,
    .tp_flags = Py_TPFLAGS_BASETYPE,
    .tp_methods = enum_methods,
    .tp_members = enum_members,
    .tp_base = nullptr,  // int, when made ready
    .tp_new = enum_new,
};

namespace {

PyTypeObject enum_value_descriptor_type = {
    .ob_base = detail::unready_type_header(),  // type, when made ready
    .tp_name = "Corvane.Python.enum_value_descriptor",
    .tp_basicsize = sizeof(enum_value_descriptor),
    .tp_itemsize = 0,
    .tp_dealloc = enum_value_descriptor_dealloc,
    .tp_flags = 0,
    .tp_descr_get = enum_value_descriptor_get,
};

}  // namespace
#pragma GCC diagnostic pop

}  // namespace corvane::python::objects
