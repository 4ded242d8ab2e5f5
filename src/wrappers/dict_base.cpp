// The methods of dict_base: the concrete dict functions for an exact dict, the Python methods of
// the same names for anything else. Construction is in wrapper_bases.cpp.
#include <corvane/python/dict.hpp>

#include "../converter/builtin_converters.hpp"
#include "method_call.hpp"

namespace corvane::python::detail {

namespace {

bool exact(api::object const& self) noexcept { return Py_IS_TYPE(self.ptr(), &PyDict_Type); }

void check(int status) {
  if (status == -1) throw_error_already_set();
}

// The value of an exact dict's key, or `missing`. Unlike PyDict_GetItem this does not swallow
// the error of an unhashable key or of a failing __eq__: dict.get raises those, and so does this.
api::object lookup(api::object const& self, api::object const& key, api::object const& missing) {
  PyObject* const value = PyDict_GetItemWithError(self.ptr(), key.ptr());
  if (value != nullptr) return api::object(borrowed_ref(value));
  if (PyErr_Occurred() != nullptr) throw_error_already_set();
  return missing;
}

}  // namespace

void dict_base::clear() const {
  if (exact(*this)) {
    PyDict_Clear(ptr());
  } else {
    call_method(*this, "clear");
  }
}

python::dict dict_base::copy() const {
  if (exact(*this)) return python::dict(new_ref(PyDict_Copy(ptr())));
  return rewrap<python::dict>(call_method(*this, "copy"));
}

api::object dict_base::get(api::object const& key) const {
  if (exact(*this)) return lookup(*this, key, api::object());
  return call_method(*this, "get", key);
}

api::object dict_base::get(api::object const& key, api::object const& default_) const {
  if (exact(*this)) return lookup(*this, key, default_);
  return call_method(*this, "get", key, default_);
}

bool dict_base::has_key(api::object const& key) const {
  if (exact(*this)) {
    int const found = PyDict_Contains(ptr(), key.ptr());
    check(found);
    return found != 0;
  }
  return registered_value<bool>(call_method(*this, "__contains__", key),
                                converter::bool_converters);
}

python::list dict_base::items() const {
  if (exact(*this)) return python::list(new_ref(PyDict_Items(ptr())));
  return rewrap<python::list>(call_method(*this, "items"));
}

api::object dict_base::iteritems() const { return call_method(*this, "iteritems"); }
api::object dict_base::iterkeys() const { return call_method(*this, "iterkeys"); }
api::object dict_base::itervalues() const { return call_method(*this, "itervalues"); }

python::list dict_base::keys() const {
  if (exact(*this)) return python::list(new_ref(PyDict_Keys(ptr())));
  return rewrap<python::list>(call_method(*this, "keys"));
}

python::tuple dict_base::popitem() const {
  return rewrap<python::tuple>(call_method(*this, "popitem"));
}

api::object dict_base::setdefault(api::object const& key) const {
  return call_method(*this, "setdefault", key);
}

api::object dict_base::setdefault(api::object const& key, api::object const& default_) const {
  return call_method(*this, "setdefault", key, default_);
}

void dict_base::update(api::object const& other) const {
  // PyDict_Update takes only mappings; dict.update also takes an iterable of pairs.
  if (exact(*this) && PyDict_Check(other.ptr())) {
    check(PyDict_Update(ptr(), other.ptr()));
  } else {
    call_method(*this, "update", other);
  }
}

python::list dict_base::values() const {
  if (exact(*this)) return python::list(new_ref(PyDict_Values(ptr())));
  return rewrap<python::list>(call_method(*this, "values"));
}

}  // namespace corvane::python::detail
