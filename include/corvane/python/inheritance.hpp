// Casts between exposed C++ classes: what class definitions register (the casts between related
// classes, the dynamic-id function of a polymorphic class) and the two searches that holders run
// to turn a pointer to one class into a pointer to another. The class graphs, their search and
// the cache of answers live in the library; the cast and dynamic-id functions themselves are
// compiled into extension modules.
#ifndef CORVANE_PYTHON_INHERITANCE_HPP
#define CORVANE_PYTHON_INHERITANCE_HPP

#include <corvane/python/config.hpp>
#include <corvane/python/type_id.hpp>

#include <utility>

namespace corvane::python::objects {

// Given a pointer to an object of the class it is registered for, the address of the
// most-derived object and that object's dynamic type.
using dynamic_id_function = std::pair<void*, type_info> (*)(void*);

// Given a pointer to an object of the source class of a cast, the pointer to the same object
// seen as the target class, or null when the object is not one (a downcast to a class the
// object does not have).
using cast_function = void* (*)(void*);

// Records that `cast` turns a pointer to `source` into a pointer to `target`; `downcast` says
// that it goes from a base class to a derived one. Registering a cast again adds it again.
// Throws std::bad_alloc when no memory is left.
CORVANE_PYTHON_DECL void add_cast(type_info source, type_info target, cast_function cast,
                                  bool downcast);

// Records the dynamic-id function of `static_type`, replacing an earlier one. Throws
// std::bad_alloc when no memory is left.
CORVANE_PYTHON_DECL void register_dynamic_id_aux(type_info static_type,
                                                 dynamic_id_function dynamic_id);

// `p`, a pointer to a most-derived object of class `source`, as a pointer to `target`, along
// registered upcasts only; null when there is no such cast, when either class has never been
// registered or when `p` is null. Answers are remembered: a question asked again calls no cast
// function. Raises no Python error; throws std::bad_alloc when no memory is left.
CORVANE_PYTHON_DECL void* find_static_type(void* p, type_info source, type_info target);

// The same for a pointer to a `source` object that may be part of a larger object: the object's
// most-derived address and dynamic type come from the dynamic-id function of `source` (without
// one, `p` is taken as most-derived, as above), and when the dynamic type is not `source` the
// search also goes down and across, along registered downcasts.
CORVANE_PYTHON_DECL void* find_dynamic_type(void* p, type_info source, type_info target);

// The cast and dynamic-id functions are called while these tables are in use, so they must not
// call any of the four functions above.

}  // namespace corvane::python::objects

#endif
