// The converter registry: the table of registrations with its one-time creation (which
// registers the built-in converters), the registering functions and the members of
// registration. The conversions that walk the lists are in from_python.cpp and to_python.cpp,
// the built-in converters themselves in builtin_converters.cpp.
#include <corvane/python/handle.hpp>
#include <corvane/python/registry.hpp>

#include "../core/process_state.hpp"
#include "builtin_converters.hpp"
#include "registry_access.hpp"

#include <cstdint>
#include <new>
#include <string>
#include <tuple>
#include <utility>

namespace corvane::python::converter {

registration::registration(type_info type, bool for_shared_ptr) noexcept
    : type(type),
      lvalue_converters(nullptr),
      rvalue_converters(nullptr),
      class_object(nullptr),
      to_python_converter(nullptr),
      to_python_type_getter(nullptr),
      for_shared_ptr(for_shared_ptr) {}

registration::~registration() {
  while (lvalue_converters != nullptr) {
    lvalue_converter_link* next = lvalue_converters->next;
    delete lvalue_converters;
    lvalue_converters = next;
  }
  while (rvalue_converters != nullptr) {
    rvalue_converter_link* next = rvalue_converters->next;
    delete rvalue_converters;
    rvalue_converters = next;
  }
}

PyObject* registration::to_python(void const volatile* source) const {
  if (to_python_converter == nullptr) {
    handle<> message(PyUnicode_FromFormat(
        "No to_python (by-value) converter found for C++ type: %s", type.name()));
    PyErr_SetObject(PyExc_TypeError, message.get());
    throw_error_already_set();
  }
  if (source == nullptr) return Py_NewRef(Py_None);
  return to_python_converter(const_cast<void const*>(source));
}

PyTypeObject* registration::get_class_object() const {
  if (class_object == nullptr) {
    PyErr_Format(PyExc_TypeError, "No Python class registered for C++ class %s", type.name());
    throw_error_already_set();
  }
  return class_object;
}

PyTypeObject const* registration::expected_from_python_type() const {
  if (class_object != nullptr) return class_object;
  // The distinct answers of the converters that have a getter: exactly one is an answer.
  bool answered = false;
  PyTypeObject const* common = nullptr;
  for (rvalue_converter_link const* link = rvalue_converters; link != nullptr; link = link->next) {
    if (link->expected_type == nullptr) continue;
    PyTypeObject const* expected = link->expected_type();
    if (!answered) {
      common = expected;
      answered = true;
    } else if (expected != common) {
      return nullptr;
    }
  }
  return common;
}

PyTypeObject const* registration::to_python_target_type() const {
  if (class_object != nullptr) return class_object;
  if (to_python_type_getter != nullptr) return to_python_type_getter();
  return nullptr;
}

namespace {

// The table, with the built-in converters in it: the first access registers them.
detail::registration_table& table() {
  detail::registration_table& entries = state::registrations();
  if (!state::builtin_converters_registered) {
    // Set first: registering the built-in converters comes back here.
    state::builtin_converters_registered = true;
    register_builtin_converters();
  }
  return entries;
}

// --- Hints by identity object ----------------------------------------------------------------
//
// The table is ordered by the run time's collation of type identities, which compares the
// encoded names: every search costs a string comparison per level. Compiled code asks with
// the same few identity objects again and again, so each answer is remembered by the address of
// the identity object it was asked with, and the table is searched only for an identity object
// not seen before (or one that had no registration, once the table has grown).

std::size_t first_slot(std::type_info const* identity, std::size_t mask) noexcept {
  // Identity objects are aligned, so the lowest bits say nothing; the multiplication spreads
  // the others over the bits that index.
  auto const bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(identity));
  return static_cast<std::size_t>(((bits >> 3) * UINT64_C(0x9E3779B97F4A7C15)) >> 32) & mask;
}

// The hint for `identity`, or null when there is none.
detail::registration_hint const* find_hint(std::type_info const* identity) noexcept {
  detail::registration_index const& index = state::registration_hints;
  if (index.slots == nullptr) return nullptr;
  for (std::size_t i = first_slot(identity, index.mask);; i = (i + 1) & index.mask) {
    detail::registration_hint const& slot = index.slots[i];
    if (slot.identity == identity) return &slot;
    if (slot.identity == nullptr) return nullptr;
  }
}

// Puts the hint into its slot (that of the same identity object, or the first free one).
// Returns whether the slot was free.
bool place_hint(detail::registration_hint* slots, std::size_t mask,
                detail::registration_hint const& hint) noexcept {
  std::size_t i = first_slot(hint.identity, mask);
  while (slots[i].identity != nullptr && slots[i].identity != hint.identity) i = (i + 1) & mask;
  bool const was_free = slots[i].identity == nullptr;
  slots[i] = hint;
  return was_free;
}

// Remembers what the table gave for `identity`. A hint is only a shortcut: when there is no
// memory for more, the next lookup searches the table again.
void remember(std::type_info const* identity, registration* found, std::size_t table_size) {
  detail::registration_index& index = state::registration_hints;
  std::size_t const size = index.slots == nullptr ? 0 : index.mask + 1;
  if (2 * (index.used + 1) > size) {
    std::size_t const larger_size = size == 0 ? 64 : 2 * size;
    auto* const larger = new (std::nothrow) detail::registration_hint[larger_size]();
    if (larger == nullptr) return;
    for (std::size_t i = 0; i < size; ++i) {
      if (index.slots[i].identity != nullptr) place_hint(larger, larger_size - 1, index.slots[i]);
    }
    delete[] index.slots;
    index.slots = larger;
    index.mask = larger_size - 1;
  }
  if (place_hint(index.slots, index.mask, detail::registration_hint{identity, found, table_size})) {
    ++index.used;
  }
}

// The registration of `type`, or null: by hint when there is a valid one, else from the table
// (and remembered). There are hints only once the table has been made, with the built-in
// converters in it.
registration* find(type_info type) {
  std::type_info const* const identity = &type.identity();
  if (detail::registration_hint const* hint = find_hint(identity)) {
    if (hint->found != nullptr) return hint->found;
    if (hint->table_size == state::registrations().size()) return nullptr;
  }
  detail::registration_table& entries = table();
  auto const at = entries.find(type);
  registration* const found = at == entries.end() ? nullptr : &at->second;
  remember(identity, found, entries.size());
  return found;
}

registration& get(type_info type, bool for_shared_ptr) {
  if (registration* found = find(type)) return *found;
  detail::registration_table& entries = table();
  registration& made = entries
                           .emplace(std::piecewise_construct, std::forward_as_tuple(type),
                                    std::forward_as_tuple(type, for_shared_ptr))
                           .first->second;
  remember(&type.identity(), &made, entries.size());
  return made;
}

}  // namespace

namespace registry {

registration const& lookup(type_info type) { return get(type, false); }

registration const& lookup_shared_ptr(type_info type) { return get(type, true); }

registration const* query(type_info type) { return find(type); }

void insert(to_python_fn f, type_info source_type, python_type_getter_fn target_type_getter) {
  registration& slot = get(source_type, false);
  if (slot.to_python_converter != nullptr) {
    std::string message = "to-Python converter for ";
    message += slot.type.name();
    message += " already registered; second conversion method ignored.";
    if (PyErr_WarnEx(nullptr, message.c_str(), 1) == -1) throw_error_already_set();
    return;
  }
  slot.to_python_converter = f;
  slot.to_python_type_getter = target_type_getter;
}

void insert(lvalue_extract_fn extract, type_info type, python_type_getter_fn expected) {
  registration& slot = get(type, false);
  slot.lvalue_converters = new lvalue_converter_link{extract, slot.lvalue_converters};
  // The rvalue twin: the extracted address is the value, with no construct step.
  insert(extract, nullptr, type, expected);
}

void insert(rvalue_check_fn check, rvalue_construct_fn construct, type_info type,
            python_type_getter_fn expected) {
  registration& slot = get(type, false);
  slot.rvalue_converters =
      new rvalue_converter_link{check, construct, expected, slot.rvalue_converters};
}

void set_class_object(type_info type, PyTypeObject* class_object) {
  get(type, false).class_object =
      reinterpret_cast<PyTypeObject*>(Py_NewRef(reinterpret_cast<PyObject*>(class_object)));
}

void push_back(rvalue_check_fn check, rvalue_construct_fn construct, type_info type,
               python_type_getter_fn expected) {
  registration& slot = get(type, false);
  rvalue_converter_link** end = &slot.rvalue_converters;
  while (*end != nullptr) end = &(*end)->next;
  *end = new rvalue_converter_link{check, construct, expected, nullptr};
}

}  // namespace registry
namespace detail {

registration& writable_registration(type_info type) { return get(type, false); }

void note_builtin_rvalue_converter(type_info type) {
  rvalue_converter_link const* const link = registry::query(type)->rvalue_converters;
  if (state::builtin_rvalue_count < state::builtin_rvalue_capacity) {
    state::builtin_rvalue_links[state::builtin_rvalue_count++] = builtin_rvalue_link{type, link};
  }
}

rvalue_converter_link const* builtin_rvalue_converter(type_info type) noexcept {
  for (std::size_t i = 0; i < state::builtin_rvalue_count; ++i) {
    if (state::builtin_rvalue_links[i].type == type) return state::builtin_rvalue_links[i].link;
  }
  return nullptr;
}

}  // namespace detail
}  // namespace corvane::python::converter
