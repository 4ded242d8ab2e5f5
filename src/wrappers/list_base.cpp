// The methods of list_base: the concrete list functions for an exact list, the Python methods of
// the same names for anything else. Construction is in wrapper_bases.cpp.
#include <corvane/python/list.hpp>

#include "method_call.hpp"

namespace corvane::python::detail {

namespace {

bool exact(api::object const& self) noexcept { return Py_IS_TYPE(self.ptr(), &PyList_Type); }

void check(int status) {
  if (status == -1) throw_error_already_set();
}

// An index or count that a method returned. -1 is a value like any other unless an error is
// pending: a look-alike's method may well return it.
Py_ssize_t size_value(api::object const& result) {
  Py_ssize_t const value = PyLong_AsSsize_t(result.ptr());
  if (value == -1 && PyErr_Occurred() != nullptr) throw_error_already_set();
  return value;
}

api::object python_int(long long value) { return api::object(new_ref(PyLong_FromLongLong(value))); }

}  // namespace

void list_base::append(api::object const& x) const {
  if (exact(*this)) {
    check(PyList_Append(ptr(), x.ptr()));
  } else {
    call_method(*this, "append", x);
  }
}

long long list_base::count(api::object const& value) const {
  return size_value(call_method(*this, "count", value));
}

void list_base::extend(api::object const& sequence) const {
  call_method(*this, "extend", sequence);
}

long list_base::index(api::object const& value) const {
  return static_cast<long>(size_value(call_method(*this, "index", value)));
}

void list_base::insert(long long index, api::object const& item) const {
  static_assert(sizeof(long long) == sizeof(Py_ssize_t), "an index is a Py_ssize_t");
  if (exact(*this)) {
    check(PyList_Insert(ptr(), static_cast<Py_ssize_t>(index), item.ptr()));
  } else {
    call_method(*this, "insert", python_int(index), item);
  }
}

void list_base::insert(api::object const& index, api::object const& item) const {
  insert(static_cast<long long>(size_value(index)), item);
}

api::object list_base::pop() const { return call_method(*this, "pop"); }

api::object list_base::pop(long long index) const { return pop(python_int(index)); }

api::object list_base::pop(api::object const& index) const {
  return call_method(*this, "pop", index);
}

void list_base::remove(api::object const& value) const { call_method(*this, "remove", value); }

void list_base::reverse() const {
  if (exact(*this)) {
    check(PyList_Reverse(ptr()));
  } else {
    call_method(*this, "reverse");
  }
}

void list_base::sort() const {
  if (exact(*this)) {
    check(PyList_Sort(ptr()));
  } else {
    call_method(*this, "sort");
  }
}

void list_base::sort(args_proxy const& args, kwds_proxy const& kwds) const {
  api::object const self(*this);
  // sort(*args, **kwds), with other iterables and mappings unpacked as Python unpacks them.
  api::getattr(self, "sort")(args, kwds);
}

}  // namespace corvane::python::detail
