// What array parameters say about themselves: the type text of signatures
// ("ndarray[float64, ndim=1, C]"), and the notes on refused arguments that the ArgumentError of
// a call appends, one line per refused array argument. Notes are plain data, kept without
// allocation; their text is made only for the error.
#include "../core/process_state.hpp"
#include "array_internal.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace corvane::python::arrays {

namespace {

// Written like a Python tuple: one dimension gives "(5,)" and none gives "()".
std::string shape_text(int ndim, Py_ssize_t const* shape) {
  std::string text = "(";
  for (int i = 0; i < ndim; ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(shape[i]);
  }
  if (ndim == 1) text += ',';
  return text + ')';
}

std::string order_text(refusal_facts const& facts) {
  // Elements of no known dtype have no size to test the strides against. The empty text makes
  // refusal_sentence leave the order out.
  if (facts.given_type.itemsize() == 0) return "";
  Py_ssize_t const itemsize = static_cast<Py_ssize_t>(facts.given_type.itemsize());
  bool const c = is_c_order(facts.ndim, facts.shape, facts.strides, itemsize);
  bool const f = is_f_order(facts.ndim, facts.shape, facts.strides, itemsize);
  if (c && f) return "C and F order";
  if (c) return "C order";
  if (f) return "F order";
  return "not contiguous";
}

// The dtype and order texts blame noconvert because fits names those reasons before the conversion
// mode is considered. acquire and may_copy replace them when something else stands in the way.
char const* reason_text(refusal_reason reason) {
  switch (reason) {
    case refusal_reason::not_an_array:
      return "it exports neither a buffer nor __dlpack__";
    case refusal_reason::unsupported_format:
      return "its elements are of no array dtype";
    case refusal_reason::not_cpu:
      return "its memory is not on the CPU";
    case refusal_reason::ndim:
      return "the number of dimensions differs";
    case refusal_reason::shape:
      return "the shape differs";
    case refusal_reason::dtype_no_convert:
      return "the dtype differs, and conversion is off (noconvert)";
    case refusal_reason::order_no_convert:
      return "the memory order differs, and conversion is off (noconvert)";
    case refusal_reason::no_numpy:
      return "a conversion needs numpy, which cannot be imported";
    case refusal_reason::conversion_failed:
      return "numpy could not convert it";
    case refusal_reason::writable_copy:
      return "a writable parameter is never given a copy, whose changes would not reach the "
             "argument";
    case refusal_reason::read_only:
      return "the memory is read-only, and the parameter writes";
    case refusal_reason::strides:
      return "its strides do not fit the parameter, which views the memory without a copy";
    case refusal_reason::deferred:
      return "it would be converted when no overload takes it as it is";
  }
  return "it does not fit";
}

}  // namespace

// The text is made once and kept under the address of the requirements and the target.
// Requirements must therefore keep their address and contents, and the returned pointer is good as
// long as the entry stays.
char const* type_text(requirements const& required, framework target) {
  auto& texts = state::array_type_texts();
  auto const key = std::make_pair(static_cast<void const*>(&required), static_cast<int>(target));
  auto found = texts.find(key);
  if (found != texts.end()) return found->second.c_str();
  std::string text = "ndarray";
  std::string inner;
  auto add = [&inner](std::string const& part) {
    if (!inner.empty()) inner += ", ";
    inner += part;
  };
  if (required.type.is_valid()) add(required.type.name());
  if (required.shape != nullptr) {
    std::string shape = "shape=(";
    for (int i = 0; i < required.ndim; ++i) {
      if (i != 0) shape += ", ";
      shape += required.shape[i] < 0 ? std::string("*") : std::to_string(required.shape[i]);
    }
    if (required.ndim == 1) shape += ',';
    shape += ')';
    // For float64, extent 3, vector_axis 0 and C order the text comes to "ndarray[float64,
    // shape=(3,) or (3, 1), C]". An extent left open is shown as "*".
    if (required.ndim == 1 && required.vector_axis >= 0) {
      std::string const extent =
          required.shape[0] < 0 ? std::string("*") : std::to_string(required.shape[0]);
      shape += required.vector_axis == 0 ? " or (" + extent + ", 1)" : " or (1, " + extent + ")";
    }
    add(shape);
  } else if (required.ndim >= 0) {
    add("ndim=" + std::to_string(required.ndim));
  }
  if (required.layout == order::c) add("C");
  if (required.layout == order::f) add("F");
  if (required.layout == order::contiguous) add("contiguous");
  if (required.writable) add("writable");
  if (!inner.empty()) text += '[' + inner + ']';
  if (target == framework::numpy) text = "numpy." + text;
  return texts.emplace(key, std::move(text)).first->second.c_str();
}

// Once the table is full further refusals are dropped, so the earliest are kept. The source is
// held without a reference and serves for identity comparison only. The requirements are kept by
// address and must outlive the note.
void note_refusal(PyObject* source, requirements const& required,
                  refusal_facts const& facts) noexcept {
  if (state::array_refusal_count == state::array_refusal_capacity) return;
  refusal_note& note = state::array_refusals[state::array_refusal_count++];
  note.thread = PyThreadState_Get();
  note.source = source;
  note.required = &required;
  note.facts = facts;
  // The copied facts still point at the caller's shape, strides and format, which may vanish with
  // the record. They are turned to the note's own storage, and the contents follow.
  note.facts.format = nullptr;
  note.facts.shape = note.shape;
  note.facts.strides = note.strides;
  if (facts.ndim > noted_dimensions) {
    note.facts.ndim = -1;  // too many to tell
  } else if (facts.ndim > 0) {
    std::memcpy(note.shape, facts.shape, sizeof(Py_ssize_t) * facts.ndim);
    std::memcpy(note.strides, facts.strides, sizeof(Py_ssize_t) * facts.ndim);
  }
  if (facts.format != nullptr) {
    std::strncpy(note.format, facts.format, sizeof(note.format) - 1);
    // strncpy adds no terminator when the format fills the space, so a long format is cut and
    // ended here.
    note.format[sizeof(note.format) - 1] = '\0';
    note.facts.format = note.format;
  }
}

// A float32 vector of 3 given for float64 reads "required ndarray[float64, ndim=1]; given float32,
// shape (3,), C and F order, writable: " and then the reason.
std::string refusal_sentence(requirements const& required, refusal_facts const& facts) {
  std::string text = "required ";
  text += type_text(required, framework::none);
  text += "; given ";
  if (facts.ndim < 0) {
    text += facts.reason == refusal_reason::not_cpu
                ? "a DLPack tensor on device type " + std::to_string(facts.device)
                : std::string("no array");
  } else {
    if (facts.format != nullptr) {
      text += "elements of format '";
      text += facts.format;
      text += "'";
    } else {
      text += facts.given_type.name();
    }
    text += ", shape ";
    text += shape_text(facts.ndim, facts.shape);
    std::string const order = order_text(facts);
    if (!order.empty()) text += ", " + order;
    text += facts.readonly ? ", read-only" : ", writable";
  }
  text += ": ";
  text += reason_text(facts.reason);
  return text;
}

namespace {

// Appends the lines of the notes on `argument`, named `name` ("1", "x").
void append_notes_on(std::string& message, PyObject* argument, std::string const& name) {
  std::size_t const count = state::array_refusal_count;
  PyThreadState* const thread = PyThreadState_Get();
  for (std::size_t k = 0; k < count; ++k) {
    refusal_note const& note = state::array_refusals[k];
    if (note.thread != thread || note.source != argument) continue;
    // The same refusal from several overloads is said once.
    bool repeated = false;
    // Repetition is judged by the address of the requirements, and the first note on them is the
    // one printed. Parameters with separate requirements get a line each, even if their texts
    // agree.
    for (std::size_t j = 0; j < k; ++j) {
      refusal_note const& earlier = state::array_refusals[j];
      if (earlier.thread == thread && earlier.source == note.source &&
          earlier.required == note.required) {
        repeated = true;
      }
    }
    if (repeated) continue;
    message += "\nArgument ";
    message += name;
    message += ": ";
    message += refusal_sentence(*note.required, note.facts);
  }
}

}  // namespace

// Positional arguments are numbered from 1, and keyword_items is a list of name and value pairs,
// or null. The calling thread's notes are used up by this call.
void append_refusals(std::string& message, PyObject* const* args, std::size_t n,
                     PyObject* keyword_items) {
  for (std::size_t i = 0; i < n; ++i) append_notes_on(message, args[i], std::to_string(i + 1));
  if (keyword_items != nullptr) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keyword_items); ++i) {
      PyObject* const item = PyList_GET_ITEM(keyword_items, i);
      char const* const name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(item, 0));
      // A name that has no UTF-8 form is skipped with its error cleared, so that building one
      // error message does not leave another error pending.
      if (name == nullptr) {
        PyErr_Clear();
        continue;
      }
      append_notes_on(message, PyTuple_GET_ITEM(item, 1), name);
    }
  }
  forget_refusals();
}

// Removes the calling thread's notes by moving those of other threads down over them in their old
// order.
void forget_refusals() noexcept {
  PyThreadState* const thread = PyThreadState_Get();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < state::array_refusal_count; ++k) {
    if (state::array_refusals[k].thread != thread) {
      state::array_refusals[kept++] = state::array_refusals[k];
    }
  }
  for (std::size_t k = 0; k < kept; ++k) {
    // A note moved from slot 2 to slot 0 would still point at the arrays of slot 2, which a later
    // note may overwrite.
    refusal_note& note = state::array_refusals[k];  // its facts point into itself
    note.facts.shape = note.shape;
    note.facts.strides = note.strides;
    if (note.facts.format != nullptr) note.facts.format = note.format;
  }
  state::array_refusal_count = kept;
  state::array_conversion.deferred = false;
}

// True when a refusal on record was one that a conversion could lift. The notes of the first try
// are dropped then, so that an error after the second try reports only the second.
bool conversion_pass::wanted() noexcept {
  if (state::array_refusal_count == 0 || !state::array_conversion.deferred) return false;
  forget_refusals();
  return true;
}

// The previous state is saved first, because a call made during this pass may start a pass of its
// own. The arguments are kept without references, so they must stay alive as long as the pass
// does.
conversion_pass::conversion_pass(PyObject* const* arguments, std::size_t n) noexcept
    : outer_(state::array_conversion) {
  state::array_conversion_state& conversions = state::array_conversion;
  conversions.pass = true;
  conversions.deferred = false;
  conversions.count = 0;
  for (std::size_t i = 0; i < n; ++i) keep(arguments[i]);
}

conversion_pass::conversion_pass(PyObject* const* arguments, std::size_t n,
                                 PyObject* keywords) noexcept
    : conversion_pass(arguments, n) {
  if (keywords == nullptr) return;
  Py_ssize_t position = 0;
  PyObject* key;
  PyObject* value;
  while (PyDict_Next(keywords, &position, &key, &value)) keep(value);
}

void conversion_pass::keep(PyObject* argument) noexcept {
  state::array_conversion_state& conversions = state::array_conversion;
  // The count goes on rising when there is no more room. A count equal to the capacity means that
  // all were kept, and one above it makes is_converted_argument accept any object.
  if (conversions.count < state::array_conversion_argument_capacity) {
    conversions.arguments[conversions.count] = argument;
  }
  ++conversions.count;  // past the capacity: every argument may be converted
}

// Puts back the enclosing pass with its argument list, or the state of no pass. The deferred flag
// is cleared separately, since the saved state may carry it from before this pass.
conversion_pass::~conversion_pass() {
  state::array_conversion = outer_;
  state::array_conversion.deferred = false;
}

}  // namespace corvane::python::arrays
