// Every piece of the library's process-wide state, declared in one place. Each item is
// defined in process_state.cpp, in the order in which it comes to life; the code that uses an
// item lives with its concern, named beside it. The exported items (the translator chain, the
// current scope, the docstring switches) are declared in the public headers and defined there
// too. All of it relies on the interpreter lock, except the one item that is per thread.
#ifndef CORVANE_PYTHON_SRC_CORE_PROCESS_STATE_HPP
#define CORVANE_PYTHON_SRC_CORE_PROCESS_STATE_HPP

#include <corvane/python/registry.hpp>
#include <corvane/python/type_id.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

namespace corvane::python::detail {

// A Python object that the library makes on first use and keeps for the rest of the process.
// Making it may run Python code: an allocation can start a collection whose finalisers call
// back into the library, or let another thread take the interpreter lock. So no lock or
// one-time guard is held while it is made; the object is published once it exists, a nested
// or concurrent first use makes one of its own, and the first one published is kept. It is
// released at exit only while the interpreter still runs.
class cached_object {
 public:
  constexpr cached_object() noexcept = default;
  ~cached_object();
  cached_object(cached_object const&) = delete;
  cached_object& operator=(cached_object const&) = delete;

  // The object, borrowed. `make` gives a new reference, or null with the Python error set;
  // then the result is null with that error and the next use tries again.
  template <class Make>
  PyObject* get(Make&& make) {
    if (object_ != nullptr) return object_;
    return publish(make());
  }

  // The object when it has been made, else null; borrowed.
  PyObject* peek() const noexcept { return object_; }

 private:
  PyObject* publish(PyObject* made) noexcept;

  PyObject* object_ = nullptr;
};

}  // namespace corvane::python::detail

namespace corvane::python::converter::detail {

// Ordered by the run time's collation of type identities, which agrees across modules.
struct type_order {
  bool operator()(type_info a, type_info b) const noexcept { return a < b; }
};

// Nodes never move: compiled code keeps references to the registrations.
using registration_table = std::map<type_info, registration, type_order>;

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

namespace corvane::python::state {

// --- The converter registry (registry.cpp, builtin_converters.cpp) ---------------------------

// The table, created on first use, with the built-in converters registered into it by that
// first use (see builtin_converters_registered).
converter::detail::registration_table& registrations();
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

// --- Function calls (function_object.cpp) ----------------------------------------------------

// One spare argument tuple per size, for calls whose arguments are rearranged: empty, not
// tracked by the collector, and owned here; null while in use or before the first such call.
constexpr std::size_t spare_argument_tuple_sizes = 8;
extern PyObject* spare_argument_tuples[spare_argument_tuple_sizes];

// --- Python objects made on first use -----------------------------------------------------------

extern detail::cached_object argument_error_class;      // function_object.cpp
extern detail::cached_object unnamed_function_name;     // function_object.cpp
extern detail::cached_object not_implemented_function;  // namespace_binding.cpp
extern detail::cached_object instance_size_key;         // instance.cpp
extern detail::cached_object pickle_reduce_function;    // pickle.cpp

}  // namespace corvane::python::state

#endif
