// The built-in from-Python converters (bool, the integer and floating types, the complex
// types, char and the two standard strings), registered with the registration table's first
// use, which the library's start-up makes (process_state.cpp). Their values are read as
// builtin_from_python.hpp says. To-Python conversion of these types happens in compiled code,
// and for char and char const* in to_python.cpp.
#include <corvane/python/builtin_from_python.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/handle.hpp>
#include <corvane/python/numeric_cast.hpp>
#include <corvane/python/registry.hpp>

#include "../core/process_state.hpp"
#include "builtin_converters.hpp"

#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace corvane::python::converter {

namespace {

// Every built-in rvalue converter is a slot converter: its check answers with the address of a
// slot holding a unary function, and its construct step calls that function to get an
// intermediate Python object, from which it extracts the value.
using slot_function = PyObject* (*)(PyObject*);

PyObject* identity(PyObject* x) { return Py_NewRef(x); }

// bytes decoded with the interpreter's default encoding (UTF-8), strict errors.
PyObject* decode_default(PyObject* x) { return PyUnicode_FromEncodedObject(x, nullptr, nullptr); }

slot_function identity_slot = identity;
slot_function default_decode_slot = decode_default;
slot_function utf8_encode_slot = PyUnicode_AsUTF8String;

void* accept(slot_function* slot) noexcept { return *slot != nullptr ? slot : nullptr; }

template <class T, T (*extract)(PyObject*)>
void slot_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
  slot_function slot = *static_cast<slot_function*>(data->accepted);
  handle<> intermediate(slot(source));
  void* storage = storage_for<T>(data);
  new (storage) T(extract(intermediate.get()));
  data->accepted = storage;
}

// Numbers of other types (NumPy's scalars, say) convert as Python's own operator.index,
// float() and complex() convert them, through the slots the interpreter's conversions use.

// The truth of NumPy's bool as Python's bool, an int: NumPy deprecates its __index__.
PyObject* truth_as_bool(PyObject* x) {
  int const truth = PyObject_IsTrue(x);
  return truth < 0 ? nullptr : PyBool_FromLong(truth);
}

// The complex number an object converts to, by __complex__, or else __float__ or __index__.
PyObject* as_complex(PyObject* x) {
  Py_complex const value = PyComplex_AsCComplex(x);
  if (value.real == -1.0 && PyErr_Occurred()) return nullptr;
  return PyComplex_FromCComplex(value);
}

slot_function index_slot = PyNumber_Index;
slot_function float_slot = PyNumber_Float;
slot_function complex_slot = as_complex;
slot_function truth_slot = truth_as_bool;

// NumPy's bool, numpy.bool_ ("numpy.bool" from NumPy 2 on), told by the name of its type,
// which NumPy defines in C (a class defined in Python has no module in its type's name), without
// NumPy imported.
bool is_numpy_bool(PyObject* source) noexcept {
  PyTypeObject const* const type = Py_TYPE(source);
  PyNumberMethods const* const number = type->tp_as_number;
  return number != nullptr && number->nb_bool != nullptr &&
         (std::strcmp(type->tp_name, "numpy.bool_") == 0 ||
          std::strcmp(type->tp_name, "numpy.bool") == 0);
}

// Text is never read as a number, whatever slots a subclass of str or bytes adds.
bool is_text(PyObject* source) noexcept { return PyUnicode_Check(source) || PyBytes_Check(source); }

// Whether the object's type defines __complex__, looked up along its method resolution order
// as the interpreter looks up special methods (without raising for one that is not there): a
// float parameter refuses complex numbers of other types (NumPy's complex64, whose __float__
// drops the imaginary part) as it refuses Python's own.
bool defines_complex(PyObject* source) {
  PyObject* const name =
      state::complex_method_name.get([] { return PyUnicode_InternFromString("__complex__"); });
  PyObject* const mro = Py_TYPE(source)->tp_mro;
  if (name == nullptr) PyErr_Clear();  // no memory for the name: taken as not defined
  if (name == nullptr || mro == nullptr) return false;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
    PyObject* const dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
    if (dict == nullptr) continue;
    if (PyDict_GetItemWithError(dict, name) != nullptr) return true;
    if (PyErr_Occurred()) {
      PyErr_Clear();  // a broken dictionary: the check declines for a float
      return true;
    }
  }
  return false;
}

// --- checks -------------------------------------------------------------------------------

// None, an int, NumPy's bool, or an object with __index__ (NumPy's integers).
void* check_bool(PyObject* source) {
  if (source == Py_None || PyLong_Check(source) || is_numpy_bool(source)) {
    return accept(&identity_slot);
  }
  if (PyFloat_Check(source) || is_text(source) || !builtin::has_index_slot(source)) return nullptr;
  return accept(&index_slot);
}

// An int, NumPy's bool (as Python's bool is an int), or an object with __index__ (NumPy's
// integers); never a float, even one of a type with __index__.
void* check_int(PyObject* source) {
  if (PyLong_Check(source)) return accept(&identity_slot);
  if (PyFloat_Check(source) || is_text(source)) return nullptr;
  if (is_numpy_bool(source)) return accept(&truth_slot);
  return builtin::has_index_slot(source) ? accept(&index_slot) : nullptr;
}

// An object that converts to float by __float__ or __index__ and is not a complex number nor
// text.
void* check_other_float(PyObject* source) {
  if (PyComplex_Check(source) || is_text(source) || !builtin::has_number_slot(source)) {
    return nullptr;
  }
  return defines_complex(source) ? nullptr : accept(&float_slot);
}

// An int or float whose type converts it to float: that conversion is the slot; other numbers
// as float() converts them.
void* check_float(PyObject* source) {
  PyNumberMethods* number = Py_TYPE(source)->tp_as_number;
  if (number != nullptr && (PyLong_Check(source) || PyFloat_Check(source))) {
    return accept(&number->nb_float);
  }
  return check_other_float(source);
}

// A complex number, what a float parameter takes, or an object with __complex__.
void* check_complex(PyObject* source) {
  if (PyComplex_Check(source)) return accept(&identity_slot);
  PyNumberMethods* number = Py_TYPE(source)->tp_as_number;
  if (number != nullptr && (PyLong_Check(source) || PyFloat_Check(source))) {
    return accept(&number->nb_float);
  }
  if (is_text(source)) return nullptr;
  if (builtin::has_number_slot(source)) return accept(&complex_slot);
  return defines_complex(source) ? accept(&complex_slot) : nullptr;
}

// The char lvalue: the str's own UTF-8 text.
void* extract_char(PyObject* source) {
  return PyUnicode_Check(source) ? const_cast<char*>(PyUnicode_AsUTF8(source)) : nullptr;
}

void* check_wstring(PyObject* source) {
  if (PyUnicode_Check(source)) return accept(&identity_slot);
  if (PyBytes_Check(source)) return accept(&default_decode_slot);
  return nullptr;
}

void* check_string(PyObject* source) {
  if (PyUnicode_Check(source)) return accept(&utf8_encode_slot);
  if (PyBytes_Check(source)) return accept(&identity_slot);
  return nullptr;
}

// --- extractions from the intermediate object ---------------------------------------------

using builtin::float_value;

template <class T>
T to_floating(PyObject* i) {
  return static_cast<T>(float_value(i));
}

template <class T>
std::complex<T> to_complex(PyObject* i) {
  if (PyComplex_Check(i)) {
    return std::complex<T>(static_cast<T>(PyComplex_RealAsDouble(i)),
                           static_cast<T>(PyComplex_ImagAsDouble(i)));
  }
  return std::complex<T>(static_cast<T>(float_value(i)), T(0));
}

struct py_mem_free {
  void operator()(wchar_t* p) const noexcept { PyMem_Free(p); }
};

std::wstring to_wstring(PyObject* i) {
  Py_ssize_t size = 0;
  std::unique_ptr<wchar_t, py_mem_free> buffer(PyUnicode_AsWideCharString(i, &size));
  if (!buffer) throw_error_already_set();
  return std::wstring(buffer.get(), static_cast<std::size_t>(size));
}

// --- expected Python types ----------------------------------------------------------------

PyTypeObject const* bool_type() { return &PyBool_Type; }
PyTypeObject const* int_type() { return &PyLong_Type; }
PyTypeObject const* float_type() { return &PyFloat_Type; }
PyTypeObject const* complex_type() { return &PyComplex_Type; }
PyTypeObject const* str_type() { return &PyUnicode_Type; }

// Each built-in rvalue converter is noted, so that compiled code can tell when it is the first
// in line and convert the way it does without calling it.
template <class T, T (*extract)(PyObject*)>
void insert_slot_converter(rvalue_check_fn check, python_type_getter_fn expected) {
  registry::insert(check, &slot_construct<T, extract>, type_id<T>(), expected);
  detail::note_builtin_rvalue_converter(type_id<T>());
}

template <class T>
void insert_integer() {
  insert_slot_converter<T, &builtin::integer_value<T>>(check_int, int_type);
}

}  // namespace

void register_builtin_converters() {
  insert_slot_converter<bool, &builtin::truth_value>(check_bool, bool_type);
  insert_integer<signed char>();
  insert_integer<unsigned char>();
  insert_integer<short>();
  insert_integer<unsigned short>();
  insert_integer<int>();
  insert_integer<unsigned int>();
  insert_integer<long>();
  insert_integer<unsigned long>();
  insert_integer<long long>();
  insert_integer<unsigned long long>();
  insert_slot_converter<float, &to_floating<float>>(check_float, float_type);
  insert_slot_converter<double, &to_floating<double>>(check_float, float_type);
  insert_slot_converter<long double, &to_floating<long double>>(check_float, float_type);
  insert_slot_converter<std::complex<float>, &to_complex<float>>(check_complex, complex_type);
  insert_slot_converter<std::complex<double>, &to_complex<double>>(check_complex, complex_type);
  insert_slot_converter<std::complex<long double>, &to_complex<long double>>(check_complex,
                                                                             complex_type);
  registry::insert(extract_char, type_id<char>(), str_type);
  insert_slot_converter<std::wstring, &to_wstring>(check_wstring, str_type);
  insert_slot_converter<std::string, &builtin::bytes_value>(check_string, str_type);
}

}  // namespace corvane::python::converter
