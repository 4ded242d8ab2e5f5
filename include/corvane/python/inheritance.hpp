// The graph of C++ classes along which holders cast: the casts and dynamic-id functions that
// class definitions register, and the two searches holders ask.
#ifndef CORVANE_PYTHON_INHERITANCE_HPP
#define CORVANE_PYTHON_INHERITANCE_HPP

#include <corvane/python/type_id.hpp>

#include <utility>

namespace corvane::python::objects {

// A pointer to an object of one class, seen as another class; null when the object is not one.
using cast_function = void* (*)(void*);
// The most-derived address and the dynamic type of the object at a pointer of a polymorphic class.
using dynamic_id_function = std::pair<void*, type_info> (*)(void*);

CORVANE_PYTHON_DECL void add_cast(type_info source, type_info target, cast_function cast,
                                  bool downcast);
CORVANE_PYTHON_DECL void register_dynamic_id_aux(type_info static_type,
                                                 dynamic_id_function dynamic_id);
CORVANE_PYTHON_DECL void* find_static_type(void* p, type_info source, type_info target);
CORVANE_PYTHON_DECL void* find_dynamic_type(void* p, type_info source, type_info target);

}  // namespace corvane::python::objects

#endif
