// Library-internal write access to registrations, for the parts of the library that store into
// them (class construction); extension modules go through registry::set_class_object.
#ifndef CORVANE_PYTHON_SRC_CONVERTER_REGISTRY_ACCESS_HPP
#define CORVANE_PYTHON_SRC_CONVERTER_REGISTRY_ACCESS_HPP

#include <corvane/python/registry.hpp>

namespace corvane::python::converter::detail {

// The registration of `type`, created (with no converters) when missing.
registration& writable_registration(type_info type);

}  // namespace corvane::python::converter::detail

#endif
