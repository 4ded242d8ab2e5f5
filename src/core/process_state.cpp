// The library's process-wide state and its start-up, all in one place. Dynamic
// initialisation within this file follows the order of the definitions below, and no other
// file of the library initialises anything dynamically: what is not constant at load is made
// here, in this order, or on first use.
#include <corvane/python/docstring_options.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/scope.hpp>

#include <corvane/python/dict.hpp>
#include <corvane/python/list.hpp>
#include <corvane/python/str.hpp>
#include <corvane/python/tuple.hpp>

#include "../arrays/array_internal.hpp"
#include "../converter/builtin_converters.hpp"
#include "../converter/registry_access.hpp"
#include "process_state.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corvane::python {

namespace detail {

cached_object::~cached_object() {
  // After finalisation the object's memory belongs to a dead interpreter.
  if (made_ && Py_IsInitialized()) object_.~object();
}

PyObject* cached_object::publish(PyObject* made) noexcept {
  if (made == nullptr) return nullptr;
  if (made_) {
    // A nested or concurrent first use published first; keep one object for everyone.
    Py_DECREF(made);
    return object_.ptr();
  }
  ::new (static_cast<void*>(&object_)) api::object(new_non_null_ref(made));
  made_ = true;
  return object_.ptr();
}

// --- Constant at load -------------------------------------------------------------------------

// The translator chain (errors.cpp): links are appended and never removed.
exception_handler* exception_handler::chain = nullptr;
exception_handler* exception_handler::tail = nullptr;

// The current scope (scope.cpp): owns one reference when non-null.
PyObject* current_scope = nullptr;

}  // namespace detail

// The docstring switches (docstrings.cpp), read when a name is bound.
volatile bool docstring_options::show_user_defined_ = true;
volatile bool docstring_options::show_py_signatures_ = true;
volatile bool docstring_options::show_cpp_signatures_ = true;

namespace state {

bool builtin_converters_registered = false;
converter::detail::registration_index registration_hints{nullptr, 0, 0};
converter::detail::builtin_rvalue_link builtin_rvalue_links[builtin_rvalue_capacity];
std::size_t builtin_rvalue_count = 0;

thread_local converter::detail::implicit_conversion_frame const* implicit_conversions = nullptr;

PyObject* spare_argument_tuples[spare_argument_tuple_sizes] = {};

namespace {
bool read_vectorcall_switch() noexcept {
  char const* const setting = std::getenv("CORVANE_PYTHON_TP_CALL_ONLY");
  return setting == nullptr || *setting == '\0' || std::strcmp(setting, "0") == 0;
}
bool const vectorcall_switch = read_vectorcall_switch();
}  // namespace

bool vectorcall_enabled() noexcept { return vectorcall_switch; }

interned_name_slot interned_names[interned_name_slots] = {};

PyObject* spare_bound_method = nullptr;

enum_value_entry enum_values_converted[enum_value_entries] = {};
class_call_entry class_calls[class_call_entries] = {};

detail::cached_object argument_error_class;
detail::cached_object unnamed_function_name;
detail::cached_object not_implemented_function;
detail::cached_object instance_size_key;
detail::cached_object init_method_name;
detail::cached_object pickle_reduce_function;
detail::cached_object enum_values_name;
detail::cached_object builtin_getattr;
detail::cached_object identity_function;

arrays::record_storage* spare_array_records = nullptr;
std::size_t spare_array_record_count = 0;
arrays::refusal_note array_refusals[array_refusal_capacity] = {};
std::size_t array_refusal_count = 0;
thread_local array_conversion_state array_conversion = {};
detail::cached_object numpy_module;
detail::cached_object numpy_asarray;
detail::cached_object numpy_empty;
detail::cached_object numpy_zeros;
detail::cached_object numpy_ndarray;
detail::cached_object dlpack_method_name;
detail::cached_object dlpack_device_method_name;

// --- Made on first use, and kept until exit -------------------------------------------------

PyObject* interned_name(char const* text) {
  auto const address = reinterpret_cast<std::uintptr_t>(text);
  interned_name_slot& slot = interned_names[address % interned_name_slots];
  if (slot.text == text) {
    // The text of an ASCII name lies right behind its header; any other needs the UTF-8 copy.
    char const* const cached = PyUnicode_IS_COMPACT_ASCII(slot.name)
                                   ? static_cast<char const*>(PyUnicode_DATA(slot.name))
                                   : PyUnicode_AsUTF8(slot.name);
    if (cached != nullptr && std::strcmp(cached, text) == 0) return slot.name;
  }
  PyObject* const name = PyUnicode_InternFromString(text);
  if (name == nullptr) return nullptr;
  Py_XSETREF(slot.name, name);
  slot.text = text;
  return name;
}

PyObject* builtin_getattr_function() {
  return builtin_getattr.get([] {
    PyObject* const builtins = PyImport_ImportModule("builtins");
    if (builtins == nullptr) return static_cast<PyObject*>(nullptr);
    PyObject* const function = PyObject_GetAttrString(builtins, "getattr");
    Py_DECREF(builtins);
    return function;
  });
}

converter::detail::registration_table& registrations() {
  // Creating the table runs no Python code; the C++ run time's one-time guard is safe here.
  static converter::detail::registration_table table;
  return table;
}

std::unordered_map<PyObject*, std::vector<PyObject*>>& life_support_patients() {
  // Never destroyed: the references in it belong to the interpreter, which may be gone at exit.
  static auto* patients = new std::unordered_map<PyObject*, std::vector<PyObject*>>();
  return *patients;
}

std::unordered_map<PyObject*, std::size_t>& life_support_wards() {
  // Never destroyed, as the table of patients beside it.
  static auto* wards = new std::unordered_map<PyObject*, std::size_t>();
  return *wards;
}

std::unordered_map<objects::function const*, method_owner>& method_owners() {
  // Never destroyed: the references in it belong to the interpreter.
  static auto* owners = new std::unordered_map<objects::function const*, method_owner>();
  return *owners;
}

std::unordered_set<objects::function const*>& instance_functions() {
  // Never destroyed, as the table of owners beside it.
  static auto* functions = new std::unordered_set<objects::function const*>();
  return *functions;
}

std::unordered_map<objects::function const*, std::string>& argument_error_signatures() {
  // Never destroyed, as the tables beside it: function objects may die at exit after it.
  static auto* signatures = new std::unordered_map<objects::function const*, std::string>();
  return *signatures;
}

std::map<type_info, PyObject*, converter::detail::type_order>& exception_classes() {
  // Never destroyed: the classes in it belong to the interpreter.
  static auto* classes = new std::map<type_info, PyObject*, converter::detail::type_order>();
  return *classes;
}

std::map<std::pair<void const*, int>, std::string>& array_type_texts() {
  static auto* texts = new std::map<std::pair<void const*, int>, std::string>();
  return *texts;
}

std::unordered_map<std::string, std::string>& readable_type_names() {
  // Never destroyed: names are handed out for the life of the process, static destructors
  // of other libraries included.
  static auto* names = new std::unordered_map<std::string, std::string>();
  return *names;
}

objects::cast_tables& cast_tables() {
  // Creating the tables runs no Python code; the C++ run time's one-time guard is safe here.
  static objects::cast_tables tables;
  return tables;
}

}  // namespace state

// --- Start-up, when the library is loaded ---------------------------------------------------

namespace converter {

namespace {

// The registration of a typed wrapper with its Python type as class object. The type is
// statically allocated: it needs no reference.
registration const& wrapper_registration(type_info wrapper, PyTypeObject& type) {
  registration& r = detail::writable_registration(wrapper);
  r.class_object = &type;
  return r;
}

}  // namespace

// In this order. The dict wrapper's registration is the first registry access of the process:
// it creates the table and registers the built-in converters, before any extension module
// registers anything. Among the rest, the registrations the library's own conversions go
// through: Python results to bool and long, str objects to the char const* of their text. The
// int and slice wrappers get no class object.
registration const& dict_registration = wrapper_registration(type_id<dict>(), PyDict_Type);
registration const& bool_converters = registry::lookup(type_id<bool>());
registration const& char_converters = registry::lookup(type_id<char>());
registration const& list_registration = wrapper_registration(type_id<list>(), PyList_Type);
registration const& str_registration = wrapper_registration(type_id<str>(), PyUnicode_Type);
registration const& long_converters = registry::lookup(type_id<long>());
registration const& tuple_registration = wrapper_registration(type_id<tuple>(), PyTuple_Type);

}  // namespace converter
}  // namespace corvane::python
