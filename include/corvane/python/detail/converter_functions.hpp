// The plain functions that the registration helpers of converter.hpp hand to the registry:
// each adapts a user's conversion class to the registry's function-pointer signatures.
#ifndef CORVANE_PYTHON_DETAIL_CONVERTER_FUNCTIONS_HPP
#define CORVANE_PYTHON_DETAIL_CONVERTER_FUNCTIONS_HPP

#include <corvane/python/detail/rvalue_from_python_data.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/registry.hpp>

#include <new>
#include <type_traits>

namespace corvane::python::converter::detail {

template <class C, class = void>
struct has_get_pytype : std::false_type {};
template <class C>
struct has_get_pytype<C, std::void_t<decltype(C::get_pytype())>> : std::true_type {};

template <class C>
PyTypeObject const* pytype_of() {
  return C::get_pytype();
}

// C::get_pytype as a registry getter, or null when C has none.
template <class C>
constexpr python_type_getter_fn pytype_getter() noexcept {
  if constexpr (has_get_pytype<C>::value) {
    return &pytype_of<C>;
  } else {
    return nullptr;
  }
}

template <class T, class Conversion>
PyObject* to_python_function(void const* source) {
  return Conversion::convert(*static_cast<T const*>(source));
}

// The token of an accepting check is the object itself: never null, and not read again.
template <class Conversion>
void* rvalue_check(PyObject* source) {
  return Conversion::convertible(source) ? source : nullptr;
}

template <class T, class Conversion>
void rvalue_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
  void* storage = storage_for<T>(data);
  ::new (storage) T(Conversion::construct(source));
  data->accepted = storage;
}

template <class Source>
void* implicit_check(PyObject* source) {
  return implicit_rvalue_convertible_from_python(source, registered<Source>::converters) ? source
                                                                                         : nullptr;
}

template <class Source, class Target>
void implicit_construct(PyObject* source, rvalue_from_python_stage1_data* data) {
  registration const& converters = registered<Source>::converters;
  rvalue_from_python_data<Source> intermediate(source, converters);
  void* from = rvalue_from_python_stage2(source, intermediate, converters);
  void* storage = storage_for<Target>(data);
  ::new (storage) Target(*static_cast<Source const*>(from));
  data->accepted = storage;
}

}  // namespace corvane::python::converter::detail

#endif
