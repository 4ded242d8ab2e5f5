// Internal to the library: the built-in converters registered with the table's first use, and
// the registrations the library's own code converts through.
#ifndef CORVANE_PYTHON_SRC_CONVERTER_BUILTIN_CONVERTERS_HPP
#define CORVANE_PYTHON_SRC_CONVERTER_BUILTIN_CONVERTERS_HPP

#include <corvane/python/registry.hpp>

namespace corvane::python::converter {

// Registers the from-Python converters of the arithmetic, complex, char and string types.
// Called once, by the first access to the registration table.
void register_builtin_converters();

// Notes the converter just inserted at the head of `type`'s rvalue list as the built-in one.
namespace detail {
void note_builtin_rvalue_converter(type_info type);
}  // namespace detail

// Taken when the library is loaded (process_state.cpp): Python results to bool and long, str
// objects to the char const* of their UTF-8 text.
extern registration const& bool_converters;
extern registration const& char_converters;
extern registration const& long_converters;

// The registrations of the typed wrappers dict, list, str and tuple, given their Python types as
// class objects when the library is loaded (process_state.cpp).
extern registration const& dict_registration;
extern registration const& list_registration;
extern registration const& str_registration;
extern registration const& tuple_registration;

}  // namespace corvane::python::converter

#endif
