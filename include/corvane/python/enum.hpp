// The enumeration builder: enum_<E> exposes the C++ enumeration E, plain or scoped, with any
// underlying integer type, as a Python class derived from int in the current scope.
//
//   py::enum_<Color>("Color", "Colours of the palette.")
//       .value("red", Color::red)
//       .value("green", Color::green)
//       .export_values();                 // red and green in the current scope as well
//
// E then converts both ways in every signature, as a parameter by value or E const& and as a
// result: a C++ value becomes the value object of its name, or a new value object without a
// name when it has none. Only instances of the class convert to E, so a plain int where an E is
// expected fits no overload (ArgumentError); an instance whose int does not fit E's underlying
// type raises OverflowError, as an int does for an integer parameter. Value objects hold C++
// longs: a value that does not fit one is refused with OverflowError, by value() at binding and
// by the conversion of a result.
#ifndef CORVANE_PYTHON_ENUM_HPP
#define CORVANE_PYTHON_ENUM_HPP

#include <corvane/python/enum_base.hpp>
#include <corvane/python/errors.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/numeric_cast.hpp>
#include <corvane/python/registry.hpp>

#include <climits>
#include <limits>
#include <new>
#include <type_traits>

namespace corvane::python {

template <class E>
class enum_ : public objects::enum_base {
  static_assert(std::is_enum<E>::value, "enum_<E> exposes an enumeration type");
  using underlying = std::underlying_type_t<E>;
  static_assert(sizeof(underlying) <= sizeof(long long),
                "an enumeration's values convert through a C++ long");

 public:
  explicit enum_(char const* name, char const* doc = nullptr)
      : enum_base(name, &value_to_python, &convertible, &construct, type_id<E>(), doc) {}

  // The value `v` under `name`; OverflowError when it does not fit a C++ long.
  enum_& value(char const* name, E v) {
    long number = 0;
    if (!as_long(v, number)) {
      raise_not_long(reinterpret_cast<PyTypeObject*>(ptr())->tp_name, name, v);
      throw_error_already_set();
    }
    add_value(name, number);
    return *this;
  }

  // Every value named so far, also in the current scope.
  enum_& export_values() {
    enum_base::export_values();
    return *this;
  }

 private:
  static bool as_long(E v, long& number) noexcept {
    underlying const u = static_cast<underlying>(v);
    if constexpr (std::is_signed<underlying>::value) {
      if constexpr (sizeof(underlying) > sizeof(long)) {
        if (u < LONG_MIN || u > LONG_MAX) return false;
      }
    } else if constexpr (sizeof(underlying) >= sizeof(long)) {
      if (u > static_cast<unsigned long>(LONG_MAX)) return false;
    }
    number = static_cast<long>(u);
    return true;
  }

  // OverflowError for `v`, which does not fit a C++ long; `name` is null for a value converted
  // to Python.
  static void raise_not_long(char const* enumeration, char const* name, E v) noexcept {
    underlying const u = static_cast<underlying>(v);
    PyObject* const number = std::is_signed<underlying>::value
                                 ? PyLong_FromLongLong(static_cast<long long>(u))
                                 : PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(u));
    if (number == nullptr) return;
    if (name != nullptr) {
      PyErr_Format(PyExc_OverflowError, "%s.%s = %S does not fit a C++ long", enumeration, name,
                   number);
    } else {
      PyErr_Format(PyExc_OverflowError, "the %s value %S does not fit a C++ long", enumeration,
                   number);
    }
    Py_DECREF(number);
  }

  static PyObject* value_to_python(void const* source) {
    E const v = *static_cast<E const*>(source);
    converter::registration const& converters = converter::registered<E>::converters;
    long number = 0;
    if (!as_long(v, number)) {
      raise_not_long(converters.type.name(), nullptr, v);
      return nullptr;
    }
    try {
      PyTypeObject* const cls = converters.class_object;
      return to_python(cls != nullptr ? cls : converters.get_class_object(), number);
    } catch (error_already_set const&) {
      return nullptr;
    }
  }

  // Instances of the class (and of its Python subclasses) only.
  static void* convertible(PyObject* source) {
    PyTypeObject* const cls = converter::registered<E>::converters.class_object;
    return cls != nullptr && PyObject_TypeCheck(source, cls) ? source : nullptr;
  }

  static void construct(PyObject* source, converter::rvalue_from_python_stage1_data* data) {
    void* const storage = converter::storage_for<E>(data);
    ::new (storage) E(static_cast<E>(underlying_value(source)));
    data->accepted = storage;
  }

  // The int of a value object, in the range of the underlying type; it fits a C++ long.
  static underlying underlying_value(PyObject* source) {
    long const number = PyLong_AsLong(source);
    if (number == -1 && PyErr_Occurred() != nullptr) throw_error_already_set();
    if constexpr (std::is_signed<underlying>::value) {
      if constexpr (sizeof(underlying) < sizeof(long)) {
        if (number < static_cast<long>(std::numeric_limits<underlying>::min())) {
          throw numeric::negative_overflow();
        }
        if (number > static_cast<long>(std::numeric_limits<underlying>::max())) {
          throw numeric::positive_overflow();
        }
      }
    } else {
      if (number < 0) throw numeric::negative_overflow();
      if constexpr (sizeof(underlying) < sizeof(long)) {
        if (static_cast<unsigned long>(number) >
            static_cast<unsigned long>(std::numeric_limits<underlying>::max())) {
          throw numeric::positive_overflow();
        }
      }
    }
    return static_cast<underlying>(number);
  }
};

}  // namespace corvane::python

#endif
