// Pickling of instances of exposed classes: every class gets the one "__reduce__" function
// object made here. It pickles an instance as its class, the arguments from __getinitargs__ and
// the state from __getstate__ or its __dict__, once the class enabled pickling
// (class_base::enable_pickling_); otherwise it raises RuntimeError.
#ifndef CORVANE_PYTHON_PICKLE_HPP
#define CORVANE_PYTHON_PICKLE_HPP

#include <corvane/python/object.hpp>

namespace corvane::python::objects {

// The shared "__reduce__" function object, made on first use and kept for the process.
CORVANE_PYTHON_DECL api::object pickle_reduce_function();

// (instance.__class__, initialisation arguments[, state]) as a tuple.
CORVANE_PYTHON_DECL api::object pickle_reduce(api::object instance);

}  // namespace corvane::python::objects

#endif
