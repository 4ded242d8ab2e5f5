// Every piece of the library's process-wide state, declared in one place. Each item is
// defined in process_state.cpp, in the order in which it comes to life; the code that uses an
// item lives with its concern, named beside it. The exported items (the translator chain, the
// current scope, the docstring switches) are declared in the public headers and defined there
// too. All of it relies on the interpreter lock, except the one item that is per thread.
#ifndef CORVANE_PYTHON_SRC_CORE_PROCESS_STATE_HPP
#define CORVANE_PYTHON_SRC_CORE_PROCESS_STATE_HPP

#include <corvane/python/inheritance.hpp>
#include <corvane/python/object_core.hpp>
#include <corvane/python/registry.hpp>
#include <corvane/python/type_id.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <typeinfo>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane::python::detail {

// A Python object that the library makes on first use and keeps for the rest of the process.
// Making it may run Python code: an allocation can start a collection whose finalisers call
// back into the library, or let another thread take the interpreter lock. So no lock or
// one-time guard is held while it is made; the object is published once it exists, a nested
// or concurrent first use makes one of its own, and the first one published is kept. It is
// released at exit only while the interpreter still runs.
class cached_object {
 public:
  constexpr cached_object() noexcept : unmade_() {}
  ~cached_object();
  cached_object(cached_object const&) = delete;
  cached_object& operator=(cached_object const&) = delete;

  // The object, borrowed. `make` gives a new reference, or null with the Python error set;
  // then the result is null with that error and the next use tries again.
  template <class Make>
  PyObject* get(Make&& make) {
    if (made_) return object_.ptr();
    return publish(make());
  }

  // The object when it has been made, else null; borrowed.
  PyObject* peek() const noexcept { return made_ ? object_.ptr() : nullptr; }

  // The object, once get() has returned it, as an api::object that lives as long as the cache.
  api::object const& as_object() const noexcept { return object_; }

 private:
  PyObject* publish(PyObject* made) noexcept;

  // object_ lives from the publication on; it is destroyed at exit only while the interpreter
  // still runs.
  union {
    char unmade_;
    api::object object_;
  };
  bool made_ = false;
};

}  // namespace corvane::python::detail

namespace corvane::python::converter::detail {

// Ordered by the run time's collation of type identities, which agrees across modules.
struct type_order {
  bool operator()(type_info a, type_info b) const noexcept { return a < b; }
};

// Nodes never move: compiled code keeps references to the registrations.
using registration_table = std::map<type_info, registration, type_order>;

// What the registry last found for one identity object of a C++ type (type_info::identity()):
// its registration, for good (registrations never move), or none, which holds only while the
// table still has the size it had then. Separately built modules have identity objects of
// their own for one type, so several hints may name one registration.
struct registration_hint {
  std::type_info const* identity;  // null: an unused slot
  registration* found;             // null: none, while the table has `table_size` entries
  std::size_t table_size;
};

// The hints by the address of the identity object, in open addressing: a power of two of
// slots (or none yet), at most half of them used, probed linearly. Plain data, so that it is
// there before any code runs and is never destroyed (a lookup may come from a destructor at
// exit); the slots are allocated with new[] and never freed, as the registrations they point
// to live until the end.
struct registration_index {
  registration_hint* slots;  // `mask + 1` of them, or null
  std::size_t mask;
  std::size_t used;
};

// One implicit conversion whose convertibility is being tested further up the stack.
struct implicit_conversion_frame {
  rvalue_converter_link const* head;  // the rvalue list being tested
  implicit_conversion_frame const* outer;
};

// The built-in rvalue converter of one type, as the registry made it.
struct builtin_rvalue_link {
  type_info type;
  rvalue_converter_link const* link;
};

}  // namespace corvane::python::converter::detail

namespace corvane::python::objects {

// One class known to the casts.
struct cast_type_entry {
  type_info type;                  // the key
  std::size_t vertex;              // the class's vertex in both graphs
  dynamic_id_function dynamic_id;  // null until registered
};

// An edge of a cast graph as its source vertex keeps it.
struct cast_edge {
  std::size_t target;  // vertex
  cast_function cast;
};

// A vertex of a cast graph: its out-edges in the order they were added, and the source
// vertices of its in-edges in the same order.
struct cast_vertex {
  std::vector<cast_edge> out_edges;
  std::vector<std::size_t> in_edges;
};

// Lengths of shortest paths in one graph: entry (t, v), at t * n + v, is the number of edges
// on a shortest path from v to t, or `unreached`. A row whose own diagonal entry is not 0 has
// not been computed. Laid out afresh, all rows uncomputed, whenever it does not have n * n
// entries for the graph's n vertices; emptied whenever the graph gains an edge.
struct distance_matrix {
  static constexpr std::uint64_t unreached = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> entries;
};

// A directed multigraph over the vertex numbers of the type table.
struct cast_graph {
  std::vector<cast_vertex> vertices;
  distance_matrix distances;
};

// The result of a cast that does not exist.
constexpr std::int64_t unreachable_offset = std::numeric_limits<std::int64_t>::min();

// One past answer; the first four fields are the key.
struct cast_cache_entry {
  type_info source_type;   // static type of the pointer asked about
  type_info target_type;   // type asked for
  std::int64_t offset;     // the pointer's address minus that of its most-derived object
  type_info dynamic_type;  // dynamic type of the most-derived object
  std::int64_t result;     // address of the answer minus the pointer's, or unreachable_offset
};

// The last answer to a question about one pair of types, by the addresses of their identity
// objects (type_info::identity()), asked before the sorted tables, whose order compares encoded
// names: the source's dynamic-id function, and the question's other half (the position inside
// the most-derived object and its dynamic type) with its answer. All of them are forgotten
// whenever a cast or a dynamic-id function is registered.
struct cast_hint {
  std::type_info const* source;  // null: an unused slot
  std::type_info const* target;
  bool polymorphic;                    // asked by find_dynamic_type
  dynamic_id_function dynamic_id;      // the source's then (polymorphic only; may be null)
  std::type_info const* dynamic_type;  // of the object asked about
  std::int64_t offset;                 // as in the cache
  std::int64_t result;                 // as in the cache
};

// Everything the casts between classes know. It only grows, but for the unreachable answers
// that the next cast registration prunes once the cache has grown since the last pruning.
struct cast_tables {
  std::vector<cast_type_entry> type_table;          // unique, sorted by type
  cast_graph upcast_graph;                          // the casts registered as upcasts
  cast_graph any_cast_graph;                        // every cast; same vertices as upcast_graph
  std::vector<cast_cache_entry> cast_result_cache;  // sorted by key
  std::size_t length_after_pruning = 0;             // the cache's, right after its last pruning
  // The hints, in open addressing over a power of two of slots (none before the first answer),
  // at most half of them used, probed linearly.
  std::vector<cast_hint> hints;
  std::size_t hints_used = 0;
};

}  // namespace corvane::python::objects

namespace corvane::python::objects {
struct function;
}  // namespace corvane::python::objects

namespace corvane::python::arrays {
struct record_storage;
struct refusal_note;
}  // namespace corvane::python::arrays

namespace corvane::python::state {

// --- The converter registry (registry.cpp, builtin_converters.cpp) ---------------------------

// The table, created on first use, with the built-in converters registered into it by that
// first use (see builtin_converters_registered).
converter::detail::registration_table& registrations();
// The registry's answers by identity object, asked before the table itself (which compares
// names) on every lookup.
extern converter::detail::registration_index registration_hints;
// Set just before the built-in converters are registered, which comes back into the table.
extern bool builtin_converters_registered;
// The links of the built-in rvalue converters, in registration order.
constexpr std::size_t builtin_rvalue_capacity = 24;
extern converter::detail::builtin_rvalue_link builtin_rvalue_links[builtin_rvalue_capacity];
extern std::size_t builtin_rvalue_count;

// --- Conversion from Python (from_python.cpp) -------------------------------------------------

// The implicit conversions being tested on this thread, innermost first. What it guards against
// is recursion on one call stack; a converter's Python code can let another thread run in the
// middle of a test, and that thread has conversions of its own.
extern thread_local converter::detail::implicit_conversion_frame const* implicit_conversions;

// --- Type names (type_id.cpp) -------------------------------------------------------------------

// Readable names by encoded name; node-based, so the strings never move once inserted.
std::unordered_map<std::string, std::string>& readable_type_names();

// --- Casts between classes (type_graph.cpp) ----------------------------------------------------

// The type table, the two cast graphs with their distances, and the cache of answers; created
// empty on first use.
objects::cast_tables& cast_tables();

// --- Function calls (function_object.cpp) ----------------------------------------------------

// Whether function objects and exposed classes are called through the vectorcall protocol.
// Read once, at load, from the environment: CORVANE_PYTHON_TP_CALL_ONLY=1 leaves every call to
// tp_call with an argument tuple, so that the tests can run that path as well.
bool vectorcall_enabled() noexcept;

// One spare argument tuple per size, for calls whose arguments are rearranged: empty, not
// tracked by the collector, and owned here; null while in use or before the first such call.
constexpr std::size_t spare_argument_tuple_sizes = 8;
extern PyObject* spare_argument_tuples[spare_argument_tuple_sizes];

// --- Life support (instance.cpp, life_support.cpp) --------------------------------------------

// What each instance of an exposed class keeps alive: owned references, released when the
// instance dies (or, by the collector, once its C++ objects are gone), and visited by its
// traversal.
std::unordered_map<PyObject*, std::vector<PyObject*>>& life_support_patients();
// How many of those references each kept object has: one that an instance keeps is some C++
// object's ward, which the collector must not destroy ahead of its custodian.
std::unordered_map<PyObject*, std::size_t>& life_support_wards();

// --- Method names --------------------------------------------------------------------------------

// Interned method names by the address of the C text they were made from, so that the override
// test of a virtual and the wrappers' calls of Python methods do not make a name again on every
// call; the text is compared too. A prime number of slots, indexed by the whole address, keeps
// string literals that lie next to each other in different slots.
struct interned_name_slot {
  char const* text;
  PyObject* name;  // owned, interned
};
constexpr std::size_t interned_name_slots = 127;
extern interned_name_slot interned_names[interned_name_slots];

// The interned str of `text`, borrowed from the cache (until a text in the same slot replaces
// it); null with the Python error set when it cannot be made.
PyObject* interned_name(char const* text);

// --- Python overrides (wrapper.cpp) --------------------------------------------------------------

// One bound-method object kept between two overrides, so that the override of a virtual, found
// and called on every call of it, does not allocate its bound method each time: owned, not
// tracked by the collector, and with no function and no instance while it is kept; null while
// an override uses it, or before the first one is released.
extern PyObject* spare_bound_method;

// The Python class of each C++ exception given to register_exception (exception_classes.cpp),
// with a reference each; a class registered again replaces its entry.
std::map<type_info, PyObject*, converter::detail::type_order>& exception_classes();

// The class each method was last bound in, as a weak reference, and the name it was bound
// under (introspection.cpp): for __qualname__, repr, pickling and its signature's self.
// Functions bound elsewhere have no entry; an entry is dropped when its function dies.
struct method_owner {
  PyObject* owner;  // a weak reference to the class
  PyObject* name;   // a reference
};
std::unordered_map<objects::function const*, method_owner>& method_owners();

// The functions made from member functions, which take the instance (namespace_binding.cpp):
// a name with such an overload cannot be a static method. An entry is dropped when its
// function dies.
std::unordered_set<objects::function const*>& instance_functions();

// The short C++ signature of each function whose text in an argument error cannot change
// (function_object.cpp): made on the function's first refused call, dropped when it dies.
std::unordered_map<objects::function const*, std::string>& argument_error_signatures();

// --- Enumerations (enum.cpp) --------------------------------------------------------------------

// The value objects that C++ values were lately converted to, so that converting one again does
// not look it up while neither its enumeration class nor the class's "values" changed: a table
// indexed by class and value. An entry holds while the class's version tag and the dictionary's
// version are the ones recorded; the interpreter gives the class a new tag whenever an attribute
// of it or of a base changes, and the dictionary a new version whenever its contents change.
// The pointers are borrowed, and valid exactly while the entry holds.
struct enum_value_entry {
  PyTypeObject const* type;      // the enumeration class; null for an unused entry
  unsigned int type_version;     // its tp_version_tag then (never 0, which means none)
  long value;                    // the C++ value
  PyObject* values;              // the class's "values" then
  std::uint64_t values_version;  // its ma_version_tag then
  PyObject* object;              // values[value] then
};
constexpr std::size_t enum_value_entries = 64;
extern enum_value_entry enum_values_converted[enum_value_entries];

// --- Calls of exposed classes (class_call.cpp) --------------------------------------------------
// What a call of an exposed class, and the allocation of its instances, need to know about the
// class, so that neither looks it up again while the class is unchanged: a table indexed by the
// class. An entry holds while the class's version tag is the one recorded; the interpreter gives
// the class a new tag whenever an attribute of it or of a base changes, and never gives one tag
// twice, so an entry of a class that died never holds for another at the same address.
struct class_call_entry {
  PyTypeObject const* type;   // the class; null for an unused entry
  unsigned int type_version;  // its tp_version_tag then (never 0, which means none)
  PyObject* init;             // its "__init__" then, borrowed, when a function of the library
  Py_ssize_t instance_size;   // the bytes of inline storage its own "__instance_size__" asked
};
constexpr std::size_t class_call_entries = 64;
extern class_call_entry class_calls[class_call_entries];
// --- Python objects made on first use -----------------------------------------------------------

extern detail::cached_object argument_error_class;      // function_object.cpp
extern detail::cached_object unnamed_function_name;     // function_object.cpp
extern detail::cached_object not_implemented_function;  // namespace_binding.cpp
extern detail::cached_object instance_size_key;         // class_call.cpp
extern detail::cached_object init_method_name;          // class_call.cpp, interned "__init__"
extern detail::cached_object pickle_reduce_function;    // pickle.cpp
extern detail::cached_object enum_values_name;          // enum.cpp, interned "values"
extern detail::cached_object builtin_getattr;           // builtin_getattr_function()
extern detail::cached_object identity_function;         // iteration.cpp

// --- Arrays (src/arrays/)
// -------------------------------------------------------------------------

// Records of acquired arrays kept for reuse, linked through next_free (records.cpp); at most
// spare_array_record_limit of them.
extern arrays::record_storage* spare_array_records;
extern std::size_t spare_array_record_count;
constexpr std::size_t spare_array_record_limit = 16;

// The refusals of array arguments noted during the current calls, for their ArgumentError
// (refusals.cpp), each with the thread that noted it; at most array_refusal_capacity, the later
// ones are dropped. The count is what the dispatch tests before it looks further.
constexpr std::size_t array_refusal_capacity = 8;
extern arrays::refusal_note array_refusals[array_refusal_capacity];
extern std::size_t array_refusal_count;

// The thread's conversions of array arguments (refusals.cpp): whether one was deferred in the
// first pass over a call's overloads, and during the second pass of a call (`pass`), that call's
// arguments, which may be converted (past the capacity, every argument may). Per thread, since
// another thread may run while a converter calls Python code between the two.
constexpr std::size_t array_conversion_argument_capacity = 8;
struct array_conversion_state {
  bool deferred;
  bool pass;
  std::size_t count;
  PyObject* arguments[array_conversion_argument_capacity];
};
extern thread_local array_conversion_state array_conversion;

// The signature texts of array types ("ndarray[float64, ndim=1]") by their requirements record
// and result framework (refusals.cpp); never destroyed, like the readable type names.
std::map<std::pair<void const*, int>, std::string>& array_type_texts();

// The numpy module, imported on the first need (never at module import) and kept once an import
// succeeded (records.cpp); its functions are looked up on it once each.
extern detail::cached_object numpy_module;
extern detail::cached_object numpy_asarray;
extern detail::cached_object numpy_empty;
extern detail::cached_object numpy_zeros;
extern detail::cached_object numpy_ndarray;
extern detail::cached_object dlpack_method_name;         // interned "__dlpack__"
extern detail::cached_object dlpack_device_method_name;  // interned "__dlpack_device__"

// builtins.getattr, through which enumeration values and methods pickle by reference; borrowed,
// and null with the Python error set when it cannot be had.
PyObject* builtin_getattr_function();

}  // namespace corvane::python::state

#endif
