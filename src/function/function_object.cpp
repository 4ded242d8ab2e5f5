// The type "Corvane.Python.function": construction with the keyword table, overload dispatch,
// the argument error, and the type's slots. Binding into namespaces is in
// namespace_binding.cpp, the generated __doc__ in docstrings.cpp, signature texts in
// signature_text.cpp.
#include <corvane/python/function.hpp>

#include "../arrays/array_internal.hpp"
#include "../core/exception_translation.hpp"
#include "../core/process_state.hpp"
#include "../core/static_type.hpp"
#include "../class/type_objects.hpp"
#include "../core/text.hpp"
#include "docstrings.hpp"
#include "function_type.hpp"
#include "introspection.hpp"
#include "signature_text.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::python::objects {

namespace {

object adopt(PyObject* p) { return object(python::detail::new_ref(p)); }

// A new function object's vectorcall entry: none when every call is to go through tp_call,
// and none for a raw function (an empty but non-null keyword range), which is to receive the
// argument tuple and keyword dictionary exactly as Python passes them, and which the call
// slot gives them at no more cost than a vectorcall would have in making them.
auto vectorcall_entry(bool raw) noexcept -> decltype(function::vectorcall_) {
  return state::vectorcall_enabled() && !raw ? &function_vectorcall : nullptr;
}

std::uint16_t kept_arity(unsigned arity) noexcept {
  return arity < function::no_arity ? static_cast<std::uint16_t>(arity) : function::no_arity;
}

// Whether f takes exactly n arguments, as its kept arities tell (no_arity is none).
bool fixed_arity(function const& f, std::size_t n) noexcept {
  return n == f.min_arity_ && n == f.max_arity_ && n != function::no_arity;
}

unsigned min_arity(function const& f) {
  return f.min_arity_ != function::no_arity ? f.min_arity_ : f.fn_.min_arity();
}
unsigned max_arity(function const& f) {
  return f.max_arity_ != function::no_arity ? f.max_arity_ : f.fn_.max_arity();
}

// The bit of the parameter at `position` among the positions marked noconvert(), which the
// caller's 64 bits hold for the first 64 parameters.
std::uint64_t noconvert_bit(unsigned position, char const* name) {
  if (position >= 64) {
    PyErr_Format(PyExc_ValueError,
                 "Corvane.Python - noconvert() given for parameter %u (%s): only the first 64 "
                 "parameters can be marked",
                 position, name);
    throw_error_already_set();
  }
  return std::uint64_t(1) << position;
}

PyObject* make_argument_error_class() {
  return PyErr_NewException("Corvane.Python.ArgumentError", PyExc_TypeError, nullptr);
}

// Whether some overload of the chain headed by `head` has a parameter named `name`, or takes
// any keyword (a raw function's empty keyword table).
bool chain_takes_keyword(function const& head, PyObject* name) {
  for (function const* f = &head; f != nullptr; f = f->overloads_.get()) {
    if (f->arg_names_.is_none()) continue;
    PyObject* const names = f->arg_names_.ptr();
    Py_ssize_t const n = PyTuple_GET_SIZE(names);
    if (n == 0) return true;
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* const entry = PyTuple_GET_ITEM(names, i);
      if (!PyTuple_Check(entry)) continue;
      int const same = PyObject_RichCompareBool(PyTuple_GET_ITEM(entry, 0), name, Py_EQ);
      if (same < 0) throw_error_already_set();
      if (same != 0) return true;
    }
  }
  return false;
}

// The notes an ArgumentError of a call with keyword arguments carries: each keyword with the
// type of its value, then one for each keyword that no overload has. `items` is a list of
// (name, value) pairs, a copy, since naming and comparing the names may run Python code.
std::vector<std::string> keyword_notes(function const& head, PyObject* items) {
  std::vector<std::string> notes{"Keyword arguments: "};
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    PyObject* const item = PyList_GET_ITEM(items, i);
    PyObject* const key = PyTuple_GET_ITEM(item, 0);
    if (i != 0) notes.front() += ", ";
    notes.front() +=
        python::detail::str_of(key) + " (" + Py_TYPE(PyTuple_GET_ITEM(item, 1))->tp_name + ")";
    if (!chain_takes_keyword(head, key)) {
      notes.push_back("No overload of " + python::detail::str_of(head.name_.ptr()) +
                      " has a keyword named " + python::detail::repr_of(key));
    }
  }
  return notes;
}

// Attaches `notes` to the pending exception, as add_note does.
void add_notes_to_pending(std::vector<std::string> const& notes) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  for (std::string const& note : notes) {
    PyObject* const added = PyObject_CallMethod(value, "add_note", "s", note.c_str());
    if (added == nullptr) {
      PyErr_Clear();  // the error the call is about matters more than its notes
      break;
    }
    Py_DECREF(added);
  }
  PyErr_Restore(type, value, traceback);
}

// Whether the repr of a default value is fixed: an object of an immutable built-in type whose
// repr is its own.
bool fixed_repr(PyObject* value) noexcept {
  return value == Py_None || PyBool_Check(value) || PyLong_CheckExact(value) ||
         PyFloat_CheckExact(value) || PyComplex_CheckExact(value) || PyUnicode_CheckExact(value) ||
         PyBytes_CheckExact(value);
}

// Whether f's short C++ signature stays the same text for the rest of its life: it has a name
// (which, once given, it keeps), and every default it shows has a fixed repr. Its types and
// its keyword table never change.
bool fixed_signature_text(function const& f) noexcept {
  if (f.name_.is_none()) return false;
  if (f.keyword_value_count_ == 0) return true;
  PyObject* const names = f.arg_names_.ptr();
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(names); ++i) {
    PyObject* const entry = PyTuple_GET_ITEM(names, i);
    if (PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) == 2 &&
        !fixed_repr(PyTuple_GET_ITEM(entry, 1))) {
      return false;
    }
  }
  return true;
}

// Appends f's short C++ signature for an argument error, made once for a function whose text
// cannot change.
void append_error_signature(std::string& message, function const& f) {
  auto& kept = state::argument_error_signatures();
  auto const found = kept.find(&f);
  if (found != kept.end()) {
    message += found->second;
    return;
  }
  std::string text = short_signature(f, false);
  message += text;
  if (fixed_signature_text(f)) kept.emplace(&f, std::move(text));
}

// Sets "Corvane.Python.ArgumentError" for a call of the chain headed by `head` that no overload
// accepts: `args` are its `n` positional arguments, `keyword_items` null or a list of the
// (name, value) pairs of its keyword arguments, which it is given a note on. Throws
// error_already_set only when the message itself cannot be made (a default whose repr raises,
// say); the class is made on first use.
void set_argument_error(function const& head, PyObject* const* args, std::size_t n,
                        PyObject* keyword_items) {
  object const error_class = python::argument_error();
  std::string message = "Python argument types in\n    ";
  message += python::detail::str_of(head.namespace_.ptr());
  message += '.';
  message += python::detail::str_of(head.name_.ptr());
  message += '(';
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) message += ", ";
    message += Py_TYPE(args[i])->tp_name;
  }
  message += ")\ndid not match C++ signature:";
  for (function const* f = &head; f != nullptr; f = f->overloads_.get()) {
    message += "\n    ";
    append_error_signature(message, *f);
  }
  // An instance that holds no C++ object fits no C++ parameter whatever its class: say why.
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* const argument = args[i];
    if (!holds_nothing(argument)) continue;
    message += "\nArgument ";
    message += std::to_string(i + 1);
    message += " is a ";
    message += Py_TYPE(argument)->tp_name;
    message += " that holds no C++ object: its __init__ did not run, or failed.";
  }
  // Array parameters that refused an argument noted what they required and what they were
  // given.
  if (state::array_refusal_count != 0) {
    arrays::append_refusals(message, args, n, keyword_items);
  }
  std::vector<std::string> const notes =
      keyword_items != nullptr && PyList_GET_SIZE(keyword_items) != 0
          ? keyword_notes(head, keyword_items)
          : std::vector<std::string>();
  PyErr_SetString(error_class.ptr(), message.c_str());
  if (!notes.empty()) add_notes_to_pending(notes);
}

// The same for a call through the call slot, with its argument tuple and keyword dictionary.
void set_argument_error(function const& head, PyObject* args, PyObject* keywords) {
  object const items = keywords != nullptr && PyDict_GET_SIZE(keywords) != 0
                           ? adopt(PyDict_Items(keywords))
                           : object();
  set_argument_error(head, &PyTuple_GET_ITEM(args, 0),
                     static_cast<std::size_t>(PyTuple_GET_SIZE(args)),
                     items.is_none() ? nullptr : items.ptr());
}

// The tuple of rearranged arguments for one call. A keyword call needs one on every call, so
// the tuple is kept for the next call of the same size whenever nobody else took a reference to
// it; kept or in use, it is not tracked by the collector, since only this call sees it. One
// that a caller kept becomes an ordinary tuple.
class argument_tuple {
 public:
  explicit argument_tuple(std::size_t size) : size_(size) {
    PyObject* spare =
        size < state::spare_argument_tuple_sizes ? state::spare_argument_tuples[size] : nullptr;
    if (spare != nullptr) {
      state::spare_argument_tuples[size] = nullptr;
      tuple_ = spare;
    } else {
      tuple_ = python::detail::expect_non_null(PyTuple_New(static_cast<Py_ssize_t>(size)));
      PyObject_GC_UnTrack(tuple_);
    }
  }

  ~argument_tuple() {
    if (Py_REFCNT(tuple_) == 1) {
      // Releasing an argument can run Python code, even this function again: the tuple is put
      // back only once it is empty, and only if no other is there by then.
      for (std::size_t i = 0; i < size_; ++i) {
        PyObject* const item = PyTuple_GET_ITEM(tuple_, i);
        PyTuple_SET_ITEM(tuple_, i, nullptr);
        Py_XDECREF(item);
      }
      if (size_ < state::spare_argument_tuple_sizes && Py_REFCNT(tuple_) == 1 &&
          state::spare_argument_tuples[size_] == nullptr) {
        state::spare_argument_tuples[size_] = tuple_;
        return;
      }
    } else {
      PyObject_GC_Track(tuple_);  // kept by a caller: the collector must see it from now on
    }
    Py_DECREF(tuple_);
  }

  argument_tuple(argument_tuple const&) = delete;
  argument_tuple& operator=(argument_tuple const&) = delete;

  PyObject* get() const noexcept { return tuple_; }
  void set(std::size_t i, PyObject* borrowed) { PyTuple_SET_ITEM(tuple_, i, Py_NewRef(borrowed)); }

 private:
  PyObject* tuple_;
  std::size_t size_;
};

// Fills `arguments` for `f` when keywords were given or defaults are needed: positional
// arguments first, then for each further parameter its keyword argument or its default. False
// when they do not fit f; false with the Python error set when a keyword lookup failed.
bool rearrange(argument_tuple& arguments, function const& f, PyObject* args, PyObject* keywords,
               std::size_t n_keyword, std::size_t max_arity) {
  PyObject* const names = f.arg_names_.ptr();
  std::size_t const n_unnamed = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
  for (std::size_t i = 0; i < n_unnamed; ++i) arguments.set(i, PyTuple_GET_ITEM(args, i));
  std::size_t processed = n_unnamed;
  for (std::size_t p = n_unnamed; p < max_arity; ++p) {
    PyObject* const entry = PyTuple_GET_ITEM(names, p);
    bool const named = PyTuple_Check(entry);
    PyObject* value = nullptr;
    if (n_keyword > 0 && named) {
      value = PyDict_GetItemWithError(keywords, PyTuple_GET_ITEM(entry, 0));
      if (value != nullptr) {
        ++processed;
      } else if (PyErr_Occurred()) {
        return false;  // the lookup itself failed: so does the call
      }
    }
    if (value == nullptr && named && PyTuple_GET_SIZE(entry) == 2) {
      value = PyTuple_GET_ITEM(entry, 1);
    }
    if (value == nullptr) return false;  // no value and no default
    arguments.set(p, value);
  }
  // A keyword left over names no parameter, or one already given by position.
  return processed == n_unnamed + n_keyword;
}

// The call of the chain headed by `head`: the first overload whose arity fits and whose caller
// accepts the arguments answers. A new reference, or null with the Python error set (the
// ArgumentError when no overload accepts them). C++ exceptions of the callers pass through.
PyObject* dispatch(function const& head, PyObject* args, PyObject* keywords) {
  std::size_t const n_unnamed = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
  std::size_t const n_keyword =
      keywords != nullptr ? static_cast<std::size_t>(PyDict_GET_SIZE(keywords)) : 0;
  std::size_t const n_actual = n_unnamed + n_keyword;

  for (function const* f = &head; f != nullptr; f = f->overloads_.get()) {
    std::size_t const min = min_arity(*f);
    std::size_t const max = max_arity(*f);
    if (n_actual + f->keyword_value_count_ < min || n_actual > max) continue;

    // Keywords given, or defaults needed: without a keyword table the function takes no
    // keywords, and an empty one (a raw function's) passes everything on untouched.
    bool const by_name = n_keyword != 0 || n_actual < min;
    if (by_name && f->arg_names_.is_none()) continue;
    PyObject* result;
    if (by_name && PyTuple_GET_SIZE(f->arg_names_.ptr()) != 0) {
      argument_tuple arguments(max);
      if (!rearrange(arguments, *f, args, keywords, n_keyword, max)) {
        if (PyErr_Occurred()) return nullptr;
        continue;
      }
      result = f->fn_(arguments.get(), keywords);
    } else {
      result = f->fn_(args, keywords);
    }
    if (result != nullptr || PyErr_Occurred()) {
      if (state::array_refusal_count != 0) arrays::forget_refusals();
      return result;
    }
  }
  // An array argument that fits some overload after a conversion: the overloads again, with
  // conversions, now that none takes the arguments as they are.
  if (arrays::conversion_pass::wanted()) {
    arrays::conversion_pass const converting(&PyTuple_GET_ITEM(args, 0), n_unnamed, keywords);
    return dispatch(head, args, keywords);
  }
  set_argument_error(head, args, keywords);
  return nullptr;
}

// --- Calls through the vectorcall protocol ----------------------------------------------------
//
// The same dispatch over the argument array: positional arguments first, then the values of
// the keyword arguments, whose names are in the tuple `kwnames` (null without keywords).

// The arguments of a call rearranged for one overload live on the stack up to this many.
constexpr std::size_t stack_arguments = 32;

// Compares a keyword argument's name with a parameter's as the keyword dictionary of the call
// slot would: equal hashes, then equal values (a subclass of str may compare its own way).
// -1 with the Python error set when either raises.
int same_keyword(PyObject* given, PyObject* name) {
  Py_hash_t const given_hash = PyObject_Hash(given);
  if (given_hash == -1) return -1;
  Py_hash_t const name_hash = PyObject_Hash(name);
  if (name_hash == -1) return -1;
  if (given_hash != name_hash) return 0;
  return PyObject_RichCompareBool(given, name, Py_EQ);
}

// Where among the `n_keyword` names of `kwnames` the parameter name `name` (interned) is:
// found by identity, as the names of a call site are interned too, or else by equality for a
// name that is not an interned str (made at run time, or of a subclass of str). -1 when it is
// not there; -2 with the Python error set when a comparison raised.
Py_ssize_t keyword_index(PyObject* kwnames, std::size_t n_keyword, PyObject* name) {
  PyObject* const* const names = &PyTuple_GET_ITEM(kwnames, 0);
  for (std::size_t k = 0; k < n_keyword; ++k) {
    if (names[k] == name) return static_cast<Py_ssize_t>(k);
  }
  for (std::size_t k = 0; k < n_keyword; ++k) {
    PyObject* const given = names[k];
    // Two interned str objects are equal only when they are the same object.
    if (PyUnicode_CheckExact(given) && PyUnicode_CHECK_INTERNED(given)) continue;
    int const same = same_keyword(given, name);
    if (same < 0) return -2;
    if (same != 0) return static_cast<Py_ssize_t>(k);
  }
  return -1;
}

enum class fit { yes, no, error };

// Fills `arguments` (room for `max_arity`) for `f` when keywords were given or defaults are
// needed: positional arguments first, then for each further parameter its keyword argument
// or its default. The references are borrowed: from the call, which holds its arguments, or
// from f's keyword table, which never changes.
fit rearrange(PyObject** arguments, function const& f, PyObject* const* args, std::size_t n_unnamed,
              PyObject* kwnames, std::size_t n_keyword, std::size_t max_arity) {
  PyObject* const names = f.arg_names_.ptr();
  for (std::size_t i = 0; i < n_unnamed; ++i) arguments[i] = args[i];
  std::size_t processed = n_unnamed;
  for (std::size_t p = n_unnamed; p < max_arity; ++p) {
    PyObject* const entry = PyTuple_GET_ITEM(names, p);
    bool const named = PyTuple_Check(entry);
    PyObject* value = nullptr;
    if (n_keyword > 0 && named) {
      Py_ssize_t const k = keyword_index(kwnames, n_keyword, PyTuple_GET_ITEM(entry, 0));
      if (k == -2) return fit::error;
      if (k >= 0) {
        value = args[n_unnamed + static_cast<std::size_t>(k)];
        ++processed;
      }
    }
    if (value == nullptr && named && PyTuple_GET_SIZE(entry) == 2) {
      value = PyTuple_GET_ITEM(entry, 1);
    }
    if (value == nullptr) return fit::no;  // no value and no default
    arguments[p] = value;
  }
  // A keyword left over names no parameter, or one already given by position.
  return processed == n_unnamed + n_keyword ? fit::yes : fit::no;
}

// A raw function's call: its caller takes the positional arguments as a tuple and the keyword
// arguments as a dictionary (null when there are none), as the call slot passes them.
PyObject* call_raw(function const& f, PyObject* const* args, std::size_t n_unnamed,
                   PyObject* kwnames, std::size_t n_keyword) {
  object const positional = adopt(tuple_of_arguments(args, n_unnamed));
  if (n_keyword == 0) return f.fn_(positional.ptr(), nullptr);
  object const keywords = adopt(keyword_dict(args + n_unnamed, kwnames, n_keyword));
  return f.fn_(positional.ptr(), keywords.ptr());
}

// The (name, value) pairs of a call's keyword arguments, for the argument error's notes.
object keyword_items(PyObject* const* values, PyObject* kwnames, std::size_t n_keyword) {
  object items = adopt(PyList_New(static_cast<Py_ssize_t>(n_keyword)));
  for (std::size_t k = 0; k < n_keyword; ++k) {
    PyObject* const pair = PyTuple_Pack(2, PyTuple_GET_ITEM(kwnames, k), values[k]);
    PyList_SET_ITEM(items.ptr(), static_cast<Py_ssize_t>(k), python::detail::expect_non_null(pair));
  }
  return items;
}

// The call of the chain headed by `head`, trying its overloads from `first` on.
PyObject* dispatch(function const& head, function const* first, PyObject* const* args,
                   std::size_t n_unnamed, PyObject* kwnames) {
  std::size_t const n_keyword =
      kwnames != nullptr ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  std::size_t const n_actual = n_unnamed + n_keyword;

  for (function const* f = first; f != nullptr; f = f->overloads_.get()) {
    std::size_t const min = min_arity(*f);
    std::size_t const max = max_arity(*f);
    if (n_actual + f->keyword_value_count_ < min || n_actual > max) continue;

    // Without keywords a raw function's caller is given a tuple of the arguments too: its
    // array form packs one.
    bool const by_name = n_keyword != 0 || n_actual < min;
    if (by_name && f->arg_names_.is_none()) continue;
    PyObject* result;
    if (by_name && PyTuple_GET_SIZE(f->arg_names_.ptr()) == 0) {
      result = call_raw(*f, args, n_unnamed, kwnames, n_keyword);
    } else if (by_name) {
      PyObject* on_stack[stack_arguments];
      std::vector<PyObject*> on_heap;
      PyObject** const arguments =
          max <= stack_arguments ? on_stack : (on_heap.resize(max), on_heap.data());
      fit const fits = rearrange(arguments, *f, args, n_unnamed, kwnames, n_keyword, max);
      if (fits == fit::error) return nullptr;
      if (fits == fit::no) continue;
      result = f->fn_(static_cast<PyObject* const*>(arguments), max);
    } else {
      result = f->fn_(args, n_unnamed);
    }
    if (result != nullptr || PyErr_Occurred()) {
      if (state::array_refusal_count != 0) arrays::forget_refusals();
      return result;
    }
  }
  if (arrays::conversion_pass::wanted()) {
    arrays::conversion_pass const converting(args, n_actual);
    return dispatch(head, &head, args, n_unnamed, kwnames);
  }
  object const items =
      n_keyword != 0 ? keyword_items(args + n_unnamed, kwnames, n_keyword) : object();
  set_argument_error(head, args, n_unnamed, n_keyword != 0 ? items.ptr() : nullptr);
  return nullptr;
}

// The rest of a positional call that the overloads before `f` refused: straight to the
// callers of the overloads that take exactly `n` arguments, then the dispatch. Kept out of the
// vectorcall entry, which stays small for the call that the newest overload answers.
[[gnu::noinline]] PyObject* dispatch_positional(function const& head, function const* f,
                                                PyObject* const* args, std::size_t n) {
  for (; f != nullptr && fixed_arity(*f, n); f = f->overloads_.get()) {
    PyObject* const result = f->fn_(args, n);
    if (result != nullptr || PyErr_Occurred()) {
      if (state::array_refusal_count != 0) arrays::forget_refusals();
      return result;
    }
  }
  return dispatch(head, f, args, n, nullptr);
}

}  // namespace

function::function(py_function const& implementation,
                   python::detail::keyword const* names_and_defaults, unsigned num_keywords)
    : fn_(implementation),
      keyword_value_count_(0),
      min_arity_(kept_arity(fn_.min_arity())),
      max_arity_(kept_arity(fn_.max_arity())),
      vectorcall_(vectorcall_entry(names_and_defaults != nullptr && num_keywords == 0)) {
  PyTypeObject& type = function_type();
  if (!python::detail::is_ready(type) && state::vectorcall_enabled()) {
    type.tp_flags |= Py_TPFLAGS_HAVE_VECTORCALL;
  }
  if (!python::detail::make_ready(type, PyType_Type, nullptr)) throw_error_already_set();
  if (names_and_defaults != nullptr) {
    unsigned const max_arity = fn_.max_arity();
    // Generated code never passes more keywords than parameters; nothing else may either.
    if (num_keywords > max_arity) {
      PyErr_Format(PyExc_ValueError,
                   "Corvane.Python - %u keywords given for a function of at most %u arguments",
                   num_keywords, max_arity);
      throw_error_already_set();
    }
    unsigned const keyword_offset = max_arity - num_keywords;
    Py_ssize_t const table_size = num_keywords != 0 ? static_cast<Py_ssize_t>(max_arity) : 0;
    arg_names_ = adopt(PyTuple_New(table_size));
    if (num_keywords != 0) {
      for (unsigned i = 0; i < keyword_offset; ++i) {
        PyTuple_SET_ITEM(arg_names_.ptr(), i, Py_NewRef(Py_None));
      }
    }
    std::uint64_t noconvert = 0;
    for (unsigned i = 0; i < num_keywords; ++i) {
      python::detail::keyword const& k = names_and_defaults[i];
      if (k.noconvert) noconvert |= noconvert_bit(keyword_offset + i, k.name);
      // Interned, as the names of keyword arguments in calls are: lookups compare pointers.
      object const name = adopt(PyUnicode_InternFromString(k.name));
      PyObject* entry;
      if (k.default_value) {
        entry = PyTuple_Pack(2, name.ptr(), k.default_value.get());
        ++keyword_value_count_;
      } else {
        entry = PyTuple_Pack(1, name.ptr());
      }
      PyTuple_SET_ITEM(arg_names_.ptr(), keyword_offset + i,
                       python::detail::expect_non_null(entry));
    }
    fn_.get()->noconvert_positions(noconvert);
  }
  PyObject_Init(this, &type);
}

function::function(function const& other)
    : fn_(other.fn_),
      overloads_(other.overloads_),
      name_(other.name_),
      namespace_(other.namespace_),
      doc_(other.doc_),
      arg_names_(other.arg_names_),
      keyword_value_count_(other.keyword_value_count_),
      min_arity_(other.min_arity_),
      max_arity_(other.max_arity_),
      vectorcall_(other.vectorcall_) {
  PyObject_Init(this, &function_type());
}

function::~function() = default;  // members release in reverse order, then the caller

PyObject* function::call(PyObject* args, PyObject* keywords) const {
  PyObject* const result = dispatch(*this, args, keywords);
  if (result == nullptr) throw_error_already_set();
  return result;
}

void function::argument_error(PyObject* args, PyObject* keywords) const {
  set_argument_error(*this, args, keywords);
  throw_error_already_set();
}

}  // namespace corvane::python::objects

namespace corvane::python {

object argument_error() {
  PyObject* const error_class =
      state::argument_error_class.get(&objects::make_argument_error_class);
  if (error_class == nullptr) throw_error_already_set();
  return object(python::detail::borrowed_ref(error_class));
}

}  // namespace corvane::python

namespace corvane::python::objects {

object function::signature(bool show_return_type) const {
  return object(short_signature(*this, show_return_type));
}

object function::signatures(bool show_return_type) const {
  object result = adopt(PyList_New(0));
  for (function const* f = this; f != nullptr; f = f->overloads_.get()) {
    if (PyList_Append(result.ptr(), f->signature(show_return_type).ptr()) < 0) {
      throw_error_already_set();
    }
  }
  return result;
}

namespace {

function* new_function(py_function const& f, python::detail::keyword const* names, unsigned count) {
  return new function(f, names, count);
}

}  // namespace

object function_object(py_function const& f) {
  return object(python::detail::new_non_null_ref(new_function(f, nullptr, 0)));
}

object function_object(
    py_function const& f,
    std::pair<python::detail::keyword const*, python::detail::keyword const*> const& keywords) {
  return object(python::detail::new_non_null_ref(
      new_function(f, keywords.first, static_cast<unsigned>(keywords.second - keywords.first))));
}

handle<> function_handle_impl(py_function const& f) {
  return handle<>(static_cast<PyObject*>(new_function(f, nullptr, 0)));
}

}  // namespace corvane::python::objects

namespace corvane::python::detail {

object make_raw_function(objects::py_function f) {
  // An empty but non-null keyword range: the table is the empty tuple.
  keyword const no_keywords;
  return object(new_non_null_ref(objects::new_function(f, &no_keywords, 0)));
}

}  // namespace corvane::python::detail

namespace corvane::python::objects {
namespace {

// Slots. Each one runs its C++ work through `translated`, so nothing is thrown past it.

void function_dealloc(PyObject* self) {
  function* const f = static_cast<function*>(self);
  forget_binding(*f);
  auto& instance_functions = state::instance_functions();
  if (!instance_functions.empty()) instance_functions.erase(f);
  auto& error_signatures = state::argument_error_signatures();
  if (!error_signatures.empty()) error_signatures.erase(f);
  delete f;
}

PyObject* function_call(PyObject* self, PyObject* args, PyObject* keywords) {
  return python::detail::translated<PyObject*>(
      nullptr, [&] { return dispatch(*static_cast<function*>(self), args, keywords); });
}

}  // namespace

PyObject* tuple_of_arguments(PyObject* const* args, std::size_t count) {
  PyObject* const tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
  if (tuple == nullptr) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), Py_NewRef(args[i]));
  }
  return tuple;
}

PyObject* keyword_dict(PyObject* const* values, PyObject* kwnames, std::size_t n_keyword) {
  PyObject* const dict = PyDict_New();
  if (dict == nullptr) return nullptr;
  for (std::size_t k = 0; k < n_keyword; ++k) {
    if (PyDict_SetItem(dict, PyTuple_GET_ITEM(kwnames, k), values[k]) < 0) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  return dict;
}

// The vectorcall entry: positional arguments without a tuple, keywords as names and values,
// and, for `obj.method(...)`, the instance first without a bound method.
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf,
                              PyObject* kwnames) {
  function const& head = *static_cast<function*>(self);
  std::size_t const n = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
  return python::detail::translated<PyObject*>(nullptr, [&]() -> PyObject* {
    // The common call, positional arguments only and as many as an overload takes, goes
    // straight to its caller, overload after overload while they take exactly that many; the
    // dispatch goes on from the first that does not.
    if (kwnames == nullptr && fixed_arity(head, n)) {
      PyObject* const result = head.fn_(args, n);
      if (result != nullptr || PyErr_Occurred()) return result;
      return dispatch_positional(head, head.overloads_.get(), args, n);
    }
    return dispatch(head, &head, args, n, kwnames);
  });
}

namespace {

PyObject* function_descr_get(PyObject* self, PyObject* instance, PyObject*) {
  if (instance == nullptr || instance == Py_None) return Py_NewRef(self);
  return PyMethod_New(self, instance);
}

PyObject* make_unnamed_function_name() {
  return PyUnicode_InternFromString("<unnamed Corvane.Python function>");
}

PyObject* function_get_name(PyObject* self, void*) {
  return Py_XNewRef(name_or_placeholder(*static_cast<function*>(self)));
}

// A method's module is its class's: the namespace a method was bound in is the class.
PyObject* function_get_module(PyObject* self, void*) {
  return python::detail::translated<PyObject*>(nullptr, [&]() -> PyObject* {
    object const module = function_module(*static_cast<function*>(self));
    if (module.is_none()) {
      PyErr_SetString(PyExc_AttributeError, "Corvane.Python function __module__ unknown.");
      return nullptr;
    }
    return Py_NewRef(module.ptr());
  });
}

PyObject* function_get_class(PyObject*, void*) {
  return Py_NewRef(reinterpret_cast<PyObject*>(&PyCFunction_Type));
}

PyObject* function_get_doc(PyObject* self, void*) {
  return python::detail::translated<PyObject*>(
      nullptr, [&] { return Py_NewRef(function_doc(*static_cast<function*>(self)).ptr()); });
}

int function_set_doc(PyObject* self, PyObject* value, void*) {
  return python::detail::translated(-1, [&] {
    static_cast<function*>(self)->doc(value ? object(python::detail::borrowed_ref(value))
                                            : object());
    return 0;
  });
}

// The introspection attributes, computed on each read: they are for tools, not call paths.
template <api::object (*Read)(function const&)>
PyObject* function_get(PyObject* self, void*) {
  return python::detail::translated<PyObject*>(
      nullptr, [&] { return Py_NewRef(Read(*static_cast<function*>(self)).ptr()); });
}

PyObject* function_repr_slot(PyObject* self) { return function_get<function_repr>(self, nullptr); }

PyObject* function_reduce_method(PyObject* self, PyObject*) {
  return function_get<function_reduce>(self, nullptr);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce_method, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__name__", function_get_name, nullptr, nullptr, nullptr},
    {"func_name", function_get_name, nullptr, nullptr, nullptr},
    {"__module__", function_get_module, nullptr, nullptr, nullptr},
    {"func_module", function_get_module, nullptr, nullptr, nullptr},
    {"__class__", function_get_class, nullptr, nullptr, nullptr},
    {"__doc__", function_get_doc, function_set_doc, nullptr, nullptr},
    {"func_doc", function_get_doc, function_set_doc, nullptr, nullptr},
    {"__qualname__", function_get<function_qualname>, nullptr, nullptr, nullptr},
    {"__signature__", function_get<function_signature>, nullptr, nullptr, nullptr},
    {"__overloads__", function_get<function_overloads>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

static_assert(sizeof(function) == 80, "function objects are 80 bytes");

// Where a function object keeps its vectorcall entry. function is not a standard-layout class
// (its members are classes of their own), but it has no virtual base, so the offset is fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr Py_ssize_t vectorcall_offset = offsetof(function, vectorcall_);
#pragma GCC diagnostic pop

PyTypeObject function_type_object = {
    .ob_base = python::detail::unready_type_header(),  // type, when made ready
    .tp_name = "Corvane.Python.function",
    .tp_basicsize = sizeof(function),
    .tp_itemsize = 0,
    .tp_dealloc = function_dealloc,
    .tp_vectorcall_offset = vectorcall_offset,
    .tp_repr = function_repr_slot,
    .tp_call = function_call,
    // Py_TPFLAGS_HAVE_VECTORCALL is added when the type is made ready, unless every call is to
    // go through tp_call.
    .tp_flags = Py_TPFLAGS_METHOD_DESCRIPTOR,
    .tp_methods = function_methods,
    .tp_getset = function_getset,
    .tp_descr_get = function_descr_get,
};

}  // namespace

PyTypeObject& function_type() { return function_type_object; }

PyObject* name_or_placeholder(function const& f) {
  if (!f.name().is_none()) return f.name().ptr();
  return state::unnamed_function_name.get(&make_unnamed_function_name);
}

}  // namespace corvane::python::objects
