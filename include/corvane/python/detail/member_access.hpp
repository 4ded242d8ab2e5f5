// The accessors of data members bound with def_readonly and def_readwrite: the getter and the
// setter are ordinary function objects (their signatures, docstrings and errors are those of
// any function), and each also has a vectorcall entry generated here that the property calls
// without an argument tuple or the overload dispatch. The entry reads or writes the member
// when the instance and the value convert as the ordinary call would convert them first, and
// hands every other call (keywords, another arity, an argument that needs the dispatch's
// conversions or its error) to the ordinary call.
#ifndef CORVANE_PYTHON_DETAIL_MEMBER_ACCESS_HPP
#define CORVANE_PYTHON_DETAIL_MEMBER_ACCESS_HPP

#include <corvane/python/call_policies.hpp>
#include <corvane/python/detail/arg_from_python.hpp>
#include <corvane/python/detail/caller.hpp>
#include <corvane/python/from_python.hpp>
#include <corvane/python/function.hpp>
#include <corvane/python/instance_holder.hpp>

#include <cstddef>
#include <utility>

namespace corvane::python {

namespace objects {

// Makes `entry` the vectorcall entry of the function object `accessor`, which must have been
// made from a member_accessor_impl; nothing happens while the vectorcall path is switched off.
CORVANE_PYTHON_DECL void set_member_accessor_entry(api::object const& accessor,
                                                   vectorcallfunc entry) noexcept;

// The ordinary call of the function object `accessor`, through the dispatch of every function
// object, for the calls its entry does not take itself.
CORVANE_PYTHON_DECL PyObject* call_member_accessor(PyObject* accessor, PyObject* const* args,
                                                   std::size_t nargsf, PyObject* kwnames) noexcept;

// Sets the Python error for the C++ exception being handled, as every call of a function
// object does; returns null. Only from a catch block.
CORVANE_PYTHON_DECL PyObject* member_accessor_failed() noexcept;

// The caller of an accessor, for the ordinary call, kept where the entry finds the accessor:
// accessors are of types only this header makes, so a function object made from one has this
// implementation.
template <class Caller>
using member_accessor_impl = caller_py_function_impl<Caller>;

}  // namespace objects

namespace detail {

// Reads the member of C from an instance of Self (C or a class derived from it), as a copy.
template <class Self, class C, class M>
struct member_reader {
  M const& operator()(Self const& self) const { return self.*member; }
  M C::*member;
};

// Assigns the member of C of an instance of Self.
template <class Self, class C, class M>
struct member_writer {
  void operator()(Self& self, M const& value) const { self.*member = value; }
  M C::*member;
};

// The accessor that the function object `callable` was made from; null when it has overloads
// of its own (bound by name over another function), which only the dispatch can choose from,
// or no caller any more.
template <class Accessor>
Accessor const* accessor_of(PyObject* callable) noexcept {
  auto const& f = *static_cast<objects::function const*>(callable);
  if (f.overloads_ || f.fn_.get() == nullptr) return nullptr;
  using impl = objects::member_accessor_impl<caller_for<Accessor>>;
  return &static_cast<impl const*>(f.fn_.get())->caller_.f;
}

// The object of class Self held by `inst`, found as the library's search of the holders finds
// it (null when it holds none); an instance of exactly Self's class is asked through its newest
// holder directly once the class is known to hold instances.
template <class Self>
void* held_self(PyObject* inst, bool shared_ptr_flag) noexcept {
  if (void* const found = converter::detail::exact_instance<Self>::find(inst, shared_ptr_flag)) {
    return found;
  }
  return objects::find_instance_impl(inst, converter::registered<Self>::converters.type,
                                     shared_ptr_flag);
}

// getter(instance): the instance converts as a Self const& parameter does when it holds a
// Self (the first thing that conversion looks for).
template <class Self, class C, class M>
PyObject* member_get_entry(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                           PyObject* kwnames) noexcept {
  using reader = member_reader<Self, C, M>;
  reader const* const read = accessor_of<reader>(callable);
  if (read != nullptr && kwnames == nullptr && PyVectorcall_NARGS(nargsf) == 1) {
    if (void* const self =
            held_self<Self>(args[0], converter::registered<Self>::converters.for_shared_ptr)) {
      try {
        using result = default_call_policies::result_converter<M const&>;
        return result::convert((*read)(*static_cast<Self const*>(self)));
      } catch (...) {
        return objects::member_accessor_failed();
      }
    }
  }
  return objects::call_member_accessor(callable, args, nargsf, kwnames);
}

// setter(instance, value): the instance converts as a Self& parameter does, the value as an
// M const& parameter does; a value that does not convert takes the ordinary call, which
// raises the argument error.
template <class Self, class C, class M>
PyObject* member_set_entry(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                           PyObject* kwnames) noexcept {
  using writer = member_writer<Self, C, M>;
  writer const* const write = accessor_of<writer>(callable);
  if (write != nullptr && kwnames == nullptr && PyVectorcall_NARGS(nargsf) == 2) {
    void* self = held_self<Self>(args[0], false);
    if (self == nullptr) {
      self = converter::get_lvalue_from_python(args[0], converter::registered<Self>::converters);
    }
    if (self != nullptr) {
      try {
        converter::arg_from_python<M const&> value(args[1]);
        if (value.convertible()) {
          (*write)(*static_cast<Self*>(self), value());
          return Py_NewRef(Py_None);
        }
      } catch (...) {
        return objects::member_accessor_failed();
      }
    }
  }
  return objects::call_member_accessor(callable, args, nargsf, kwnames);
}

// The function object of an accessor, with its entry.
template <class Accessor>
object member_accessor_function(Accessor accessor, vectorcallfunc entry) {
  using caller_type = caller_for<Accessor>;
  object const f = objects::function_object(objects::py_function(
      new objects::member_accessor_impl<caller_type>(caller_type(std::move(accessor)))));
  objects::set_member_accessor_entry(f, entry);
  return f;
}

}  // namespace detail
}  // namespace corvane::python

#endif
