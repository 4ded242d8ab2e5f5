// The call fuzzer: a libFuzzer target that calls the callables of the fuzzed test modules
// (tests/fuzz/modules.txt) in an embedded interpreter, with positional and keyword arguments
// built from the input bytes, and aborts on every call that breaks the interpreter's rules:
//   - a result with a Python error still set, or null with none set;
//   - SystemError, which is how the interpreter reports such a call further down;
//   - a changed count of the references to an object made for the call from outside the
//     call's own objects, once the call, its result and its error are gone (a leaked or a
//     stolen reference; see call_objects);
// and, through the sanitizers the library and the modules are built with, every memory error
// and undefined behaviour. fuzz_support.py holds the Python side: the discovery of the
// callables (functions, classes, the library's functions in their dictionaries, properties,
// the interpreter's protocols), the hostile objects (numbers and text whose special methods
// misbehave, instances of the fuzzed classes constructed, uninitialised or of a Python subclass
// with misbehaving overrides, objects whose conversion hooks misbehave or change the container
// they are an element of) and the description of a call.
//
// The input:
//   [name '\n']  the qualified name of the callable ("module.function", "module.Class.attr");
//                when the first 96 bytes hold no newline, the first byte chooses it by index,
//                and a name that is none of them chooses by its hash
//   flags        bits 0-1: 0 the library function's call slot (PyObject_Call for other
//                callables) with null keywords when there are none, 1 the same with a
//                dictionary always, 2 f(*args, **kwargs) from Python, 3 a dict subclass;
//                bit 2: hostile methods that re-enter call the same callable again;
//                bit 3: modes 0, 1 and 3 call through the vectorcall protocol instead, with
//                the arguments in an array (a spare slot in front of it, as
//                PY_VECTORCALL_ARGUMENTS_OFFSET allows) and the keyword names in a tuple:
//                the library function's own entry (its call slot when it has none), or
//                PyObject_Vectorcall for other callables
//   n            positional arguments (n % 13), each a value
//   k            keyword entries (k % 7), each a key and a value
// A value is a tag byte (tag % value_kinds, see make_value) and what that tag reads; a key is
// a kind byte (see make_key), a name byte and what the kind reads. Reading past the end gives
// zeros, so every input is a call. tests/fuzz/make_corpus.py writes the seed corpus in this
// format.
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#ifndef CORVANE_FUZZ_SUPPORT_DIR
#error "CORVANE_FUZZ_SUPPORT_DIR: the directory of fuzz_support.py"
#endif
#ifndef CORVANE_FUZZ_MODULE_DIR
#error "CORVANE_FUZZ_MODULE_DIR: the directory of the fuzzed extension modules"
#endif
#ifndef CORVANE_FUZZ_MODULE_LIST
#error "CORVANE_FUZZ_MODULE_LIST: the list of fuzzed modules"
#endif

// Leaks are not checked: the interpreter keeps much of what it allocates for the life of the
// process. Leaked references to the objects of a call are (see the reference counts above).
extern "C" char const* __asan_default_options() {
  return "detect_leaks=0:allocator_may_return_null=1:abort_on_error=1";
}
extern "C" char const* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

// --- reading the input ----------------------------------------------------------------------

class input {
 public:
  input(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return value;
  }
  void skip(std::size_t n) { position_ = n < size_ - position_ ? position_ + n : size_; }
  std::uint8_t const* rest() const { return data_ + position_; }
  std::size_t left() const { return size_ - position_; }

 private:
  std::uint8_t const* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// --- what initialisation finds --------------------------------------------------------------

struct callable {
  std::string name;
  PyObject* object;         // owned, as every PyObject* of the driver is
  PyObject* names;          // tuple of its parameter names, from its docstring
  bool names_its_keywords;  // a call that succeeds had only keywords that name parameters
  int owner;                // the index of its class in fuzz_support.CLASSES, or -1
};

struct driver {
  PyObject* support;       // fuzz_support
  PyObject* support_dict;  // its namespace, for armed and current
  std::vector<callable> callables;
  PyObject* all_names;
  PyTypeObject* function_type;  // Corvane.Python.function
  PyObject* hostile;
  PyObject* hostile_key;
  PyObject* aim;
  PyObject* star;
  PyObject* describe;
  PyObject* indexable;
  PyObject* colour;
  PyObject* plain_key;
  PyObject* dict_subclass;
  PyObject* instance;
  PyObject* hooks;
  PyObject* contain;
  PyObject* collect;  // gc.collect
  PyObject* armed_key;
  PyObject* current_key;
  PyObject* depth_key;
  bool trace;
};

driver* state = nullptr;

[[noreturn]] void fail_setup(char const* what) {
  std::fprintf(stderr, "call fuzzer: %s\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  std::abort();
}

PyObject* attribute(PyObject* object, char const* name) {
  PyObject* value = PyObject_GetAttrString(object, name);
  if (value == nullptr) fail_setup(name);
  return value;
}

std::string text_of(PyObject* str) {
  Py_ssize_t size = 0;
  char const* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return "<text without UTF-8>";
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// The nested calls of re-entering hostile methods: PyObject_Call with any dictionary.
PyObject* raw_call(PyObject*, PyObject* args) {
  PyObject *f, *positional, *keywords;
  if (!PyArg_UnpackTuple(args, "call", 3, 3, &f, &positional, &keywords)) return nullptr;
  if (!PyTuple_Check(positional) || !PyDict_Check(keywords)) {
    PyErr_SetString(PyExc_TypeError, "call(f, tuple, dict)");
    return nullptr;
  }
  return PyObject_Call(f, positional, keywords);
}

PyMethodDef driver_methods[] = {
    {"call", raw_call, METH_VARARGS, "PyObject_Call(f, args, kwargs)"},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef driver_module = {PyModuleDef_HEAD_INIT,
                             "_corvane_fuzz",
                             nullptr,
                             -1,
                             driver_methods,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};
PyObject* init_driver_module() { return PyModule_Create(&driver_module); }

// --- the objects of one call ----------------------------------------------------------------

// Owns everything made for a call, and remembers the objects made fresh for it (those with no
// other owner), whose reference counts must be back where they were once the call is over.
// What counts is the references from outside the call's own objects: a call may store one of
// its arguments in another (an attribute set, an item appended, a dictionary updated) or drop
// it from one (an item deleted, a container cleared by an element's hook), which changes the
// count but is no leak. The call's own objects are the fresh ones and what only they refer to,
// followed through the collector's traversal of each. Everything else counts as outside,
// garbage too: building a call must leave none that refers to a fresh object, or the
// collection that frees it during the call (a hook's, or the interpreter's own, which comes
// when the allocations of all the inputs before call for it) would read as a stolen reference.
class call_objects {
 public:
  call_objects() = default;
  call_objects(call_objects const&) = delete;
  call_objects& operator=(call_objects const&) = delete;
  ~call_objects() {
    for (PyObject* dictionary : dictionaries_) PyDict_Clear(dictionary);  // aimed keys' cycles
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) Py_DECREF(*it);
  }

  // Takes a new reference; null (a failed construction) clears the error and gives null.
  // `fresh` counts it as made for the call even though others refer to it already (a
  // container its elements refer to).
  PyObject* keep(PyObject* made, bool fresh = false) {
    if (made == nullptr) {
      PyErr_Clear();
      return nullptr;
    }
    owned_.push_back(made);
    if (fresh || Py_REFCNT(made) == 1) fresh_.push_back(made);
    return made;
  }
  // Gives up the reference keep() took: `made` now belongs to the objects that refer to it
  // (the container it is an element of), and dies with them, during the call if they drop it.
  void disown(PyObject* made) {
    auto owned = std::find(owned_.rbegin(), owned_.rend(), made);
    if (owned == owned_.rend()) return;
    owned_.erase(std::next(owned).base());
    auto fresh = std::find(fresh_.begin(), fresh_.end(), made);
    if (fresh != fresh_.end()) fresh_.erase(fresh);
    Py_DECREF(made);
  }
  void clear_at_end(PyObject* dictionary) { dictionaries_.push_back(dictionary); }

  void record_counts() { counts_ = outside_counts(); }
  // The first fresh object whose count from outside differs from the recorded one, or -1.
  long changed_count() const {
    std::vector<Py_ssize_t> const now = outside_counts();
    for (std::size_t i = 0; i < fresh_.size(); ++i) {
      if (now[i] != counts_[i]) return static_cast<long>(i);
    }
    return -1;
  }
  PyObject* fresh(long i) const { return fresh_[static_cast<std::size_t>(i)]; }
  Py_ssize_t recorded(long i) const { return counts_[static_cast<std::size_t>(i)]; }
  Py_ssize_t outside(long i) const { return outside_counts()[static_cast<std::size_t>(i)]; }

 private:
  // For each fresh object, its reference count less the references the call's own objects
  // hold to it. The type attribute cache keeps the name of each lookup on a type, text made
  // for the call among them (an attribute set or read): it is emptied before counting.
  std::vector<Py_ssize_t> outside_counts() const {
    PyType_ClearCache();
    std::unordered_map<PyObject*, Py_ssize_t> inside;  // referent: references from `own`
    std::unordered_set<PyObject*> own(fresh_.begin(), fresh_.end());
    std::vector<PyObject*> pending(fresh_.begin(), fresh_.end());
    while (!pending.empty()) {
      for (PyObject* o : pending) {
        if (PyObject_IS_GC(o) && Py_TYPE(o)->tp_traverse != nullptr) {
          Py_TYPE(o)->tp_traverse(o, &count_reference, &inside);
          if (PyDict_Check(o)) count_unvisited_keys(o, inside);
        }
      }
      pending.clear();
      for (auto const& [referent, references] : inside) {
        if (references == Py_REFCNT(referent) && own.insert(referent).second) {
          pending.push_back(referent);
        }
      }
    }
    std::vector<Py_ssize_t> counts;
    for (PyObject* o : fresh_) {
      auto const found = inside.find(o);
      counts.push_back(Py_REFCNT(o) - (found != inside.end() ? found->second : 0));
    }
    return counts;
  }
  // A dictionary whose keys are all exact str (an instance's attributes, say) visits its values
  // only, text making no cycle: its keys are counted here, unless its traversal visited them
  // (one that has had keys of other types does). A key is visited if it is visited more often
  // than it is a value.
  static void count_unvisited_keys(PyObject* dictionary,
                                   std::unordered_map<PyObject*, Py_ssize_t>& inside) {
    Py_ssize_t position = 0;
    PyObject *key, *value, *probe = nullptr;
    while (PyDict_Next(dictionary, &position, &key, &value)) {
      if (!PyUnicode_CheckExact(key)) return;
      if (probe == nullptr) probe = key;
    }
    if (probe == nullptr) return;
    std::unordered_map<PyObject*, Py_ssize_t> visited;
    Py_TYPE(dictionary)->tp_traverse(dictionary, &count_reference, &visited);
    Py_ssize_t as_value = 0;
    position = 0;
    while (PyDict_Next(dictionary, &position, &key, &value)) as_value += value == probe;
    if (visited[probe] > as_value) return;
    position = 0;
    while (PyDict_Next(dictionary, &position, &key, &value)) ++inside[key];
  }
  static int count_reference(PyObject* referent, void* inside) {
    if (referent != nullptr) {
      ++(*static_cast<std::unordered_map<PyObject*, Py_ssize_t>*>(inside))[referent];
    }
    return 0;
  }

  std::vector<PyObject*> owned_;
  std::vector<PyObject*> fresh_;
  std::vector<Py_ssize_t> counts_;
  std::vector<PyObject*> dictionaries_;
};

// --- values ----------------------------------------------------------------------------------

// Bit widths around which integers are made: every integer type's limits, and beyond.
constexpr int limit_bits[] = {0, 7, 8, 15, 16, 31, 32, 53, 63, 64, 65, 127, 128, 1000};
constexpr std::size_t limit_count = sizeof(limit_bits) / sizeof(limit_bits[0]);

// An int of the given bit width: +-2**bits + delta.
PyObject* int_at_limit(input& in) {
  std::uint8_t const choice = in.byte();
  int const bits = limit_bits[choice % limit_count];
  bool const negative = (choice / limit_count) & 1;
  long const delta = static_cast<long>(in.byte() % 9) - 4;
  PyObject* one = PyLong_FromLong(negative ? -1 : 1);
  PyObject* shift = PyLong_FromLong(bits);
  PyObject* power = PyNumber_Lshift(one, shift);
  Py_DECREF(one);
  Py_DECREF(shift);
  if (power == nullptr) return nullptr;
  PyObject* offset = PyLong_FromLong(delta);
  PyObject* value = PyNumber_Add(power, offset);
  Py_DECREF(power);
  Py_DECREF(offset);
  return value;
}

// An int of up to 39 bytes, any sign.
PyObject* int_from_bytes(input& in) {
  std::uint8_t const head = in.byte();
  std::size_t const n = head % 40;
  std::string digits = (head & 0x80) ? "-0" : "0";
  static char const hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t const b = in.byte();
    digits += hex[b >> 4];
    digits += hex[b & 15];
  }
  return PyLong_FromString(digits.c_str(), nullptr, 16);
}

PyObject* small_int(input& in) { return PyLong_FromLong(static_cast<std::int8_t>(in.byte())); }

PyObject* some_int(input& in) {
  switch (in.byte() % 3) {
    case 0:
      return small_int(in);
    case 1:
      return int_at_limit(in);
    default:
      return int_from_bytes(in);
  }
}

double special_double(std::uint8_t choice) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double const table[] = {
      0.0,
      -0.0,
      std::nan(""),
      -std::nan(""),
      inf,
      -inf,
      1.5,
      -2.5,
      0.1,
      static_cast<double>(std::numeric_limits<float>::max()),
      std::nextafter(static_cast<double>(std::numeric_limits<float>::max()), inf),
      3.4028235677973366e38,  // rounds to inf as a float
      static_cast<double>(std::numeric_limits<float>::min()),
      static_cast<double>(std::numeric_limits<float>::denorm_min()),
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(),
      9007199254740993.0,
      16777217.0,
      9223372036854775808.0,
      18446744073709551616.0,
      -9223372036854775808.0,
      1e308,
      -1e-320,
  };
  return table[choice % (sizeof(table) / sizeof(table[0]))];
}

double some_double(input& in) {
  std::uint8_t const choice = in.byte();
  if (choice & 1) return special_double(choice >> 1);
  std::uint64_t const bits = in.u64();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Up to 32 code points: ASCII, control characters and NUL, Latin-1, the rest of the BMP, lone
// surrogates, astral ones.
PyObject* some_text(input& in) {
  std::size_t const n = in.byte() % 33;
  std::vector<Py_UCS4> points;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t const kind = in.byte();
    Py_UCS4 point;
    switch (kind % 8) {
      case 0:
      case 1:
      case 2:
        point = 0x20 + in.byte() % 95;
        break;
      case 3:
        point = in.byte() % 32;
        break;
      case 4:
        point = 0x80 + in.byte() % 128;
        break;
      case 5:
        point = in.u16();
        break;
      case 6:
        point = 0xD800 + in.u16() % 0x800;
        break;
      default:
        point = 0x10000 + (in.u16() | (in.byte() << 16)) % 0x100000;
        break;
    }
    points.push_back(point);
  }
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, points.data(),
                                   static_cast<Py_ssize_t>(points.size()));
}

std::string some_bytes(input& in) {
  std::size_t const n = in.byte() % 33;
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(in.byte());
  return bytes;
}

PyObject* call_support(PyObject* factory, PyObject* args) {
  if (args == nullptr) return nullptr;
  PyObject* made = PyObject_CallObject(factory, args);
  Py_DECREF(args);
  return made;
}

// hostile(base, value, how, meta)
PyObject* make_hostile(PyObject* base, PyObject* value, input& in) {
  if (value == nullptr) return nullptr;
  unsigned const how = in.u16();
  int const meta = in.byte() & 1;
  return call_support(state->hostile,
                      Py_BuildValue("(OOIO)", base, value, how, meta ? Py_True : Py_False));
}

PyObject* bytes_object(std::string const& bytes) {
  return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

constexpr unsigned value_kinds = 26;

// What a container made by fuzz_support.contain holds: its items, or its keys and values.
std::unordered_set<PyObject*> elements_of(PyObject* container) {
  std::unordered_set<PyObject*> held;
  if (container == nullptr) return held;
  if (PyList_Check(container)) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(container); ++i) {
      held.insert(PyList_GET_ITEM(container, i));
    }
  } else if (PyDict_Check(container)) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(container, &position, &key, &value)) {
      held.insert(key);
      held.insert(value);
    }
  } else if (PyAnySet_Check(container)) {
    PyObject* iterator = PyObject_GetIter(container);
    if (iterator == nullptr) fail_setup("iterating a set");
    while (PyObject* item = PyIter_Next(iterator)) {
      held.insert(item);  // the set keeps it
      Py_DECREF(item);
    }
    Py_DECREF(iterator);
    if (PyErr_Occurred()) fail_setup("iterating a set");
  }
  return held;
}

// The callable of the call being built: instances are mostly of its own class.
callable const* building_for = nullptr;

// A value for an argument or a key, owned by `objects`; null when it could not be made.
// `contained`: it is to be an element of a container that its elements change (case 25), and
// the items of tuples, lists and hooks objects within belong to those alone, so that they die
// when dropped.
PyObject* make_value(input& in, call_objects& objects, int depth, bool contained = false) {
  std::uint8_t const tag = in.byte();
  PyObject* made = nullptr;
  switch (tag % value_kinds) {
    case 0:
      made = Py_NewRef(Py_None);
      break;
    case 1:
      made = PyBool_FromLong(in.byte() & 1);
      break;
    case 2:
      made = small_int(in);
      break;
    case 3:
      made = int_at_limit(in);
      break;
    case 4:
      made = int_from_bytes(in);
      break;
    case 5:
      made = PyFloat_FromDouble(special_double(in.byte()));
      break;
    case 6:
      made = PyFloat_FromDouble(some_double(in));
      break;
    case 7: {
      double const real = some_double(in);
      made = PyComplex_FromDoubles(real, some_double(in));
      break;
    }
    case 8:
      made = some_text(in);
      break;
    case 9:
      made = bytes_object(some_bytes(in));
      break;
    case 10: {
      std::string const bytes = some_bytes(in);
      made = PyByteArray_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
      break;
    }
    case 11: {
      PyObject* value = objects.keep(some_int(in));
      made = make_hostile(reinterpret_cast<PyObject*>(&PyLong_Type), value, in);
      break;
    }
    case 12: {
      PyObject* value = objects.keep(PyFloat_FromDouble(some_double(in)));
      made = make_hostile(reinterpret_cast<PyObject*>(&PyFloat_Type), value, in);
      break;
    }
    case 13: {
      PyObject* value = objects.keep(some_text(in));
      made = make_hostile(reinterpret_cast<PyObject*>(&PyUnicode_Type), value, in);
      break;
    }
    case 14: {
      PyObject* value = objects.keep(bytes_object(some_bytes(in)));
      made = make_hostile(reinterpret_cast<PyObject*>(&PyBytes_Type), value, in);
      break;
    }
    case 15: {
      double const real = some_double(in);
      PyObject* value = objects.keep(PyComplex_FromDoubles(real, some_double(in)));
      made = make_hostile(reinterpret_cast<PyObject*>(&PyComplex_Type), value, in);
      break;
    }
    case 16:
    case 17: {
      std::size_t const n = depth < 2 ? in.byte() % 4 : 0;
      made = PyTuple_New(static_cast<Py_ssize_t>(n));
      if (made == nullptr) break;
      std::vector<PyObject*> items;
      for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = make_value(in, objects, depth + 1, contained);
        PyTuple_SET_ITEM(made, i, Py_NewRef(item != nullptr ? item : Py_None));
        if (item != nullptr) items.push_back(item);
      }
      if (tag % value_kinds == 17) {
        PyObject* list = PySequence_List(made);
        Py_DECREF(made);
        made = list;
      }
      if (contained) {
        for (PyObject* item : items) objects.disown(item);
      }
      break;
    }
    case 18:
      made = Py_NewRef(state->callables[in.byte() % state->callables.size()].object);
      break;
    case 19: {
      PyObject* value = objects.keep(some_int(in));
      if (value != nullptr) made = PyObject_CallOneArg(state->indexable, value);
      break;
    }
    case 20:
      made = PyObject_GetAttrString(state->colour, (in.byte() & 1) ? "BIG" : "RED");
      break;
    case 21: {
      made = PyDict_New();
      if (made != nullptr && (in.byte() & 1)) {
        PyObject* value = make_value(in, objects, depth + 1);
        if (value != nullptr && PyDict_SetItemString(made, "x", value) < 0) PyErr_Clear();
      }
      break;
    }
    case 23: {  // instance(owner, choice, way, how)
      int const owner = building_for != nullptr ? building_for->owner : -1;
      unsigned const choice = in.byte();
      unsigned const way = in.byte() % 4;
      unsigned const how = static_cast<unsigned>(in.u16()) | static_cast<unsigned>(in.u16()) << 16;
      made = call_support(state->instance, Py_BuildValue("(iIII)", owner, choice, way, how));
      break;
    }
    case 24: {  // hooks(value, how, delay, items)
      PyObject* value = objects.keep(some_int(in));
      unsigned const how = static_cast<unsigned>(in.u16()) | static_cast<unsigned>(in.u16()) << 16;
      unsigned const delay = in.byte() % 4;
      std::size_t const n = depth < 2 ? in.byte() % 4 : 0;
      PyObject* items = objects.keep(PyTuple_New(static_cast<Py_ssize_t>(n)));
      if (value == nullptr || items == nullptr) break;
      std::vector<PyObject*> own;
      for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = make_value(in, objects, depth + 1, contained);
        PyTuple_SET_ITEM(items, i, Py_NewRef(item != nullptr ? item : Py_None));
        if (item != nullptr) own.push_back(item);
      }
      made = call_support(state->hooks, Py_BuildValue("(OIIO)", value, how, delay, items));
      if (contained) {
        objects.disown(items);
        for (PyObject* item : own) objects.disown(item);
      }
      break;
    }
    case 25: {  // contain(kind, items, claim_all): a list, dict or set its elements change
      std::uint8_t const shape = in.byte();
      std::size_t const n = depth < 2 ? in.byte() % 7 : 0;
      std::vector<PyObject*> items;
      for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = make_value(in, objects, depth + 1, true);
        items.push_back(item != nullptr ? item : Py_None);
      }
      PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
      if (tuple == nullptr) break;
      for (std::size_t i = 0; i < items.size(); ++i) {
        PyTuple_SET_ITEM(tuple, i, Py_NewRef(items[i]));
      }
      made = PyObject_CallFunction(state->contain, "iOO", shape % 3, tuple,
                                   (shape / 3) & 1 ? Py_True : Py_False);
      Py_DECREF(tuple);
      // The elements belong to the container alone: a hook that drops them frees them. Those it
      // left out (unhashable, or equal to one before them in a dict or set, or all when it
      // failed) stay the call's: disowned, a container among them would live on in a cycle
      // with the Hooks objects that point to it, as garbage that refers to values of the call,
      // and the collection that freed it during the call would lower their counts.
      std::unordered_set<PyObject*> const held = elements_of(made);
      for (PyObject* item : items) {
        if (item != Py_None && held.count(item) != 0) objects.disown(item);
      }
      return objects.keep(made, true);
    }
    default: {
      PyTypeObject* const types[] = {&PyLong_Type,  &PyFloat_Type, &PyUnicode_Type,
                                     &PyBytes_Type, &PyBool_Type,  &PyBaseObject_Type};
      made = Py_NewRef(reinterpret_cast<PyObject*>(types[in.byte() % 6]));
      break;
    }
  }
  return objects.keep(made);
}

// --- keys ------------------------------------------------------------------------------------

PyObject* choose_name(input& in, callable const& target) {
  std::uint8_t const choice = in.byte();
  Py_ssize_t const own = PyTuple_GET_SIZE(target.names);
  if (own > 0 && choice < 160) return PyTuple_GET_ITEM(target.names, choice % own);
  return PyTuple_GET_ITEM(state->all_names, choice % PyTuple_GET_SIZE(state->all_names));
}

struct aimed_key {
  PyObject* key;
  PyObject* extra_name;
  long extra_value;
};

constexpr unsigned key_kinds = 10;

// A key for the keyword dictionary, owned by `objects`; null when it could not be made.
PyObject* make_key(input& in, call_objects& objects, callable const& target,
                   std::vector<aimed_key>& aimed) {
  std::uint8_t const kind = in.byte();
  PyObject* const name = choose_name(in, target);
  PyObject* made = nullptr;
  switch (kind % key_kinds) {
    case 0:
    case 1:
      made = Py_NewRef(name);
      break;
    case 2: {  // equal to the name but not the same object (names of one character excepted)
      std::string const text = text_of(name);
      made = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
      break;
    }
    case 3:
    case 4: {
      // HostileKey(name), or HostileKey(other text) with the name's hash
      long const how = in.byte() % 6;
      PyObject* text = kind % key_kinds == 3 ? Py_NewRef(name) : some_text(in);
      if (text == nullptr) break;
      PyObject* hash =
          kind % key_kinds == 3 ? Py_NewRef(Py_None) : PyLong_FromSsize_t(PyObject_Hash(name));
      made = call_support(state->hostile_key, Py_BuildValue("(NlN)", text, how, hash));
      if (made != nullptr && (how == 3 || how == 4)) {
        aimed.push_back({made, choose_name(in, target), static_cast<std::int8_t>(in.byte())});
      }
      break;
    }
    case 5: {  // an int subclass with the name's hash
      PyObject* value = objects.keep(small_int(in));
      if (value == nullptr) break;
      unsigned const how = in.u16();
      made = call_support(state->hostile,
                          Py_BuildValue("(OOIOn)", reinterpret_cast<PyObject*>(&PyLong_Type), value,
                                        how, Py_False, PyObject_Hash(name)));
      break;
    }
    case 6:
      made = small_int(in);
      break;
    case 7: {
      PyObject* value = make_value(in, objects, 1);
      made = value != nullptr ? Py_NewRef(value) : nullptr;
      break;
    }
    case 8:
      made = PyObject_CallOneArg(state->plain_key, name);
      break;
    default:
      made = some_text(in);
      break;
  }
  return objects.keep(made);
}

// --- one call ----------------------------------------------------------------------------------

std::string describe(callable const& target, PyObject* args, PyObject* kwargs) {
  PyObject* name = PyUnicode_FromString(target.name.c_str());
  PyObject* text = PyObject_CallFunctionObjArgs(state->describe, name, args,
                                                kwargs != nullptr ? kwargs : Py_None, nullptr);
  Py_XDECREF(name);
  if (text == nullptr) {
    PyErr_Clear();
    return target.name + "(<arguments whose repr raises>)";
  }
  std::string result = text_of(text);
  Py_DECREF(text);
  return result;
}

std::string error_text(PyObject* type, PyObject* value) {
  std::string text = type != nullptr ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "?";
  if (value != nullptr) {
    PyObject* str = PyObject_Str(value);
    if (str != nullptr) {
      text += ": " + text_of(str);
      Py_DECREF(str);
    } else {
      PyErr_Clear();
    }
  }
  return text;
}

[[noreturn]] void finding(char const* what, std::string const& call, std::string const& detail) {
  std::fprintf(stderr, "\n== call fuzzer finding: %s\n   call: %s\n", what, call.c_str());
  if (!detail.empty()) std::fprintf(stderr, "   %s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

void set_support(PyObject* key, PyObject* value) {
  if (PyDict_SetItem(state->support_dict, key, value) < 0) fail_setup("fuzz_support state");
}

PyObject* build_keywords(input& in, call_objects& objects, callable const& target, unsigned mode) {
  std::size_t const n = in.byte() % 7;
  PyObject* kwargs = nullptr;
  if (n != 0 || mode != 0) {
    kwargs = objects.keep(mode == 3 ? PyObject_CallNoArgs(state->dict_subclass) : PyDict_New());
    if (kwargs == nullptr) fail_setup("a keyword dictionary");
    objects.clear_at_end(kwargs);
  }
  std::vector<aimed_key> aimed;
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* key = make_key(in, objects, target, aimed);
    PyObject* value = make_value(in, objects, 0);
    if (key != nullptr && PyDict_SetItem(kwargs, key, value != nullptr ? value : Py_None) < 0) {
      PyErr_Clear();  // an unhashable key, or one whose comparison fails
    }
  }
  for (aimed_key const& a : aimed) {
    PyObject* result =
        PyObject_CallFunction(state->aim, "OOOl", a.key, kwargs, a.extra_name, a.extra_value);
    if (result == nullptr) fail_setup("aiming a key");
    Py_DECREF(result);
  }
  return kwargs;
}

// One call, built from the input: what it calls and with what.
struct prepared_call {
  callable const* target;
  unsigned mode;
  bool reentry;
  bool vectorcall;
  PyObject* args;
  PyObject* kwargs;  // null for none
};

prepared_call prepare(input& in, call_objects& objects) {
  prepared_call call;
  std::size_t index;
  std::uint8_t const* newline = static_cast<std::uint8_t const*>(
      std::memchr(in.rest(), '\n', std::min<std::size_t>(in.left(), 96)));
  if (newline != nullptr) {
    std::string const name(reinterpret_cast<char const*>(in.rest()),
                           static_cast<std::size_t>(newline - in.rest()));
    in.skip(name.size() + 1);
    index = state->callables.size();
    for (std::size_t i = 0; i < state->callables.size(); ++i) {
      if (state->callables[i].name == name) index = i;
    }
    if (index == state->callables.size()) {
      std::uint32_t hash = 2166136261u;
      for (char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
      index = hash % state->callables.size();
    }
  } else {
    index = in.byte() % state->callables.size();
  }
  call.target = &state->callables[index];
  building_for = call.target;

  std::uint8_t const flags = in.byte();
  call.mode = flags & 3;
  call.reentry = flags & 4;
  call.vectorcall = (flags & 8) != 0 && call.mode != 2;

  std::size_t const n_positional = in.byte() % 13;
  call.args = objects.keep(PyTuple_New(static_cast<Py_ssize_t>(n_positional)));
  if (call.args == nullptr) fail_setup("an argument tuple");
  for (std::size_t i = 0; i < n_positional; ++i) {
    PyObject* value = make_value(in, objects, 0);
    PyTuple_SET_ITEM(call.args, i, Py_NewRef(value != nullptr ? value : Py_None));
  }
  call.kwargs = build_keywords(in, objects, *call.target, call.mode);
  if (PyErr_Occurred()) fail_setup("an error left by building the arguments");
  return call;
}

// The input being run, so that a finding can describe its call as it was before it ran.
std::uint8_t const* input_data = nullptr;
std::size_t input_size = 0;

std::string describe_input() {
  call_objects objects;
  input in(input_data, input_size);
  prepared_call const call = prepare(in, objects);
  static char const* const modes[] = {"call slot, no keywords as null", "call slot",
                                      "f(*args, **kwargs)", "call slot, dict subclass"};
  return describe(*call.target, call.args, call.kwargs) + "\n   through: " + modes[call.mode] +
         (call.vectorcall ? ", as a vectorcall" : "") + (call.reentry ? ", re-entering" : "");
}

void run_one(input& in) {
  call_objects objects;
  prepared_call const call = prepare(in, objects);
  callable const& target = *call.target;
  unsigned const mode = call.mode;
  bool const reentry = call.reentry;
  PyObject* const args = call.args;
  PyObject* const kwargs = call.kwargs;
  if (state->trace) std::fprintf(stderr, "call: %s\n", describe(target, args, kwargs).c_str());

  PyObject* reentry_kwargs = kwargs;
  if (reentry && kwargs == nullptr) reentry_kwargs = objects.keep(PyDict_New());
  // A vectorcall's arguments: (spare, positional..., keyword values...) and the names, made
  // now, so that they hold their items whatever the call does to the dictionary.
  PyObject* vector = nullptr;
  PyObject* kwnames = nullptr;
  if (call.vectorcall) {
    Py_ssize_t const n_args = PyTuple_GET_SIZE(args);
    Py_ssize_t const n_kw = kwargs != nullptr ? PyDict_Size(kwargs) : 0;
    vector = objects.keep(PyTuple_New(1 + n_args + n_kw));
    if (n_kw != 0) kwnames = objects.keep(PyTuple_New(n_kw));
    if (vector == nullptr || (n_kw != 0 && kwnames == nullptr)) fail_setup("a vectorcall");
    PyTuple_SET_ITEM(vector, 0, Py_NewRef(Py_None));
    for (Py_ssize_t i = 0; i < n_args; ++i) {
      PyTuple_SET_ITEM(vector, 1 + i, Py_NewRef(PyTuple_GET_ITEM(args, i)));
    }
    Py_ssize_t position = 0, k = 0;
    PyObject *key, *value;
    while (n_kw != 0 && PyDict_Next(kwargs, &position, &key, &value)) {
      PyTuple_SET_ITEM(kwnames, k, Py_NewRef(key));
      PyTuple_SET_ITEM(vector, 1 + n_args + k, Py_NewRef(value));
      ++k;
    }
  }
  // The counts to come back to once the call is over; the re-entry call is released first.
  objects.record_counts();
  if (reentry) {
    PyObject* current = PyTuple_Pack(3, target.object, args, reentry_kwargs);
    if (current == nullptr) fail_setup("the re-entry call");
    set_support(state->current_key, current);
    Py_DECREF(current);
  }

  // The keywords of exact str, as given: a call of a typed function that succeeds with one
  // that names none of its parameters ignored it. (The dictionary may change during the call.)
  std::vector<PyObject*> exact_keys;
  Py_ssize_t const n_keywords = kwargs != nullptr ? PyDict_Size(kwargs) : 0;
  if (target.names_its_keywords && kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (PyUnicode_CheckExact(key)) exact_keys.push_back(key);  // kept by `objects` or interned
    }
  }

  set_support(state->armed_key, Py_True);
  PyObject* result;
  if (mode == 2) {
    PyObject* empty = kwargs != nullptr ? nullptr : PyDict_New();
    result = PyObject_CallFunctionObjArgs(state->star, target.object, args,
                                          kwargs != nullptr ? kwargs : empty, nullptr);
    Py_XDECREF(empty);
  } else if (vector != nullptr) {
    PyObject* const* const items = &PyTuple_GET_ITEM(vector, 1);
    std::size_t const nargsf =
        static_cast<std::size_t>(PyTuple_GET_SIZE(args)) | PY_VECTORCALL_ARGUMENTS_OFFSET;
    vectorcallfunc const entry = Py_TYPE(target.object) == state->function_type
                                     ? PyVectorcall_Function(target.object)
                                     : nullptr;
    if (entry != nullptr) {
      // The entry itself, for the same reason as the call slot below.
      result = entry(target.object, items, nargsf, kwnames);
    } else if (Py_TYPE(target.object) == state->function_type) {
      result = state->function_type->tp_call(target.object, args, kwargs);
    } else {
      result = PyObject_Vectorcall(target.object, items, nargsf, kwnames);
    }
  } else if (Py_TYPE(target.object) == state->function_type) {
    // The slot itself: PyObject_Call would turn an inconsistent answer into SystemError.
    result = state->function_type->tp_call(target.object, args, kwargs);
  } else {
    result = PyObject_Call(target.object, args, kwargs);
  }
  bool const error_set = PyErr_Occurred() != nullptr;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  set_support(state->armed_key, Py_False);
  set_support(state->current_key, Py_None);
  set_support(state->depth_key, objects.keep(PyLong_FromLong(0)));

  if (result != nullptr && error_set) {
    PyErr_NormalizeException(&type, &value, &traceback);
    finding("a result with a Python error set", describe_input(),
            "error: " + error_text(type, value));
  }
  if (result == nullptr && !error_set) {
    finding("null without a Python error", describe_input(), "");
  }
  if (type != nullptr && PyErr_GivenExceptionMatches(type, PyExc_SystemError)) {
    PyErr_NormalizeException(&type, &value, &traceback);
    finding("SystemError", describe_input(), "error: " + error_text(type, value));
  }
  if (result != nullptr && !exact_keys.empty() && PyDict_Size(kwargs) == n_keywords) {
    for (PyObject* key : exact_keys) {
      int const named = PySequence_Contains(target.names, key);
      if (named == 0) {
        finding("a keyword that names no parameter was accepted", describe_input(),
                "keyword: " + text_of(key));
      }
      if (named < 0) PyErr_Clear();
    }
  }
  if (state->trace) {
    if (result != nullptr) {
      PyObject* repr = PyObject_Repr(result);
      std::fprintf(stderr, "  -> %s\n", repr != nullptr ? text_of(repr).c_str() : "<repr raised>");
      Py_XDECREF(repr);
      PyErr_Clear();
    } else {
      PyErr_NormalizeException(&type, &value, &traceback);
      std::fprintf(stderr, "  raised %s\n", error_text(type, value).c_str());
    }
  }
  Py_XDECREF(result);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);

  long changed = objects.changed_count();
  if (changed >= 0) {
    // Cycles through the error's frames may still hold an argument: collect them first.
    PyObject* collected = PyObject_CallNoArgs(state->collect);
    Py_XDECREF(collected);
    PyErr_Clear();
    changed = objects.changed_count();
  }
  if (changed >= 0) {
    PyObject* object = objects.fresh(changed);
    PyObject* repr = PyObject_Repr(object);
    std::string detail = "object: " + (repr != nullptr ? text_of(repr) : std::string("?")) +
                         ", references from outside the call's objects " +
                         std::to_string(objects.recorded(changed)) + " before the call, " +
                         std::to_string(objects.outside(changed)) + " after it";
    Py_XDECREF(repr);
    PyErr_Clear();
    finding("a reference count changed by the call", describe_input(), detail);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The interpreter's objects come from malloc, so that the address sanitizer sees them; the
  // hash seed is fixed, so that an input gives the same call in every run.
  PyPreConfig preconfig;
  PyPreConfig_InitPythonConfig(&preconfig);
  preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
  preconfig.utf8_mode = 1;
  if (PyStatus_Exception(Py_PreInitialize(&preconfig))) fail_setup("pre-initialising Python");
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;  // libFuzzer's own stay in place
  config.parse_argv = 0;
  config.write_bytecode = 0;
  config.use_hash_seed = 1;
  config.hash_seed = 0;
  config.user_site_directory = 0;
  if (PyImport_AppendInittab("_corvane_fuzz", &init_driver_module) < 0) fail_setup("inittab");
  PyStatus status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) fail_setup("initialising Python");

  PyObject* path = PySys_GetObject("path");  // borrowed
  for (char const* dir : {CORVANE_FUZZ_MODULE_DIR, CORVANE_FUZZ_SUPPORT_DIR}) {
    PyObject* entry = PyUnicode_FromString(dir);
    if (entry == nullptr || PyList_Insert(path, 0, entry) < 0) fail_setup("sys.path");
    Py_DECREF(entry);
  }

  state = new driver();
  state->trace = std::getenv("CORVANE_FUZZ_TRACE") != nullptr;
  state->support = PyImport_ImportModule("fuzz_support");
  if (state->support == nullptr) fail_setup("importing fuzz_support");
  state->support_dict = PyModule_GetDict(state->support);
  PyObject* driver_module_object = PyImport_ImportModule("_corvane_fuzz");
  if (driver_module_object == nullptr) fail_setup("importing _corvane_fuzz");
  if (PyObject_SetAttrString(state->support, "call_raw", attribute(driver_module_object, "call")) <
      0) {
    fail_setup("fuzz_support.call_raw");
  }
  for (auto [member, name] : std::initializer_list<std::pair<PyObject**, char const*>>{
           {&state->hostile, "hostile"},
           {&state->hostile_key, "hostile_key"},
           {&state->aim, "aim"},
           {&state->star, "star"},
           {&state->describe, "describe"},
           {&state->indexable, "Indexable"},
           {&state->colour, "Colour"},
           {&state->plain_key, "PlainKey"},
           {&state->dict_subclass, "DictSubclass"},
           {&state->instance, "instance"},
           {&state->hooks, "hooks"},
           {&state->contain, "contain"}}) {
    *member = attribute(state->support, name);
  }
  PyObject* gc = PyImport_ImportModule("gc");
  if (gc == nullptr) fail_setup("importing gc");
  state->collect = attribute(gc, "collect");
  state->armed_key = PyUnicode_InternFromString("armed");
  state->current_key = PyUnicode_InternFromString("current");
  state->depth_key = PyUnicode_InternFromString("depth");

  PyObject* found = PyObject_CallMethod(state->support, "discover", "s", CORVANE_FUZZ_MODULE_LIST);
  if (found == nullptr) fail_setup("discovering the callables of the fuzzed modules");
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(found); ++i) {
    PyObject* item = PyList_GET_ITEM(found, i);
    callable c;
    c.name = text_of(PyTuple_GET_ITEM(item, 0));
    c.object = Py_NewRef(PyTuple_GET_ITEM(item, 1));
    c.names = Py_NewRef(PyTuple_GET_ITEM(item, 2));
    c.names_its_keywords = PyObject_IsTrue(PyTuple_GET_ITEM(item, 3)) == 1;
    c.owner = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(item, 4)));
    if (state->function_type == nullptr &&
        std::strcmp(Py_TYPE(c.object)->tp_name, "Corvane.Python.function") == 0) {
      state->function_type = Py_TYPE(c.object);
    }
    state->callables.push_back(c);
  }
  state->all_names = PyObject_CallMethod(state->support, "all_names", "O", found);
  if (state->all_names == nullptr) fail_setup("the parameter names");
  Py_DECREF(found);
  if (state->callables.empty()) fail_setup("no callables in the fuzzed modules");
  std::fprintf(stderr, "call fuzzer: %zu callables\n", state->callables.size());
  if (std::getenv("CORVANE_FUZZ_LIST") != nullptr) {
    for (callable const& c : state->callables) std::fprintf(stderr, "  %s\n", c.name.c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  input_data = data;
  input_size = size;
  input in(data, size);
  run_one(in);
  return 0;
}
